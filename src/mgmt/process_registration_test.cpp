// Tests of process registration: the records of a job's start and end, and the result while
// the agent service cannot be reached.
#include "mgmt/process_registration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "job/batch_log.h"
#include "job/job_clock_fixture.h"
#include "mgmt/operator_request_client.h"
#include "net/net_test_support.h"
#include "mgmt/mgmt_test_support.h"
#include "tests/support/agent_sim/agent_sim.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

bool same_time(const isotime& a, const isotime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

TEST(ProcessRegistrationTest, StartAndEndRecords) {
    isotime start{};
    {
        qk::test::FixedJobClock clock{"UTC", 1704880800LL * 1000000};  // 10 January 2024 10:00
        const _VSMPProcessInfo record = mgmt_process_record(7, "MYTASK", false);
        EXPECT_EQ(record.processId, static_cast<std::uint32_t>(::getpid()));
        EXPECT_STREQ(static_cast<const char*>(record.jobName), "MYTASK");
        EXPECT_EQ(record.operation, 7u);
        EXPECT_EQ(record.state, 1u);
        EXPECT_EQ(record.startTime.year, 2024);
        EXPECT_EQ(record.startTime.hour, 10);
        EXPECT_TRUE(same_time(record.startTime, startTime));
        EXPECT_TRUE(same_time(record.endTime, NULL_ISOTIME));
        start = record.startTime;
    }
    qk::test::FixedJobClock later{"UTC", (1704880800LL + 3600) * 1000000};
    const _VSMPProcessInfo record = mgmt_process_record(7, "MYTASK", true);
    EXPECT_EQ(record.state, 0u);
    EXPECT_TRUE(same_time(record.startTime, start));
    EXPECT_EQ(record.endTime.hour, 11);
}

TEST(ProcessRegistrationTest, AnUnreachableAgentGivesFalse) {
    qk::test::FixedJobClock clock{"UTC", 1704880800LL * 1000000};
    EXPECT_FALSE(RegisterProcess(1, "MYTASK", false));
    EXPECT_EQ(startTime.year, 2024);  // the start is recorded all the same
}

// The batch utility's registration reaches the agent: connect, procedure 14 with this
// process's record, disconnect.
TEST(ProcessRegistrationTest, TheRecordReachesTheAgent) {
    qk::test::agent::AgentSim sim(4201);
    const VSMPConnectInfo info = qk::mgmt::test::agent_settings(sim.port());
    mgmt_set_agent_connect_info(&info);
    qk::test::FixedJobClock clock{"UTC", 1704880800LL * 1000000};
    EXPECT_TRUE(RegisterProcess(7, "MYTASK", false));
    mgmt_set_agent_connect_info(nullptr);
    ASSERT_TRUE(sim.waitForCall(2, std::chrono::seconds(30)));
    EXPECT_EQ(sim.procedures(), (std::vector<std::uint32_t>{1, 76, 14, 2}));
    std::string args;
    for (const auto& call : sim.calls())
        if (call.procedure == 14) args = call.arguments;
    // 10 January 2024 10:00 UTC, as the wire writes a date-time: zone word (0: a time
    // without a zone), year, eight bytes, last word.
    const std::string start = be32(0) + be32(2024) +
                              std::string("\x01\x0a\x0a\x00\x00\x00\x00\x00", 8) + be32(0);
    const std::string none(20, '\0');
    EXPECT_EQ(hex(args), hex(be32(static_cast<std::uint32_t>(::getpid())) + counted("MYTASK") + be32(7) +
                             be32(1) + start + none + counted("")));
}

}  // namespace
