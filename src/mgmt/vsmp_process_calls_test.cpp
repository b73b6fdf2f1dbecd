// Tests of the client's process, operator-request, progress and printer calls against the
// simulated agent: the argument bytes each call sends (checked by the agent's hook against
// bytes written here), and the outputs each fills from scripted reply bytes, in place or
// copied.
#include "mgmt/vsmp_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "tests/support/agent_sim/agent_sim.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::test::agent::AgentSim;
using qk::test::agent::Faults;

// At 4201 the version-gated fields of the process and operator-request records all travel,
// including the process text, which needs exactly this version. With a lower number the bytes
// expected for procedure 14 would no longer match.
constexpr std::uint32_t kVersion = 4201;

// A connected client of an agent of version 4201, with the agent's hooks at hand.
class ProcessCalls : public ::testing::Test {
  protected:
    // The members are built in declaration order: the agent first, because its port goes into the
    // settings, then the client, which is given the address of those settings. Keep sim_, info_
    // and agent_ declared in that order.
    ProcessCalls() : sim_(kVersion), info_(qk::mgmt::test::agent_settings(sim_.port())), agent_(&info_, nullptr) {}
    // A fatal failure here makes the test framework skip the test body, so no test runs its calls
    // on a client that did not connect.
    void SetUp() override { ASSERT_EQ(agent_.Connect(), 1); }

    // The agent checks the arguments against `expected` and replies `reply`.
    void script(std::uint32_t procedure, const std::string& expected, const std::string& reply) {
        // The strings are captured by value because the hook runs after script() has returned,
        // when the caller's temporaries are gone. The hook only records both byte strings and does
        // not compare them. Scripting a procedure again replaces its hook, as the two StopProcess
        // calls show with their results 5 and 6.
        sim_.setHook(procedure, [this, expected, reply](const std::string& arguments) -> std::optional<std::string> {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(hex(arguments));
            wanted_.push_back(hex(expected));
            return reply;
        });
    }
    // Each hook run adds one entry to both vectors, so a single comparison at the end covers a
    // test's calls in order. The lock is the one the hook takes, which lets the hook run on
    // another thread.
    void checkArguments() {
        std::lock_guard<std::mutex> guard(lock_);
        EXPECT_EQ(seen_, wanted_);
    }

    AgentSim sim_;
    VSMPConnectInfo info_;
    VSMPInterface agent_;
    std::mutex lock_;
    std::vector<std::string> seen_, wanted_;
};

TEST_F(ProcessCalls, ArgumentsAndResultsOfTheResultOnlyCalls) {
    // The bool travels as a whole word, 1 or 0, after the process number. The replies 5 and 6 are
    // neither 0 nor 1, so they show that the agent's result is returned as it is.
    script(15, be32(7) + be32(1), be32(5));
    EXPECT_EQ(agent_.StopProcess(7, true), 5);
    script(15, be32(7) + be32(0), be32(6));
    EXPECT_EQ(agent_.StopProcess(7, false), 6);

    _VSMPOperRequest request;
    // Four different bytes, so a wrong byte order would show in the comparison.
    request.requestId = 0x01020304;
    request.type = 1;
    request.prompt = "Insert the next tape";
    request.options = "OK,Cancel";
    request.optionArgument = 1;
    request.answerSize = 4;
    // The process number 42 comes from the call's own argument and goes ahead of the record's
    // fields.
    script(17,
           be32(42) + be32(0x01020304) + be32(1) + counted("Insert the next tape") + counted("OK,Cancel") +
               be32(1) + be32(4),
           be32(1));
    EXPECT_EQ(agent_.SetOperRequest(42, &request), 1);

    script(19, be32(42) + be32(3) + counted("CANCEL"), be32(2));
    EXPECT_EQ(agent_.SetOperResult(42, 3, "CANCEL"), 2);

    _VSMPProcessError error;
    error.text = "disk full";
    script(74, be32(9) + counted("disk full"), be32(1));
    EXPECT_EQ(agent_.AddProcessError(9, &error), 1);

    script(81, be32(2), be32(1));
    EXPECT_EQ(agent_.SetNetworkState(2), 1);
    script(83, be32(4) + be32(5), be32(0xFFFFFFFF));
    EXPECT_EQ(agent_.DoMissFailJobs(4, 5), -1);  // the agent's own -1, passed on

    _VSMPPrintRequest print;
    std::string texts;
    // The fifteen texts are the letters a to o, all different, so a swapped or dropped text
    // changes the expected bytes.
    for (int i = 0; i < kPrintRequestTexts; ++i) {
        print.texts[i] = VString(std::string(1, static_cast<char>('a' + i)));
        texts += counted(std::string(1, static_cast<char>('a' + i)));
    }
    print.number = 3;
    // The reply holds two values before the result: 11 and 12 are read past, and the call returns
    // the final 1.
    script(38, texts + be32(3), be32(11) + be32(12) + be32(1));
    EXPECT_EQ(agent_.PrintRequest(&print), 1);

    _VSMPProcessInfo process;
    process.processId = 77;
    process.jobName = "JOB";
    process.operation = 2;
    process.state = 1;
    // One field is enough to make the start time differ from the empty end time, so exchanging the
    // two would be noticed.
    process.startTime.year = 2026;
    process.endTime = NULL_ISOTIME;
    process.additionalText = "more";
    script(14,
           be32(77) + counted("JOB") + be32(2) + be32(1) + time_bytes(process.startTime) +
               time_bytes(NULL_ISOTIME) + counted("more"),
           be32(1));
    EXPECT_EQ(agent_.RegisterProcess(&process), 1);
    checkArguments();
}

TEST_F(ProcessCalls, GetProcInfoCopiesTheCountAndAllTenEntries) {
    std::string entries;
    for (int i = 0; i < 3; ++i)
        entries += be32(100 + i) + counted("JOB" + std::to_string(i)) + be32(1) + be32(1) +
                   time_bytes(NULL_ISOTIME) + time_bytes(NULL_ISOTIME) + counted("");
    script(16, be32(1) + be32(2), be32(3) + entries + be32(4));
    _VSMPProcessList list;
    // Stale contents that the call must replace: the count goes from 10 to 3, and "old" must
    // vanish from entries 3 to 9 too, although the reply carries only three. That holds because
    // the whole list is copied from the reply, not just the entries in use.
    list.count = 10;
    for (auto& entry : list.entries) entry.jobName = "old";
    EXPECT_EQ(agent_.GetProcInfo(1, 2, &list), 4);
    EXPECT_EQ(list.count, 3u);
    EXPECT_STREQ(list.entries[2].jobName, "JOB2");
    EXPECT_EQ(list.entries[2].processId, 102u);
    for (int i = 3; i < 10; ++i) EXPECT_STREQ(list.entries[i].jobName, "") << i;
    checkArguments();

    // A failed call leaves the list alone.
    Faults faults;
    faults.closeOn = 16;
    sim_.setFaults(faults);
    qk::test::CapturedMessages messages;
    list.entries[0].jobName = "kept";
    EXPECT_EQ(agent_.GetProcInfo(1, 2, &list), -1);
    EXPECT_EQ(list.count, 3u);
    EXPECT_STREQ(list.entries[0].jobName, "kept");
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
}

TEST_F(ProcessCalls, CopiedOutputs) {
    script(18, be32(42),
           be32(5) + be32(2) + counted("Note this") + counted("OK") + be32(0) + be32(255) + be32(1));
    _VSMPOperRequest request;
    EXPECT_EQ(agent_.GetOperRequest(42, &request), 1);
    EXPECT_EQ(request.requestId, 5u);
    EXPECT_EQ(request.type, 2u);
    EXPECT_STREQ(request.prompt, "Note this");
    EXPECT_STREQ(request.options, "OK");
    EXPECT_EQ(request.answerSize, 255u);

    script(20, be32(42), counted("YES") + be32(1));
    VString answer;
    EXPECT_EQ(agent_.GetOperResult(42, answer), 1);
    EXPECT_STREQ(answer, "YES");

    // The progress fields are filled even when the result is a refusal.
    script(32, be32(8),
           counted("Writing") + be32(2) + be32(3) + be32(1) + be32(4) + be32(0) + counted("/data/f") +
               be32(6) + be32(0) + be32(7) + be32(8) + be32(0) + be32(0));
    VSMPProgressInfo progress;
    EXPECT_EQ(agent_.GetProgress(8, &progress), 0);
    EXPECT_STREQ(progress.text1, "Writing");
    EXPECT_EQ(progress.number2, 2u);
    // A big number travels low word first: the words 3 and 1 give low 3 and high 1, which is 1 *
    // 2^32 + 3 = 4294967299.
    EXPECT_EQ(progress.count3.GetHigh(), 1u);
    EXPECT_EQ(progress.count3.GetLow(), 3u);
    EXPECT_STREQ(progress.text5, "/data/f");
    EXPECT_EQ(progress.number7, 7u);
    EXPECT_EQ(progress.count8.GetLow(), 8u);

    // This call has no arguments, so the agent must see an empty byte string.
    script(82, "", be32(12) + be32(13) + be32(1));
    unsigned missed = 0, failed = 0;
    EXPECT_EQ(agent_.GetMissFailJobs(missed, failed), 1);
    EXPECT_EQ(missed, 12u);
    EXPECT_EQ(failed, 13u);
    checkArguments();
}

TEST_F(ProcessCalls, InPlaceOutputs) {
    script(36, be32(1), be32(2) + counted("lp0") + be32(0) + counted("lp1") + be32(1) + be32(1));
    _VSMPPrinterList printers;
    EXPECT_EQ(agent_.GetPrinterList(1, &printers), 1);
    EXPECT_EQ(printers.count, 2u);
    EXPECT_STREQ(printers.entries[1].name, "lp1");

    script(37, counted("lp1"),
           counted("a") + counted("b") + counted("c") + counted("d") + counted("e") + counted("f") + be32(9) +
               be32(1));
    _VSMPPrinterInfo2 printer;
    EXPECT_EQ(agent_.GetPrinterInfo("lp1", &printer), 1);
    EXPECT_STREQ(printer.text1, "a");
    EXPECT_EQ(printer.number, 9u);

    script(75, be32(3) + be32(4), be32(1) + counted("tape error") + be32(1));
    _VSMPProcessErrorList errors;
    EXPECT_EQ(agent_.GetProcessErrorList(3, 4, &errors), 1);
    EXPECT_EQ(errors.count, 1u);
    EXPECT_STREQ(errors.errors[0], "tape error");

    // A list that claims more than 10 entries fails the call and reads as empty.
    script(75, be32(3) + be32(4), be32(11) + be32(1));
    qk::test::CapturedMessages messages;
    EXPECT_EQ(agent_.GetProcessErrorList(3, 4, &errors), -1);
    // The same list held one entry from the call before, so the 0 shows that the refused count
    // also cleared the old one. This differs from GetProcInfo, whose failed call leaves the
    // caller's list as it was.
    EXPECT_EQ(errors.count, 0u);
    EXPECT_EQ(agent_.GetStatus(), RPC_CANTDECODERES);
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
    checkArguments();
}

}  // namespace
