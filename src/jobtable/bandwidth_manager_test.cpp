// Tests of bandwidth throttling against a real job table, with the clock and the sleeps of
// the throttle replaced so that no test waits: the shares and their messages, the sleeps
// and their rounding, the daily window and the settings.
#include "jobtable/bandwidth_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "jobtable/job_table_test_support.h"
#include "jobtable/process_manager.h"
#include "tests/support/captured_messages.h"

namespace {

using namespace csl;
using qk::test::JobTableTest;

constexpr std::int64_t kSecond = 1000000;

// A clock that stands still until told, and sleeps that only advance it.
class FakeClock : public BandwidthManager::Clock {
  public:
    std::int64_t ticks() override { return now; }
    isotime localTime() override { return local; }
    void sleep(unsigned seconds) override {
        sleeps.push_back(seconds);
        now += seconds * kSecond;
    }

    std::int64_t now = 5 * kSecond;
    isotime local{};
    std::vector<unsigned> sleeps;
};

isotime at(int year, int month, int day, int hour, int minute) {
    isotime time{};
    time.flags = 1;
    time.year = static_cast<std::int16_t>(year);
    time.month = static_cast<std::uint8_t>(month);
    time.day = static_cast<std::uint8_t>(day);
    time.hour = static_cast<std::uint8_t>(hour);
    time.minute = static_cast<std::uint8_t>(minute);
    return time;
}

constexpr std::uint32_t kEveryDay = 0x7F;

class BandwidthTest : public JobTableTest {
  protected:
    void SetUp() override {
        JobTableTest::SetUp();
        clock_.local = at(2024, 3, 12, 12, 0);  // a Tuesday
    }

    // Settings whose window opened an hour before the clock's time and lasts eight hours.
    BandwidthSettings openWindow(std::uint64_t rate, std::uint32_t dow = kEveryDay) {
        BandwidthSettings settings;
        isotime start = clock_.local;
        dat_subsecs(start, 3600);
        settings.enable(rate, start, 8 * 3600, dow);
        return settings;
    }

    // Registers `count` active jobs of this process.
    void activeJobs(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const auto tid = static_cast<unsigned>(100 + jobs_.size());
            jobs_.push_back(job(tid, JOB_STATE_ACTIVE));
        }
    }

    // A throttle that has made its first call, with a share of `rate` for one job.
    std::unique_ptr<BandwidthManager> running(std::uint64_t rate) {
        if (jobs_.empty()) activeJobs(1);
        auto manager = std::make_unique<BandwidthManager>(openWindow(rate), table(), clock_);
        manager->process(1);
        return manager;
    }

    FakeClock clock_;
    std::vector<std::unique_ptr<ProcessEntry>> jobs_;
};

TEST(BandwidthSettings, ARateOfZeroDisablesAndKeepsTheWindow) {
    BandwidthSettings settings;
    EXPECT_TRUE(settings.disabled);
    const isotime start = at(2024, 1, 1, 22, 0);
    settings.enable(1000, start, 600, 3);
    EXPECT_FALSE(settings.disabled);
    EXPECT_EQ(settings.usage, 1000u);
    EXPECT_EQ(settings.duration, 600u);
    EXPECT_EQ(settings.dow, 3u);
    settings.enable(0, at(2030, 1, 1, 0, 0), 1, 1);
    EXPECT_TRUE(settings.disabled);
    EXPECT_EQ(settings.usage, 1000u);
    EXPECT_EQ(dat_compare(settings.start, start), 0);
    EXPECT_EQ(settings.duration, 600u);
    BandwidthSettings copy;
    copy = settings;
    EXPECT_TRUE(copy.disabled);
    EXPECT_EQ(copy.dow, 3u);
}

TEST_F(BandwidthTest, TheRateIsSharedByTheActiveJobsAndEachChangeIsAnnounced) {
    qk::test::CapturedMessages messages;
    activeJobs(2);
    BandwidthManager manager(openWindow(1280000), table(), clock_);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 640000u);
    manager.process(1000);
    EXPECT_EQ(messages.count(4618, "SSET", 'I', "5000"), 1u);
    manager.process(1000);
    EXPECT_EQ(messages.texts.size(), 1u) << "the same share is not announced again";
    activeJobs(1);
    manager.process(1000);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 426666u);
    EXPECT_EQ(messages.count(4618, "SSET", 'I', "3333"), 1u);
    jobs_.clear();
    for (unsigned i = 0; i < 3; ++i) table().removeProcessEntry(static_cast<unsigned>(getpid()), 100 + i);
    manager.process(1000);
    EXPECT_EQ(messages.count(4616, "SSET", 'I'), 1u) << "no job: unlimited now";
    EXPECT_EQ(messages.texts.size(), 3u);
    EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(BandwidthTest, AnOversizedBlockAddsItsTransferTime) {
    auto manager = running(100000);
    clock_.now += 200000;
    manager->process(250000);  // 2,500,000 for the block, 800,000 for the second
    EXPECT_EQ(clock_.sleeps, std::vector<unsigned>{3});
}

TEST_F(BandwidthTest, TheWaitOwedIsRoundedAndCutToThirtySeconds) {
    struct Case {
        unsigned block;  // with a share of 1,000,000 a second after the last check
        std::vector<unsigned> sleeps;
    };
    const std::vector<Case> cases = {
        {999998, {}},  // with the first call's byte, still below the share: no check
        {1000000, {}},
        {2500000, {2}},
        {2500001, {3}},
        {45000000, {30}},
    };
    for (const Case& c : cases) {
        clock_.sleeps.clear();
        auto manager = running(1000000);
        clock_.now += kSecond;
        manager->process(c.block);
        EXPECT_EQ(clock_.sleeps, c.sleeps) << c.block;
        // Whatever the wait was, it was paid in full or dropped.
        clock_.sleeps.clear();
        clock_.now += kSecond;
        manager->process(1000000);
        EXPECT_TRUE(clock_.sleeps.empty()) << c.block;
    }
}

TEST_F(BandwidthTest, AJobAheadOfItsShareSleepsAndAJobBehindItDoesNot) {
    auto manager = running(1000000);
    // A second's share in 0.4 seconds: 0.6 seconds owed, not yet a whole one.
    clock_.now += 400000;
    manager->process(1000000);
    EXPECT_TRUE(clock_.sleeps.empty());
    // The next share takes 1.5 seconds: the half second lost is taken off what is owed.
    clock_.now += 1500000;
    manager->process(1000000);
    EXPECT_TRUE(clock_.sleeps.empty());
    // 0.1 owed so far; a share in 0.1 seconds brings it to a whole second.
    clock_.now += 100000;
    manager->process(1000000);
    EXPECT_EQ(clock_.sleeps, std::vector<unsigned>{1});
    // A transfer slower than its share never sleeps.
    clock_.sleeps.clear();
    for (int i = 0; i < 5; ++i) {
        clock_.now += 2 * kSecond;
        manager->process(1000000);
    }
    EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(BandwidthTest, TheWindowOpensClosesAndMovesOnToTheNextDay) {
    activeJobs(1);
    BandwidthSettings settings;
    settings.enable(64000, at(2024, 3, 11, 22, 0), 28800, kEveryDay);
    BandwidthManager manager(settings, table(), clock_);
    struct Step {
        isotime now;
        std::uint64_t share;
    };
    const std::vector<Step> steps = {
        {at(2024, 3, 11, 21, 59), 0},
        {at(2024, 3, 11, 22, 1), 64000},
        {at(2024, 3, 12, 5, 59), 64000},
        {at(2024, 3, 12, 6, 1), 0},  // closes; the start moves to 22:00 on the 12th
        {at(2024, 3, 12, 21, 59), 0},
        {at(2024, 3, 12, 22, 0), 0},  // not yet later than the start
        {at(2024, 3, 12, 22, 1), 64000},
    };
    for (const Step& step : steps) {
        clock_.local = step.now;
        EXPECT_EQ(manager.calculateUsageForEachJob(), step.share)
            << int{step.now.day} << " " << int{step.now.hour} << ":" << int{step.now.minute};
    }
}

// A window that saw no block while it was open, for a day or longer, opens again in the
// window of the day the next block comes on.
TEST_F(BandwidthTest, AWindowMissedForDaysOpensInTheCurrentDaysWindow) {
    activeJobs(1);
    const std::uint32_t monday = 1u << 1;
    struct Case {
        const char* what;
        std::uint32_t dow;
        std::vector<isotime> calls;  // the last call's share is checked
        std::uint64_t share;
    };
    // The window opens on Monday 11 March 2024 at 22:00 for eight hours.
    const std::vector<Case> cases = {
        {"first block two days late, in that day's window", kEveryDay,
         {at(2024, 3, 13, 22, 1)}, 64000},
        {"a block outside first, then one in the window", kEveryDay,
         {at(2024, 3, 13, 12, 0), at(2024, 3, 13, 22, 1)}, 64000},
        {"after midnight, in the window that began the evening before", kEveryDay,
         {at(2024, 3, 14, 3, 0)}, 64000},
        {"a week late, on an allowed day", monday, {at(2024, 3, 18, 23, 0)}, 64000},
        {"a day late, on a day not allowed", monday, {at(2024, 3, 12, 23, 0)}, 0},
        {"a day late, after the current day's window", kEveryDay, {at(2024, 3, 13, 6, 1)}, 0},
    };
    for (const Case& c : cases) {
        BandwidthSettings settings;
        settings.enable(64000, at(2024, 3, 11, 22, 0), 28800, c.dow);
        BandwidthManager manager(settings, table(), clock_);
        std::uint64_t share = 1;
        for (const isotime& now : c.calls) {
            clock_.local = now;
            share = manager.calculateUsageForEachJob();
        }
        EXPECT_EQ(share, c.share) << c.what;
    }

    // Once open, the window closes and moves on as before.
    BandwidthSettings settings;
    settings.enable(64000, at(2024, 3, 11, 22, 0), 28800, kEveryDay);
    BandwidthManager manager(settings, table(), clock_);
    clock_.local = at(2024, 3, 15, 23, 0);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 64000u);
    clock_.local = at(2024, 3, 16, 6, 1);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 0u);
    clock_.local = at(2024, 3, 16, 21, 59);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 0u);
    clock_.local = at(2024, 3, 16, 22, 1);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 64000u);
}

TEST_F(BandwidthTest, TheWindowSkipsDaysThatAreNotAllowed) {
    activeJobs(1);
    const std::uint32_t tuesday = 1u << 2;
    const std::uint32_t thursday = 1u << 4;
    BandwidthSettings settings;
    settings.enable(64000, at(2024, 3, 12, 22, 0), 3600, tuesday | thursday);
    BandwidthManager manager(settings, table(), clock_);
    clock_.local = at(2024, 3, 12, 22, 30);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 64000u);
    clock_.local = at(2024, 3, 12, 23, 30);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 0u);
    clock_.local = at(2024, 3, 13, 22, 30);  // Wednesday
    EXPECT_EQ(manager.calculateUsageForEachJob(), 0u);
    clock_.local = at(2024, 3, 14, 22, 30);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 64000u);

    // A mask without the day of today keeps the window shut all day.
    clock_.local = at(2024, 3, 12, 12, 0);
    BandwidthManager closed(openWindow(64000, kEveryDay & ~tuesday), table(), clock_);
    EXPECT_EQ(closed.calculateUsageForEachJob(), 0u);
}

TEST_F(BandwidthTest, WithoutActiveJobsTheShareIsUnlimited) {
    qk::test::CapturedMessages messages;
    BandwidthManager manager(openWindow(64000), table(), clock_);
    manager.process(100000000);
    EXPECT_EQ(messages.count(4615, "SSET", 'I'), 1u);
    EXPECT_EQ(manager.calculateUsageForEachJob(), 0u);
    EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(BandwidthTest, DisabledSettingsAnnounceOnceAndNeverSleep) {
    qk::test::CapturedMessages messages;
    activeJobs(1);
    BandwidthManager manager(BandwidthSettings(), table(), clock_);
    for (int i = 0; i < 3; ++i) manager.process(100000000);
    EXPECT_EQ(messages.count(4615, "SSET", 'I'), 1u);
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(clock_.sleeps.empty());
}

TEST_F(BandwidthTest, AManagerAttachesToTheProcessWideTable) {
    ASSERT_FALSE(table_->isInitialized());
    BandwidthManager manager{BandwidthSettings()};
    EXPECT_TRUE(table_->isInitialized());
    noteKeys();
}

}  // namespace
