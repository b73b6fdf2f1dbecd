// Computer and task validation and the upload of the configuration files, against the
// simulated vault and on real files in a work folder: what is sent, when the computer and
// task are logged, which step each failure names, the blocks and flags of each file, the
// agent service's file added only when the vault's list lacks it, and task files secured.
#include "session/vault_validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "formats/sidf_value_names.h"
#include "job/job_setup_fixture.h"
#include "job/vtaskdata.h"
#include "names/name_spaces.h"
#include "os/sysinfo.h"
#include "records/request.h"
#include "records/restore_state.h"
#include "session/local_media_test_support.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::session::test::ConnectedSessionTest;
using qk::session::media_test::translated;
using qk::test::kTaskHeader;
using qk::test::vault::AcceptState;
using qk::test::vault::RegistrationProcedures;
using qk::test::vault::ScriptedReply;
using qk::test::vault::UploadedBlock;

// Each test starts from a request filled in on the base fixture's session, a work folder holding
// real task files, and a simulated vault that records the calls made to it. Tests change a request
// field, a file or a scripted reply, then run vmValidate or vmUpload and check three things: the
// answer, the module 60 messages and the recorded calls.
class VaultValidationTest : public ConnectedSessionTest {
  protected:
    void SetUp() override {
        ConnectedSessionTest::SetUp();
        work.write("MYTASK.kpc", std::string(kTaskHeader) + "Backup {\r\n  Destination = server1\r\n}\r\n");
        // The task's destination is server1 and this file's Server1 section gives the computer
        // name, so the two spellings differ in case. The "no alias" case below sets the
        // connection's task name to OTHER, for which this folder has no file, and expects step
        // 5216 before any call to the vault.
        work.write("Global.kpc", std::string(kTaskHeader) + "Server1 {\r\n  Computername = alias-host\r\n}\r\n");
        fillRequest();
    }

    // A request whose computer and task the vault knows.
    void fillRequest() {
        // Also called between failure cases to put back the ids that a case blanked. It sets only
        // the fields listed here; the request kind, for one, stays as the test left it.
        r.pss = s;
        r.datadir = work.path().string() + "/";
        std::strcpy(r.taskname, "MYTASK");
        std::strcpy(r.coninf.taskname, "MYTASK");
        std::strcpy(r.coninf.vaultid, "VLT-1");
        std::strcpy(r.coninf.computerid, "CMP-1");
        std::strcpy(r.coninf.computername, "alias-host");
        std::strcpy(r.coninf.taskid, "TSK-1");
        std::strcpy(r.coninf.taskvaultid, "VLT-1");
        std::strcpy(r.coninf.taskcomputerid, "CMP-1");
        // Differs from the task name on purpose: 5212 is logged when the two are equal, so the
        // default request gives 5210 and 5211 alone.
        std::strcpy(r.coninf.regtaskname, "ORIGINAL");
    }

    // The ids of the module 60 messages logged, in order.
    std::vector<int> utilMessages() const {
        std::vector<int> ids;
        // The text before the id, <M ID=", is seven characters long, so substr(7) begins at the
        // digits and stoi stops at the closing quote: <M ID="5213" gives 5213.
        for (const std::string& text : messages.texts)
            if (text.find("C=\"UTIL\"") != std::string::npos) ids.push_back(std::stoi(text.substr(7)));
        return ids;
    }
    // The first message of this id as the shipped language file reads it.
    std::string textOf(int id) const {
        // The closing quote belongs to the prefix, so that an id matches whole and not as the
        // beginning of a longer one.
        const std::string head = "<M ID=\"" + std::to_string(id) + "\"";
        for (const std::string& text : messages.texts)
            if (text.starts_with(head)) return translated(text);
        return "(none)";
    }
    // The failure step 5213 names, as its text reads.
    std::string failedStep() const { return textOf(5213); }

    qk::test::TempDir work;
    req r;
    // Built on the base fixture's dispatcher, which exists by then because base class members are
    // constructed before those of the derived class.
    RegistrationProcedures registration{vault.dispatcher};
};

std::string host(int (*get)(char*, int)) {
    // Zeroed first, so that a getter that writes nothing gives an empty string and not stray
    // bytes.
    char text[128] = {};
    get(text, sizeof text);
    return text;
}

TEST_F(VaultValidationTest, ASessionWithoutClientNeedsNoCheck) {
    ss local;
    r.pss = &local;
    EXPECT_TRUE(vmValidate(&r, true));
    // The second way to have no client is to have no session at all. Neither way may log a message
    // or reach the computer call 42003.
    r.pss = nullptr;
    EXPECT_TRUE(vmValidate(&r, true));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(registration.calls(42003), 0);
}

TEST_F(VaultValidationTest, ValidatesTheComputerAndTheTaskAsThisHostDescribesThem) {
    EXPECT_TRUE(vmValidate(&r, true));
    char address[128] = {};
    // The expected address, system name and version are asked of this host at run time, so the
    // comparison below holds on whatever machine runs the test.
    ASSERT_EQ(clnt_getinterfaceaddr(s->client, address), 1);
    char os[SIDF_TEXT_SIZE] = {};
    sidf_srcos2asc(os, static_cast<unsigned>(SIDF_LCL_OS));
    char version[128] = {};
    sys_getosversion(version, sizeof version);
    ASSERT_EQ(registration.calls(42003), 1);
    // Both sides are turned into hex because the arguments hold binary lengths and numbers, which
    // would be unreadable in a failure message. The order of the fields is part of the check.
    EXPECT_EQ(hex(registration.arguments(42003)[0]),
              hex(counted("VLT-1") + counted("CMP-1") + be32(0) + counted("alias-host") +
                  counted(host(sys_getnodename)) + counted(host(sys_getdomainname)) + counted(address) +
                  counted(os) + counted(version) + counted("6.73.3141")));
    ASSERT_EQ(registration.calls(42009), 1);
    // The last argument is the registered name, ORIGINAL, and not the request's task name, MYTASK.
    EXPECT_EQ(registration.arguments(42009)[0], counted("VLT-1") + counted("CMP-1") + counted("TSK-1") +
                                                     counted("VLT-1") + counted("CMP-1") + counted("ORIGINAL"));
    EXPECT_EQ(utilMessages(), (std::vector<int>{5210, 5211}));
    EXPECT_EQ(messages.count(5210, "UTIL", 'I', "alias-host"), 1u);
    EXPECT_EQ(textOf(5210), "Computer: domain " + host(sys_getdomainname) + ", name alias-host, address " +
                                address + ", vault VLT-1, computer id CMP-1.");
    EXPECT_EQ(textOf(5211), "Task MYTASK: vault VLT-1, computer id CMP-1, task id TSK-1.");

    // The registered name equal to the task's name is noted (5212); without logging nothing is.
    std::strcpy(r.coninf.regtaskname, "MYTASK");
    // utilMessages returns whatever has been logged since the last clear, so each further run in
    // the same test needs an empty list to start from.
    messages.texts.clear();
    EXPECT_TRUE(vmValidate(&r, true));
    EXPECT_EQ(utilMessages(), (std::vector<int>{5210, 5211, 5212}));
    EXPECT_EQ(textOf(5212), "The task is registered with the vault as MYTASK (computer id CMP-1).");
    messages.texts.clear();
    EXPECT_TRUE(vmValidate(&r, false));
    EXPECT_TRUE(utilMessages().empty());
}

TEST_F(VaultValidationTest, ARestoreLogsOnlyInTheFirstPartOfAJob) {
    r.kind = kRequestKindRestore;
    selFirst = false;  // bit 4 of the restore state clear
    EXPECT_TRUE(vmValidate(&r, true));
    EXPECT_TRUE(utilMessages().empty());
    // Only the logging depends on the part of the job: both validation calls are still made when
    // nothing is logged.
    EXPECT_EQ(registration.calls(42003), 1);
    EXPECT_EQ(registration.calls(42009), 1);
    selFirst = true;
    EXPECT_TRUE(vmValidate(&r, true));
    EXPECT_EQ(utilMessages(), (std::vector<int>{5210, 5211}));
}

TEST_F(VaultValidationTest, EachFailureNamesItsStep) {
    // The call itself succeeds and the refusal is the zero in its answer, so these cases check
    // that the answer is read and not just the call's status.
    const ScriptedReply invalid{AcceptState::Success, be32(0)};
    struct Case {
        const char* name;
        std::function<void()> change;
        int step;
        // The expected calls show how far the validation got. A missing vault or computer id stops
        // it before any call, the task's ids are looked at only after the computer was accepted
        // (1, 0), and only a refused task has used both calls (1, 1).
        int computerCalls, taskCalls;
        const char* stepText;
    } cases[] = {
        {"no vault id", [this] { r.coninf.vaultid[0] = '\0'; }, 5217, 0, 0,
         "the vault id is not set"},
        {"no computer id", [this] { r.coninf.computerid[0] = '\0'; }, 5218, 0, 0,
         "the computer id is not set"},
        {"computer refused", [&, this] { registration.script(42003, invalid); }, 5219, 1, 0,
         "the vault does not recognise this computer"},
        {"no task computer id", [this] { r.coninf.taskcomputerid[0] = '\0'; }, 5220, 1,
         0, "the task's computer id is not set"},
        {"no task id", [this] { r.coninf.taskid[0] = '\0'; }, 5221, 1, 0,
         "the task id is not set"},
        {"no task vault id", [this] { r.coninf.taskvaultid[0] = '\0'; }, 5222, 1, 0,
         "the task's vault id is not set"},
        {"task refused", [&, this] { registration.script(42009, invalid); }, 5223, 1, 1,
         "the vault does not recognise this task"},
        {"no alias", [this] { std::strcpy(r.coninf.taskname, "OTHER"); }, 5216, 0, 0,
         "the computer name of the task could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call counters run on through the whole test, so each case is measured by the
        // difference from its own start.
        const int computerCalls = registration.calls(42003);
        const int taskCalls = registration.calls(42009);
        c.change();
        EXPECT_FALSE(vmValidate(&r, true));
        const std::vector<int> ids = utilMessages();
        ASSERT_GE(ids.size(), 2u);
        // Only the last two messages are compared, because logging is on and a case that gets far
        // enough may have logged the computer or the task before it failed.
        EXPECT_EQ(ids[ids.size() - 2], 5213);
        EXPECT_EQ(ids.back(), 5214);
        EXPECT_EQ(messages.count(5213, "UTIL", 'E', std::to_string(c.step)), 1u);
        EXPECT_EQ(messages.count(5214, "UTIL", 'E'), 1u);
        EXPECT_EQ(failedStep(), std::string("The vault validation failed: ") + c.stepText + ".");
        EXPECT_EQ(textOf(5214), "The computer and the task could not be validated with the vault.");
        EXPECT_EQ(registration.calls(42003) - computerCalls, c.computerCalls);
        EXPECT_EQ(registration.calls(42009) - taskCalls, c.taskCalls);
        // Undoes the case: the request is filled again and empty scripts replace the scripted
        // replies. Otherwise the refusal scripted for step 5219 would also stop the next case at
        // the computer, before it reached step 5220.
        fillRequest();
        registration.script(42003, std::vector<ScriptedReply>{});
        registration.script(42009, std::vector<ScriptedReply>{});
        messages.texts.clear();
    }
}

// ---- upload -------------------------------------------------------------------------------

class VaultUploadTest : public VaultValidationTest {
  protected:
    // Sets the list of wanted files as pairs of kind and name. The other answers go back to their
    // defaults, since a new answers object replaces the old one.
    void want(std::vector<std::pair<std::int32_t, std::string>> files) {
        qk::test::vault::RegistrationAnswers answers;
        answers.wantedFiles = std::move(files);
        registration.setAnswers(answers);
    }
    // The blocks of one file: (length, flags) each.
    std::vector<std::pair<std::size_t, std::uint32_t>> blocksOf(const std::string& name) const {
        std::vector<std::pair<std::size_t, std::uint32_t>> out;
        // Blocks of one file keep the order in which they arrived, but the order between files is
        // lost; a test that needs that order reads registration.blocks() itself.
        for (const UploadedBlock& b : registration.blocks())
            if (b.filename == name) out.emplace_back(b.data.size(), b.flags);
        return out;
    }
    static std::string pattern(std::size_t n) {
        std::string bytes(n, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 4,096-byte blocks equal. The i
        // / 251 term shifts each block: byte 0 is 0 and byte 4096 is 16, so a repeated or swapped
        // block changes the content.
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return bytes;
    }
};

using Blocks = std::vector<std::pair<std::size_t, std::uint32_t>>;

TEST_F(VaultUploadTest, RawFilesGoWholeInBlocksWithTheAgentServiceFileAdded) {
    const std::string schedule = pattern(10000);
    work.write("Schedule.cfg", schedule);
    work.write("pelder.cfg", "");
    // The kind decides which file is sent. The name in the vault's list is not used: kind 2 sends
    // Schedule.cfg whatever name stands here.
    want({{2, "whatever the vault calls it"}});
    EXPECT_TRUE(vmUpload(&r));
    EXPECT_EQ(registration.arguments(420013), std::vector<std::string>{be32(0)});
    // 10,000 bytes are 4,096 + 4,096 + 1,808, followed by an empty block that ends the file. Flag
    // 1 marks the first block and flag 2 is set on each block with data, so the first carries 3,
    // the next two carry 2 and the end carries 0.
    EXPECT_EQ(blocksOf("Schedule.cfg"), (Blocks{{4096, 3}, {4096, 2}, {1808, 2}, {0, 0}}));
    // An empty file is one call with the first-block flag alone.
    EXPECT_EQ(blocksOf("pelder.cfg"), (Blocks{{0, 1}}));
    EXPECT_EQ(registration.files().at("Schedule.cfg"), schedule);
    const UploadedBlock first = registration.blocks().front();
    EXPECT_EQ(first.vaultId, "VLT-1");
    // The upload identifies the computer by its name, alias-host, and not by the computer id CMP-1
    // that the validation sends.
    EXPECT_EQ(first.computerId, "alias-host");
    EXPECT_EQ(first.taskId, "TSK-1");
    EXPECT_TRUE(utilMessages().empty());
}

TEST_F(VaultUploadTest, ARawFileLargerThanTheBufferIsNotCut) {
    const std::string big = pattern(262144 + 5000);
    work.write("pelder.cfg", big);
    want({{5, "pelder.cfg"}});
    EXPECT_TRUE(vmUpload(&r));
    const Blocks blocks = blocksOf("pelder.cfg");
    // 262,144 bytes fill 64 blocks. The other 5,000 make one more full block and one of 904 bytes,
    // and the empty end block brings the count to 67.
    ASSERT_EQ(blocks.size(), 64u + 2u + 1u);
    for (std::size_t i = 0; i < 65; ++i) EXPECT_EQ(blocks[i].first, 4096u) << i;
    EXPECT_EQ(blocks[65], (std::pair<std::size_t, std::uint32_t>{5000 - 4096, 2}));
    EXPECT_EQ(blocks.back(), (std::pair<std::size_t, std::uint32_t>{0, 0}));
    EXPECT_EQ(registration.files().at("pelder.cfg"), big);
}

TEST_F(VaultUploadTest, TaskFilesGoWithTheirCredentialsBlanked) {
    VTaskData task(work.file("MYTASK.kpc"), true);
    // 1001 is an ordinary setting that must survive the upload; 3501 and 3502 are credentials that
    // must arrive blank. The task is saved before the upload because vmUpload reads the file in
    // the work folder.
    ASSERT_EQ(task.SetString(1001, "server1", true), 1);
    ASSERT_EQ(task.SetString(3501, "admin", true), 1);
    ASSERT_EQ(task.SetPassword(3502, "runas-secret", true), 1);
    ASSERT_GT(task.SaveToFile(work.file("MYTASK.kpc")), 0);
    work.write("pelder.cfg", "p");
    want({{1, "task"}, {5, "pelder.cfg"}});
    EXPECT_TRUE(vmUpload(&r));
    const std::string sent = registration.files().at("MYTASK.kpc");
    // What the vault keeps reads back as the task without its credentials.
    std::string copy = sent;
    void* buffer = buf_create(copy.data(), static_cast<std::uint32_t>(copy.size()));
    buf_setdata(buffer, static_cast<std::uint32_t>(copy.size()));
    VTaskData back(std::string(), true);
    EXPECT_EQ(back.LoadBuffer(buffer), 1);
    buf_remove(buffer);
    std::string value;
    EXPECT_EQ(back.GetString(1001, &value), 1);
    EXPECT_EQ(value, "server1");
    // The value starts as "?" so that the check for an empty string fails if GetRaw leaves it
    // untouched.
    value = "?";
    back.GetRaw(3501, &value);
    EXPECT_EQ(value, "");
    value = "?";
    back.GetRaw(3502, &value);
    EXPECT_EQ(value, "");
    // The file on disk keeps them; the agent service's file goes once.
    VTaskData onDisk(work.file("MYTASK.kpc"), true);
    ASSERT_EQ(onDisk.LoadFromFile("", false, nullptr, false), 1);
    EXPECT_EQ(onDisk.GetPassword(3502, &value), 1);
    EXPECT_EQ(value, "runas-secret");
    EXPECT_EQ(blocksOf("pelder.cfg"), (Blocks{{1, 3}, {0, 0}}));
}

TEST_F(VaultUploadTest, FailuresAreReportedAndStopTheUpload) {
    // Both files exist, so that each failure comes from what its case arranges and not from a file
    // that is absent.
    work.write("Schedule.cfg", pattern(5000));
    work.write("pelder.cfg", "p");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int message;
        int step;
        const char* file;  // named by 5229
        std::size_t blocksSent;
        const char* stepText = "";
    } cases[] = {
        {"kind not kept", [this] { want({{4, "other.cfg"}}); }, 5228, 5226, nullptr, 0,
         "the vault asked for a kind of configuration file that the agent does not keep"},
        {"no list",
         [this] {
             registration.script(420013, ScriptedReply{AcceptState::Success, be32(0) + be32(0)});
         },
         5228, 5225, nullptr, 0, "the vault's list of configuration files could not be read"},
        {"list call fails",
         [this] { registration.script(420013, ScriptedReply{AcceptState::SystemError, {}}); }, 5228, 5225,
         nullptr, 0, "the vault's list of configuration files could not be read"},
        {"block refused",
         [this] {
             // Schedule.cfg has 5,000 bytes and would take three calls: 4,096, 904 and the empty
             // end. The first is accepted with 1 and the second refused with 0, so two calls are
             // expected, and pelder.cfg is not tried afterwards.
             want({{2, "Schedule.cfg"}});
             registration.script(420011, std::vector<ScriptedReply>{{AcceptState::Success, be32(1)},
                                                                    {AcceptState::Success, be32(0)}});
         },
         5229, 5227, "Schedule.cfg", 2, "the file could not be sent whole"},
        // Sent raw, it would carry its credentials: it is not sent, and the step says why.
        {"task file that does not load",
         [this] {
             // Overwrites the task file that SetUp wrote, and nothing in the loop restores it. A
             // case added after this one that needs a readable task must write the file again.
             work.write("MYTASK.kpc", "this is { not a task file");
             want({{1, "task"}});
         },
         5229, 5224, "MYTASK.kpc", 0,
         "the file could not be read as a task, so its credentials could not be removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Despite its name this counts calls of 420011, which sends a block, and not of 420013,
        // which asks for the list.
        const int listCalls = registration.calls(420011);
        c.arrange();
        EXPECT_FALSE(vmUpload(&r));
        const std::vector<int> ids = utilMessages();
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(ids.back(), c.message);
        // A failure tied to one file is the warning 5229, while one that concerns the list as a
        // whole is the error 5228.
        const char severity = c.message == 5229 ? 'W' : 'E';
        EXPECT_EQ(messages.count(c.message, "UTIL", severity, std::to_string(c.step)), 1u);
        if (c.file != nullptr) {
            EXPECT_EQ(messages.count(5229, "UTIL", 'W', work.file(c.file)), 1u);
            EXPECT_EQ(textOf(5229), "The configuration file " + work.file(c.file) + " was not sent to the vault: " +
                                        c.stepText + ".");
        } else {
            EXPECT_EQ(textOf(5228), std::string("The configuration files could not be sent to the vault: ") +
                                        c.stepText + ".");
        }
        // A refused block is the last call: nothing follows it.
        EXPECT_EQ(registration.calls(420011) - listCalls, static_cast<int>(c.blocksSent));
        registration.script(420011, std::vector<ScriptedReply>{});
        registration.script(420013, std::vector<ScriptedReply>{});
        messages.texts.clear();
    }
}

TEST_F(VaultUploadTest, MissingFilesAreNotSentAndAnAgentServiceEntryIsNotDoubled) {
    want({{5, "pelder.cfg"}, {3, "Global.kpc"}});
    // No pelder.cfg on disk; Global.kpc is a task document and goes secured.
    EXPECT_TRUE(vmUpload(&r));
    EXPECT_TRUE(blocksOf("pelder.cfg").empty());
    EXPECT_EQ(blocksOf("Global.kpc").size(), 2u);
    // Both calls belong to Global.kpc, one data block and the empty end. The absent pelder.cfg
    // costs no call at all, and the upload still answers true.
    EXPECT_EQ(registration.calls(420011), 2);
}

TEST_F(VaultUploadTest, AFullListStillHasRoomForTheAgentServiceFile) {
    work.write("Schedule.cfg", "s");
    work.write("pelder.cfg", "p");
    // Five entries, to which the agent service's file is added as the sixth and last. Repeated
    // kinds are not merged: Schedule.cfg goes three times and Global.kpc twice, in the order of
    // the list.
    want({{2, "a"}, {3, "b"}, {2, "c"}, {3, "d"}, {2, "e"}});
    EXPECT_TRUE(vmUpload(&r));
    std::vector<std::string> order;
    // Only blocks with the first-block flag are taken, so each sending of a file appears once,
    // however many blocks it needed.
    for (const UploadedBlock& b : registration.blocks())
        if (b.flags & 1) order.push_back(b.filename);
    EXPECT_EQ(order, (std::vector<std::string>{"Schedule.cfg", "Global.kpc", "Schedule.cfg", "Global.kpc",
                                               "Schedule.cfg", "pelder.cfg"}));
}

}  // namespace
