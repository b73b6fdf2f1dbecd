// The registration client against the simulated vault: what each operation sends, how it
// reads the vault's result (1/0/-1, exactly 1 for the backup-status procedures, the reply
// not looked at for the satellite bypass), the 4104 messages of failed calls, and the
// agent type skipped for supported vault versions. Reply bytes are written here from the
// record layouts.
#include "session/registration_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "session/session_test_support.h"
#include "tests/support/vault_sim/registration_procedures.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::session::test::ConnectedSessionTest;
using qk::test::vault::AcceptState;
using qk::test::vault::RegistrationProcedures;
using qk::test::vault::ScriptedReply;

// The bytes carry the vault's own result word, so success(be32(0)) is a call that was delivered
// and answered with a refusal. A call that failed outright is scripted with kSystemError instead.
ScriptedReply success(std::string bytes) { return {AcceptState::Success, std::move(bytes)}; }
const ScriptedReply kSystemError{AcceptState::SystemError, {}};

// The text of a failed call's status as message 4104 carries it.
const char* const kSystemErrorText = "5201";

// The base fixture supplies the connected session s, the vault and the collected messages. A test
// scripts a reply, runs one client operation, then looks at its answer, the arguments sent and the
// messages logged.
class RegistrationClientTest : public ConnectedSessionTest {
  protected:
    // The count covers what has gathered in messages since the test began or last cleared
    // messages.texts, so a test that expects an exact number must know what came before.
    std::size_t callFailures() const { return messages.count(4104, "SSET", 'E'); }

    // Built from the dispatcher of the base fixture's vault, which exists by then because base
    // classes are constructed before members.
    RegistrationProcedures registration{vault.dispatcher};
};

// Support is not a single threshold. 0x050207 and 0x0502FF pass, the higher 0x0503FF and 0x050501
// do not, and from 0x050502 on the versions listed pass again.
TEST(VaultVersion, SupportedVersionsOnBothSidesOfEachBoundary) {
    struct Case {
        int version;
        bool supported;
    } cases[] = {
        {0x050207, true},  {0x050206, false}, {0x050502, true},  {0x050501, false},
        {0x050500, false}, {0x050400, false}, {0x0503FF, false}, {0x050600, true},
        {0x0502FF, true},  {0x050100, false}, {0x04FFFF, false}, {0x060000, true},
        {0x0A0000, true},  {0, false},        {0x05FFFF, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csl::isSupportedVaultVersion(c.version), c.supported) << std::hex << c.version;
}

// Each operation gets the same four result words and then a failed call. Any positive word must
// come out as 1, and zero or a negative word as 0, so that -1 is left to mean that the call itself
// failed.
TEST_F(RegistrationClientTest, ResultRuleOfTheOperationsAnsweringOneZeroOrMinusOne) {
    RegistrationClientImpl client(s);
    const ComputerInfo_t comp{"C-1", 0, "alias", "node", "dom", "127.0.0.1", "Linux", "Linux 6", "6.73.3141"};
    const TaskInfo_t task{"T-1", "V-1", "C-1", "nightly"};
    struct Case {
        const char* name;
        unsigned long proc;
        // A function and not a fixed string, because the result word stands at the end of the
        // reply, behind whatever record or list the procedure returns.
        std::function<std::string(std::int32_t)> reply;  // the reply bytes for a result word
        std::function<int()> run;
    } cases[] = {
        {"updateComputerRegistration", 42002, [](std::int32_t r) { return be32(r); },
         [&] { return client.updateComputerRegistration("V", comp, comp); }},
        {"updateTask", 42007, [](std::int32_t r) { return be32(r); },
         [&] { return client.updateTask("V", "C", task, task); }},
        {"deleteTask", 42008, [](std::int32_t r) { return be32(r); },
         [&] { return client.deleteTask("V", "C", "T"); }},
        {"getComputerByName", 42004,
         [](std::int32_t r) {
             // One computer record in field order: the id, a number and seven strings, nine fields
             // in all as in comp above, followed by the result word.
             return counted("C-9") + be32(0) + counted("") + counted("") + counted("") + counted("") +
                    counted("") + counted("") + counted("") + be32(r);
         },
         [&] {
             ComputerInfo_t found;
             return client.getComputerByName("V", "node", found);
         }},
        {"getUploadFileList", 420013, [](std::int32_t r) { return be32(0) + be32(r); },
         [&] {
             // The reply holds a list count of 0 and then the result, so the answer depends on the
             // result word and not on whether any file was listed.
             ConfigFileList list;
             return client.getUploadFileList(list);
         }},
        {"uploadConfigFile", 420011, [](std::int32_t r) { return be32(r); },
         [&] { return client.uploadConfigFile("V", "C", "T", "f", nullptr, 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 5 must become 1 and not be passed through, and -3 must become 0 and not be mistaken for
        // the -1 of a failed call.
        for (const auto& [result, expected] : {std::pair{5, 1}, {1, 1}, {0, 0}, {-3, 0}}) {
            registration.script(static_cast<std::uint32_t>(c.proc), success(c.reply(result)));
            EXPECT_EQ(c.run(), expected) << result;
        }
        // A refusal by the vault is an answer, not a failure, so the four delivered replies must
        // leave no 4104 message.
        EXPECT_EQ(callFailures(), 0u);
        registration.script(static_cast<std::uint32_t>(c.proc), kSystemError);
        EXPECT_EQ(c.run(), -1);
        // The status stays in the session after the call, where later code can still read it.
        EXPECT_EQ(s->rpcsts, RPC_SYSTEMERROR);
        EXPECT_EQ(messages.count(4104, "SSET", 'E', kSystemErrorText), 1u);
        // Without clearing, the next operation's check for zero failures would count this one's
        // message.
        messages.texts.clear();
    }
}

TEST_F(RegistrationClientTest, RegisterComputerSendsTheRecordAndCopiesTheIdOnSuccessOnly) {
    RegistrationClientImpl client(s);
    const ComputerInfo_t comp{"", 0, "alias", "node", "dom", "127.0.0.1", "Linux", "Linux 6", "6.73.3141"};
    // A recognisable value, so that a write to id on the refused call would show.
    std::string id = "unchanged";
    // The refused reply carries an id as well. The client therefore has to look at the result
    // word, which comes after the id, before it copies anything out.
    registration.script(42001, success(counted("C-77") + be32(0)));
    EXPECT_EQ(client.registerComputer("VLT", comp, id), 0);
    EXPECT_EQ(id, "unchanged");
    registration.script(42001, success(counted("C-77") + be32(5)));
    EXPECT_EQ(client.registerComputer("VLT", comp, id), 1);
    EXPECT_EQ(id, "C-77");
    // The vault name goes first, then the whole record in field order. The empty id is still sent,
    // as an empty counted string. Comparing in hex keeps a mismatch readable, as the length words
    // are not printable.
    EXPECT_EQ(hex(registration.arguments(42001).back()),
              hex(counted("VLT") + counted("") + be32(0) + counted("alias") + counted("node") +
                  counted("dom") + counted("127.0.0.1") + counted("Linux") + counted("Linux 6") +
                  counted("6.73.3141")));

    // The task is created the same way.
    const TaskInfo_t task{"", "V-1", "C-77", "nightly"};
    // id still holds C-77 from the registration, so reading T-3 afterwards proves that createTask
    // replaced it.
    registration.script(42006, success(counted("T-3") + be32(1)));
    EXPECT_EQ(client.createTask("VLT", "C-77", task, id), 1);
    EXPECT_EQ(id, "T-3");
    // C-77 appears twice: once as the computer argument of the call and once as a field of the
    // task record.
    EXPECT_EQ(registration.arguments(42006).back(), counted("VLT") + counted("C-77") + counted("") +
                                                        counted("V-1") + counted("C-77") + counted("nightly"));
}

// Here any word other than zero means valid, even -1, unlike the operations above where a negative
// word counts as a refusal.
TEST_F(RegistrationClientTest, ValidationAnswersTheVaultsWordAsABoolean) {
    RegistrationClientImpl client(s);
    // Empty records are enough, because the answer comes from the scripted reply and not from
    // their contents.
    const ComputerInfo_t comp;
    const TaskInfo_t task;
    for (const auto& [word, valid] : {std::pair{1, true}, {-1, true}, {7, true}, {0, false}}) {
        registration.script(42003, success(be32(static_cast<std::uint32_t>(word))));
        registration.script(42009, success(be32(static_cast<std::uint32_t>(word))));
        EXPECT_EQ(client.validateComputer("V", comp), valid) << word;
        EXPECT_EQ(client.validateTask("V", "C", task), valid) << word;
    }
    EXPECT_EQ(callFailures(), 0u);
    // A failed call also answers false, so the return value alone cannot tell it from a record the
    // vault rejects. Only the 4104 message separates the two.
    registration.script(42003, kSystemError);
    registration.script(42009, kSystemError);
    EXPECT_FALSE(client.validateComputer("V", comp));
    EXPECT_FALSE(client.validateTask("V", "C", task));
    EXPECT_EQ(callFailures(), 2u);
}

TEST_F(RegistrationClientTest, ListsAndTheirMoreWord) {
    RegistrationClientImpl client(s);
    TaskInfoList tasks;
    // Neither reply holds a 9, so the value shows whether the client wrote to more.
    unsigned more = 9;
    // The layout is the count, two tasks of four strings each, the more word and last the result
    // word.
    registration.script(420010, success(be32(2) + counted("T1") + counted("V") + counted("C") + counted("a") +
                                        counted("T2") + counted("V") + counted("C") + counted("b") + be32(1) +
                                        be32(1)));
    EXPECT_EQ(client.getTaskList(1, "V", "C", tasks, more), 1);
    EXPECT_EQ(tasks.count, 2u);
    EXPECT_EQ(tasks.entries[1].m_taskName, "b");
    EXPECT_EQ(more, 1u);
    EXPECT_EQ(registration.arguments(420010).back(), be32(1) + counted("V") + counted("C"));

    // A list longer than its capacity is refused: the call fails.
    std::string many = be32(kComputerInfoListCapacity + 1);
    // The bound is inclusive, which gives capacity plus one entries and matches the count in
    // front. The reply is complete, so its length is the only reason to refuse it.
    for (std::uint32_t i = 0; i <= kComputerInfoListCapacity; ++i)
        many += counted("C") + be32(0) + counted("") + counted("") + counted("") + counted("") + counted("") +
                counted("") + counted("");
    registration.script(42005, success(many + be32(0) + be32(1)));
    ComputerInfoList computers;
    more = 9;
    EXPECT_EQ(client.getComputerList(0, "V", computers, more), -1);
    // The output keeps its primed value, so a caller must not read more after -1.
    EXPECT_EQ(more, 9u);
    // The refusal is logged like a failed call but with its own status text, not the one of a
    // scripted system error.
    EXPECT_EQ(messages.count(4104, "SSET", 'E', "5191"), 1u);
    EXPECT_EQ(registration.arguments(42005).back(), be32(0) + counted("V"));
}

// These two operations hand a positive result word back unchanged, 2 and 3 here, where others
// reduce it to 1.
TEST_F(RegistrationClientTest, FeaturesAndAlternateVaultsAnswerThePositiveResult) {
    RegistrationClientImpl client(s);
    std::map<std::string, std::string> features;
    // One feature as a name and value pair behind its count, then the result word 2.
    registration.script(55002, success(be32(1) + counted("AlternateVaultList") + counted("1") + be32(2)));
    EXPECT_EQ(client.getSupportedFeatures(7, features), 2);
    EXPECT_EQ(features.at("AlternateVaultList"), "1");
    EXPECT_EQ(registration.arguments(55002).back(), be32(7));
    registration.script(55002, success(be32(0) + be32(0)));
    EXPECT_EQ(client.getSupportedFeatures(0, features), 0);

    // The set merges duplicates: the reply lists the same host and port twice, and one entry
    // remains while the answer is still the vault's 3.
    std::set<std::pair<std::string, unsigned short>> vaults;
    registration.script(3000, success(be32(2) + counted("a.example") + be32(808) + counted("a.example") +
                                      be32(808) + be32(3)));
    EXPECT_EQ(client.getAlternateVaultList(vaults), 3);
    EXPECT_EQ(vaults.size(), 1u);
    EXPECT_EQ(registration.arguments(3000).back(), "");  // no parameter
    registration.script(3000, kSystemError);
    // A failed call answers 0 here and not -1, the same as a zero result, so the message is the
    // only sign of it.
    EXPECT_EQ(client.getAlternateVaultList(vaults), 0);
    EXPECT_EQ(callFailures(), 1u);
}

// A result of 2 would count as success for the operations above. Here it is a refusal, and token
// and status must keep their old values.
TEST_F(RegistrationClientTest, BackupStatusNeedsExactlyOne) {
    RegistrationClientImpl client(s);
    std::string token = "tok";
    long status = 42;
    registration.script(3001, success(counted("new") + be32(5) + be32(2)));
    EXPECT_EQ(client.getLVRBackupStatus(token, status), 0);
    EXPECT_EQ(token, "tok");
    EXPECT_EQ(status, 42);
    EXPECT_EQ(callFailures(), 0u);
    registration.script(3001, success(counted("new") + be32(5) + be32(1)));
    EXPECT_EQ(client.getLVRBackupStatus(token, status), 1);
    EXPECT_EQ(token, "new");
    EXPECT_EQ(status, 5);
    // The token is both input and output. The refused call left it at tok, so that is what the
    // second call sends.
    EXPECT_EQ(registration.arguments(3001).back(), counted("tok"));

    // The task-level status logs the current status once for a refusal, and a second time
    // after a failed call.
    token = "t0";
    // The 32-bit word 0xFFFFFFFF must arrive as -1 even where long has 64 bits, so the client has
    // to extend the sign.
    registration.script(3003, success(counted("t1") + be32(0xFFFFFFFF) + be32(1)));
    EXPECT_EQ(client.getLVRTaskBackupStatus("V", "G", token, status), 1);
    EXPECT_EQ(token, "t1");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(registration.arguments(3003).back(), counted("t0") + counted("V") + counted("G"));
    registration.script(3003, success(counted("t2") + be32(9) + be32(2)));
    EXPECT_EQ(client.getLVRTaskBackupStatus("V", "G", token, status), 0);
    EXPECT_EQ(token, "t1");
    EXPECT_EQ(messages.count(4104, "SSET", 'E', "5188"), 1u);
    messages.texts.clear();
    registration.script(3003, kSystemError);
    EXPECT_EQ(client.getLVRTaskBackupStatus("V", "G", token, status), 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E', kSystemErrorText), 2u);
}

// A delivered reply with word 0 still answers true. Only a failed call gives false.
TEST_F(RegistrationClientTest, SatelliteBypassIgnoresTheReplyWord) {
    RegistrationClientImpl client(s);
    registration.script(420016, success(be32(0)));
    EXPECT_TRUE(client.setBypassSatellite(1));
    EXPECT_EQ(registration.arguments(420016).back(), be32(1));
    registration.script(420016, kSystemError);
    EXPECT_FALSE(client.setBypassSatellite(1));
    EXPECT_EQ(callFailures(), 1u);
}

TEST_F(RegistrationClientTest, AgentTypeIsSkippedForSupportedVaults) {
    RegistrationClientImpl client(s);
    // The client takes the vault version from this session field. For a supported version it
    // answers true and sends nothing, which the call count of 0 confirms.
    s->status.value1 = 0x060000;
    EXPECT_TRUE(client.setAgentType("first", "second", 3));
    EXPECT_EQ(registration.calls(420015), 0);
    // One below the boundary 0x050502, so the call is really made and its result word decides the
    // answer.
    s->status.value1 = 0x050501;
    registration.script(420015, success(be32(0)));
    EXPECT_FALSE(client.setAgentType("first", "second", 3));
    registration.script(420015, success(be32(1)));
    EXPECT_TRUE(client.setAgentType("first", "second", 3));
    EXPECT_EQ(registration.calls(420015), 2);
    // The last argument travels as a single byte, not as a 32-bit word like the numbers of the
    // other calls.
    EXPECT_EQ(registration.arguments(420015).back(), counted("first") + counted("second") + "\x03");
}

TEST_F(RegistrationClientTest, GlobalIdAndDownload) {
    RegistrationClientImpl client(s);
    std::string id = "primed";
    // The result word comes before the string here, the reverse of the order in the registration
    // replies.
    registration.script(420014, success(be32(1) + counted("GID")));
    EXPECT_EQ(client.getGlobalId(3, 4, id), 1);
    EXPECT_EQ(id, "GID");
    EXPECT_EQ(registration.arguments(420014).back(), be32(3) + be32(4));

    // The buffer's size goes to the vault; the bytes received come back in the length.
    signed char buffer[16] = {};
    // The length goes in as the room available, 16, and comes back as the bytes received, 5.
    unsigned length = sizeof buffer;
    unsigned more = 0;
    registration.script(420012, success(counted("abcde") + be32(1) + be32(1)));
    EXPECT_EQ(client.downloadConfigFile("V", "C", "T", "Global.kpc", buffer, length, more), 1);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(more, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "abcde");
    EXPECT_EQ(registration.arguments(420012).back(),
              counted("V") + counted("C") + counted("T") + counted("Global.kpc") + be32(16));
    // More bytes than the buffer holds are refused, the buffer and the length untouched.
    length = 4;
    // Five bytes against a stated length of 4 must be refused although the array has 16, since the
    // client may rely only on the length it is given.
    registration.script(420012, success(counted("abcde") + be32(0) + be32(1)));
    // The earlier download left an a in the first byte. Clearing it makes the later check for zero
    // prove that nothing was copied.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(client.downloadConfigFile("V", "C", "T", "Global.kpc", buffer, length, more), -1);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(buffer[0], 0);
}

}  // namespace
