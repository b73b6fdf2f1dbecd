// Tests of registration through the agent against the simulated agent: the old form for
// agents up to 3340 and the new form from 3341, the argument bytes each method sends (checked
// by the agent's hook against bytes written here), the atoi and "%d" conversions of the old
// form, the task's name part, the feature query, and failed calls.
#include "mgmt/vsmp_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mgmt/vsmp_calls_test_support.h"
#include "net/net_test_support.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::mgmt::test::CallStep;
using qk::mgmt::test::run_call_steps;
using qk::mgmt::test::ScriptedAgent;
using qk::net::test::be32;
using qk::net::test::counted;

// A vault connection of one address and one port, and its bytes.
_VSMPVaultConnectionInfo registration_vault() {
    // Account, user and password come first on the wire, followed by the two counts, the
    // addresses, the ports and the two reconnection values.
    _VSMPVaultConnectionInfo c;
    c.accountName = "ACME";
    c.userName = "op";
    c.password = "pw";
    c.numAddrs = 1;
    c.addresses[0] = "10.1.1.1";
    c.numPorts = 1;
    c.ports[0] = 807;
    c.reconnectionPeriod = 30;
    c.reconnectionTimeout = 600;
    return c;
}
// Written by hand rather than through the filters, so a change of order in a filter shows up as a
// mismatch. Both counts are 1, so these bytes cannot tell which of the two is sent first.
const std::string kRegistrationVault = counted("ACME") + counted("op") + counted("pw") + be32(1) + be32(1) +
                                       counted("10.1.1.1") + be32(807) + be32(30) + be32(600);

// The identifiers are picked for the conversions of the old form: a plain number, a number with a
// tail (12) and a text without digits (0). The new form must send the same three unchanged.
_VSMPTaskData registration_task() {
    _VSMPTaskData t;
    t.taskIdString = "42";
    t.computerIdString = "12ab";
    t.vaultIdString = "ab";
    t.taskName = "NIGHTLY";
    return t;
}

// 3341 is the first version that gets text identifiers. The steps share the task and the output
// texts, so their order matters: RegisterTask stores "T-9" in the task, and UpdateTask then
// expects it among its bytes.
TEST(AgentRegistrationForms, NewFormFrom3341) {
    ScriptedAgent scripted(3341);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    const _VSMPVaultConnectionInfo vault = registration_vault();
    // The three identifiers as they lead a task record; each step adds the task name it expects.
    const std::string taskTexts = counted("42") + counted("12ab") + counted("ab");
    std::string first, second, id;
    _VSMPTaskData task = registration_task();
    // A folder in the name shows where it is cut off: RegisterTask sends "NIGHTLY", while
    // UpdateTask sends the full path.
    task.taskName = "/opt/tasks/NIGHTLY";
    VSMPComputerData computer;
    // The letter after the digits must survive here; the old form would send 77.
    computer.computerIdString = "77x";
    computer.number = 3;
    // Filling the last of the five texts proves that the filter goes through the whole array, with
    // the empty ones sent as empty texts.
    computer.texts[4] = "five";
    const std::string computerBytes =
        counted("77x") + be32(3) + counted("") + counted("") + counted("") + counted("") + counted("five");
    _VSMPTaskList tasks;
    _VSMPComputerList computers;

    // A step gives the method's name, the procedure number, the argument bytes expected by the
    // agent, the reply bytes, the expected return value, the call and, where there are outputs,
    // their check. The reply starts with the result, so be32(2) in the alias step is why 2 is
    // returned.
    const std::vector<CallStep> steps = {
        {"RegisterComputer", 64, kRegistrationVault, be32(1) + counted("C-1") + counted("V-2"), 1,
         [&](VSMPInterface& a) { return a.RegisterComputer(vault, first, second); },
         [&] {
             EXPECT_EQ(first, "C-1");
             EXPECT_EQ(second, "V-2");
         }},
        {"RegisterComputerAlias", 78, kRegistrationVault + counted("alias"), be32(2) + counted("A") + counted("B"), 2,
         [&](VSMPInterface& a) { return a.RegisterComputerAlias(vault, "alias", first, second); },
         [&] { EXPECT_EQ(first + second, "AB"); }},
        // The task's name part only; the caller's name is left as it was.
        {"RegisterTask", 66, taskTexts + counted("NIGHTLY") + kRegistrationVault, be32(1) + counted("T-9"), 1,
         [&](VSMPInterface& a) { return a.RegisterTask(vault, task); },
         [&] {
             // The identifier comes from the reply while the path stays, which shows that the
             // shortening was done on a copy.
             EXPECT_EQ(task.taskIdString, "T-9");
             EXPECT_EQ(task.taskName, "/opt/tasks/NIGHTLY");
         }},
        // Below 4201 the extra text stays off the wire.
        {"ReRegisterComputer", 65, computerBytes + kRegistrationVault, be32(1) + counted("C-2"), 1,
         [&](VSMPInterface& a) { return a.ReRegisterComputer(vault, computer, id, "extra"); },
         [&] { EXPECT_EQ(id, "C-2"); }},
        {"UpdateTask", 67,
         counted("T-9") + counted("12ab") + counted("ab") + counted("/opt/tasks/NIGHTLY") + counted("42") +
             counted("12ab") + counted("ab") + counted("NIGHTLY") + kRegistrationVault,
         be32(0), 0, [&](VSMPInterface& a) { return a.UpdateTask(vault, task, registration_task()); }},
        {"GetTaskList", 69, counted("12") + be32(5) + counted("34") + kRegistrationVault,
         be32(1) + be32(1) + be32(8) + counted("t") + counted("c") + counted("v") + counted("n"), 1,
         [&](VSMPInterface& a) { return a.GetTaskList(vault, "12", "34", 5, tasks); },
         [&] {
             // The reply reads as result 1, count 1 and extra word 8, followed by the one entry's
             // three identifiers and its name.
             EXPECT_EQ(tasks.count, 1u);
             EXPECT_EQ(tasks.listExtra, 8u);
             EXPECT_EQ(tasks.entries[0].taskName, "n");
         }},
        {"GetComputerList", 68, kRegistrationVault + be32(6), be32(1) + be32(1) + be32(0) + computerBytes, 1,
         [&](VSMPInterface& a) { return a.GetComputerList(vault, 6, computers); },
         [&] {
             // The reply repeats the bytes used as an argument for ReRegisterComputer, so the
             // computer record is read and written in one layout.
             EXPECT_EQ(computers.count, 1u);
             EXPECT_EQ(computers.entries[0].texts[4], "five");
         }},
        {"GetTaskFiles", 70, taskTexts + counted("NIGHTLY") + be32(7) + counted("f1") + kRegistrationVault, be32(3),
         3, [&](VSMPInterface& a) { return a.GetTaskFiles(vault, registration_task(), 7, "f1", "f2", "f3"); }},
        {"GetCatalogFile", 71, counted("one") + be32(2) + counted("three"), be32(1), 1,
         [&](VSMPInterface& a) { return a.GetCatalogFile("one", 2, "two", "three"); }},
    };
    run_call_steps(scripted, steps);
}

// At 4202 the optional texts join the requests, always behind the fields that older agents read.
// The 3341 test makes the same three calls and expects them absent.
TEST(AgentRegistrationForms, NewFormGatesFrom4201And4202) {
    ScriptedAgent scripted(4202);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    const _VSMPVaultConnectionInfo vault = registration_vault();
    std::string id;
    VSMPComputerData computer;
    // A computer with nothing set still fills its place: an empty identifier, number 0 and five
    // empty texts.
    const std::string computerBytes =
        counted("") + be32(0) + counted("") + counted("") + counted("") + counted("") + counted("");
    const std::vector<CallStep> steps = {
        {"ReRegisterComputer", 65, computerBytes + kRegistrationVault + counted("extra"), be32(1) + counted("C"), 1,
         [&](VSMPInterface& a) { return a.ReRegisterComputer(vault, computer, id, "extra"); }},
        {"GetTaskFiles", 70,
         counted("42") + counted("12ab") + counted("ab") + counted("NIGHTLY") + be32(7) + counted("f1") +
             kRegistrationVault + counted("f2") + counted("f3"),
         be32(1), 1, [&](VSMPInterface& a) { return a.GetTaskFiles(vault, registration_task(), 7, "f1", "f2", "f3"); }},
        {"GetCatalogFile", 71, counted("one") + be32(2) + counted("three") + counted("two"), be32(1), 1,
         [&](VSMPInterface& a) { return a.GetCatalogFile("one", 2, "two", "three"); }},
    };
    run_call_steps(scripted, steps);
}

// 3340 is the last version served by numeric identifiers, so this and the 3341 test hold the
// boundary from both sides. The procedure numbers differ from those of the new form, except for
// the alias registration.
TEST(AgentRegistrationForms, OldFormUpTo3340) {
    ScriptedAgent scripted(3340);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    const _VSMPVaultConnectionInfo vault = registration_vault();
    std::string first, second, id;
    // The RegisterTask step changes taskIdString to the text of the received number, which is
    // again "42"; the UpdateTask step then sends 42 for it.
    _VSMPTaskData task = registration_task();
    VSMPComputerData computer;
    computer.computerIdString = "77x";
    computer.number = 3;
    computer.texts[0] = "one";
    // "77x" becomes the number 77; the rest of the record has the same layout as in the new form.
    const std::string oldComputerBytes =
        be32(77) + be32(3) + counted("one") + counted("") + counted("") + counted("") + counted("");
    _VSMPTaskList tasks;
    // A mark in the second entry: the list reply brings one entry, and the check afterwards shows
    // that the copy stopped there.
    tasks.entries[1].taskName = "untouched";
    _VSMPComputerList computers;

    const std::vector<CallStep> steps = {
        // Numbers come back as "%d" texts, the agent's -1 included.
        {"RegisterComputer", 53, kRegistrationVault, be32(1) + be32(1234) + be32(0xFFFFFFFF), 1,
         [&](VSMPInterface& a) { return a.RegisterComputer(vault, first, second); },
         [&] {
             // Both numbers are converted as signed, so 0xFFFFFFFF comes out as "-1" and not as
             // 4294967295.
             EXPECT_EQ(first, "1234");
             EXPECT_EQ(second, "-1");
         }},
        // "12ab" is sent as 12 and "ab" as 0; the task id goes as 0 and the whole name is sent.
        {"RegisterTask", 55, be32(0) + be32(12) + be32(0) + counted("NIGHTLY") + kRegistrationVault,
         be32(1) + be32(42), 1, [&](VSMPInterface& a) { return a.RegisterTask(vault, task); },
         [&] { EXPECT_EQ(task.taskIdString, "42"); }},
        {"ReRegisterComputer", 54, oldComputerBytes + kRegistrationVault, be32(1) + be32(78), 1,
         [&](VSMPInterface& a) { return a.ReRegisterComputer(vault, computer, id, "extra"); },
         [&] { EXPECT_EQ(id, "78"); }},
        {"UpdateTask", 56,
         be32(42) + be32(12) + be32(0) + counted("NIGHTLY") + be32(0) + be32(5) + be32(0) + counted("B") +
             kRegistrationVault,
         be32(1), 1,
         [&](VSMPInterface& a) {
             // Three more conversions in one record: "x" has no digits and gives 0, the blank
             // before 5 is skipped, and a sign alone gives 0.
             _VSMPTaskData other;
             other.taskIdString = "x";
             other.computerIdString = " 5";
             other.vaultIdString = "-";
             other.taskName = "B";
             return a.UpdateTask(vault, task, other);
         }},
        // The texts go as numbers around the number, in argument order.
        {"GetTaskList", 59, be32(12) + be32(5) + be32(34) + kRegistrationVault,
         be32(1) + be32(1) + be32(9) + be32(1) + be32(2) + be32(0xFFFFFFFE) + counted("n"), 1,
         [&](VSMPInterface& a) { return a.GetTaskList(vault, "12", "34", 5, tasks); },
         [&] {
             EXPECT_EQ(tasks.count, 1u);
             EXPECT_EQ(tasks.listExtra, 9u);
             EXPECT_EQ(tasks.entries[0].taskIdString, "1");
             EXPECT_EQ(tasks.entries[0].computerIdString, "2");
             // 0xFFFFFFFE read as a signed number is -2, so list entries go through the same
             // conversion as single identifiers.
             EXPECT_EQ(tasks.entries[0].vaultIdString, "-2");
             EXPECT_EQ(tasks.entries[0].taskName, "n");
             EXPECT_EQ(tasks.entries[1].taskName, "untouched");
         }},
        {"GetComputerList", 58, kRegistrationVault + be32(6), be32(1) + be32(1) + be32(0) + oldComputerBytes, 1,
         [&](VSMPInterface& a) { return a.GetComputerList(vault, 6, computers); },
         [&] {
             // The tail of "77x" was lost when the number was sent, so the list can give back just
             // "77".
             EXPECT_EQ(computers.entries[0].computerIdString, "77");
             EXPECT_EQ(computers.entries[0].number, 3u);
             EXPECT_EQ(computers.entries[0].texts[0], "one");
         }},
        {"GetTaskFiles", 60, be32(42) + be32(12) + be32(0) + counted("NIGHTLY") + be32(7) + be32(99) + kRegistrationVault,
         be32(1), 1, [&](VSMPInterface& a) { return a.GetTaskFiles(vault, registration_task(), 7, "99z", "f2", "f3"); }},
        {"GetCatalogFile", 61, counted("one") + be32(2) + be32(3), be32(1), 1,
         [&](VSMPInterface& a) { return a.GetCatalogFile("one", 2, "two", "3"); }},
        // The alias registration has one form only.
        {"RegisterComputerAlias", 78, kRegistrationVault + counted("al"), be32(1) + counted("A") + counted("B"), 1,
         [&](VSMPInterface& a) { return a.RegisterComputerAlias(vault, "al", first, second); }},
    };
    run_call_steps(scripted, steps);
}

TEST(AgentRegistrationForms, OldFormNumbersFromLargeTexts) {
    // atoi reads the leading digits (after blanks and a sign) and stops at the first other
    // character; a number beyond 32 bits is held at the largest.
    ScriptedAgent scripted(3000);
    // The version request goes out on connecting, and the form chosen by the calls below depends
    // on its answer.
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    // The sent value is unsigned, as it appears on the wire, so negative cases are written as
    // their 32-bit patterns.
    struct Case {
        const char* text;
        std::uint32_t sent;
    };
    // The last two cases lie beyond 32 bits on either side: 99999999999 is held at 0x7FFFFFFF and
    // its negative at 0x80000000. Without the clamp they would wrap to unrelated numbers where
    // long has 64 bits.
    const Case cases[] = {{"  17", 17},       {"-3", 0xFFFFFFFD},        {"+8x", 8},
                          {"", 0},            {"99999999999", 0x7FFFFFFF}, {"-99999999999", 0x80000000}};
    for (const Case& c : cases) {
        // Procedure 61 suits this table because it has a single converted text, sent last and
        // without a vault connection around it.
        scripted.script(61, counted("f") + be32(1) + be32(c.sent), be32(1));
        EXPECT_EQ(scripted.agent_.GetCatalogFile("f", 1, "", c.text), 1) << c.text;
        scripted.checkArguments();
    }
}

TEST(AgentRegistrationFeatures, AskedFrom3341Only) {
    const _VSMPVaultConnectionInfo vault = registration_vault();
    {
        ScriptedAgent old(3000);
        ASSERT_EQ(old.agent_.Connect(), 1);
        _VSMPVaultFeatures features;
        // A value unlike the default, to show that the method resets it even when it asks the
        // agent nothing.
        features.maxTaskNameLength = 99;
        // 10 is the method's own answer for agents below 3341, not a result received from the
        // agent.
        EXPECT_EQ(old.agent_.GetVaultSupportedFeatures(vault, features), 10);
        EXPECT_EQ(features.maxTaskNameLength, 8);
        EXPECT_EQ(old.lastProcedure(), 1u) << "nothing after the version request";
    }
    ScriptedAgent scripted(3341);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    _VSMPVaultFeatures features;
    scripted.script(88, kRegistrationVault,
                    be32(1) + be32(2) + counted("MaxTaskNameLength") + counted("64") + counted("Other") + counted("1"));
    // The map holds two features, and the one not asked for is ignored; the text "64" becomes the
    // number 64.
    EXPECT_EQ(scripted.agent_.GetVaultSupportedFeatures(vault, features), 1);
    EXPECT_EQ(features.maxTaskNameLength, 64);
    // Without the feature the default stays; the result is the agent's.
    scripted.script(88, kRegistrationVault, be32(5) + be32(1) + counted("Other") + counted("1"));
    // Result 5 comes through unchanged although the looked-up feature is absent: the return value
    // and the feature are independent of each other.
    EXPECT_EQ(scripted.agent_.GetVaultSupportedFeatures(vault, features), 5);
    // The same record held 64 from the previous call, so 8 proves the reset at the start of the
    // query.
    EXPECT_EQ(features.maxTaskNameLength, 8);
    scripted.checkArguments();
}

TEST(AgentRegistrationFailures, FailedCallsAnswerMinusOneAndKeepTheOutputs) {
    // One version on either side of 3341, so the calls fail once in the old form and once in the
    // new.
    for (const std::uint32_t version : {3340u, 6002u}) {
        ScriptedAgent scripted(version);
        ASSERT_EQ(scripted.agent_.Connect(), 1);
        VSMPInterface& a = scripted.agent_;
        const _VSMPVaultConnectionInfo vault = registration_vault();
        // The outputs start with recognisable values; default ones could not show whether a failed
        // call had written to them.
        std::string first = "f", second = "s", id = "i";
        _VSMPTaskData task = registration_task();
        _VSMPTaskList tasks;
        tasks.count = 3;
        _VSMPComputerList computers;
        computers.count = 4;
        _VSMPVaultFeatures features;
        const std::vector<std::function<long()>> calls = {
            [&] { return a.RegisterComputer(vault, first, second); },
            [&] { return a.RegisterComputerAlias(vault, "x", first, second); },
            [&] { return a.RegisterTask(vault, task); },
            [&] { return a.ReRegisterComputer(vault, VSMPComputerData(), id, ""); },
            [&] { return a.UpdateTask(vault, task, task); },
            [&] { return a.GetTaskList(vault, "1", "2", 3, tasks); },
            [&] { return a.GetComputerList(vault, 3, computers); },
            [&] { return a.GetTaskFiles(vault, task, 1, "", "", ""); },
            [&] { return a.GetCatalogFile("", 1, "", ""); },
        };
        // The agent offers none of these procedures: every call fails.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // A fresh capture for each call, so the count of one message below belongs to that
            // call alone.
            qk::test::CapturedMessages messages;
            EXPECT_EQ(calls[i](), -1) << "call " << i << " at " << version;
            EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u) << "call " << i << " at " << version;
        }
        // The three texts are joined, so one comparison covers the outputs of three methods.
        EXPECT_EQ(first + second + id, "fsi");
        EXPECT_EQ(task.taskIdString, "42");
        EXPECT_EQ(tasks.count, 3u);
        EXPECT_EQ(computers.count, 4u);
        // An older agent is never asked for its features and gets the answer 10 instead, so a
        // failing query can be tested in the new form alone.
        if (version >= 3341) {
            qk::test::CapturedMessages messages;
            features.maxTaskNameLength = 50;
            EXPECT_EQ(a.GetVaultSupportedFeatures(vault, features), -1);
            // The exception to keeping outputs: the default is set before the call is made, so 50
            // is gone even though the call failed.
            EXPECT_EQ(features.maxTaskNameLength, 8);
            EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
        }
    }

    // A task list of 21 entries fails the call in its filter.
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    _VSMPTaskList tasks;
    // The reply carries result 1, count 21 and an extra word, but no entries. The count is refused
    // as soon as it is read.
    scripted.script(69, counted("") + be32(0) + counted("") + kRegistrationVault, be32(1) + be32(21) + be32(0));
    qk::test::CapturedMessages messages;
    EXPECT_EQ(scripted.agent_.GetTaskList(registration_vault(), "", "", 0, tasks), -1);
    // The count of 21 was read into the reply record and never reached the caller's list, which
    // still has its initial 0.
    EXPECT_EQ(tasks.count, 0u);
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
}

}  // namespace
