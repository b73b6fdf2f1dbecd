// Tests of process registration: the records of a job's start and end, and the result while
// the agent service cannot be reached.
#include "mgmt/process_registration.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "job/batch_log.h"
#include "job/job_clock_fixture.h"

namespace {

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

}  // namespace
