// Tests of activity events in the shared job table: identity, slots and their expiry,
// look-ups, removal, parameters and the tickler.
#include "jobtable/activity_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobtable/activity_event_tickler.h"
#include "jobtable/job_table_test_support.h"
#include "jobtable/process_manager.h"
#include "tests/support/captured_messages.h"

namespace {

using namespace csl;
using qk::test::JobTableTest;
using qk::test::SegmentView;

using Events = std::vector<std::unique_ptr<ActivityEventEntry>>;

// Runs the operations through the manager and checks them in the raw slots, seen through a
// separate view of the same segment. Tests also write to these slots to make events look old
// without waiting.
class ActivityEventTest : public JobTableTest {
  protected:
    void SetUp() override {
        JobTableTest::SetUp();
        // The result is not used; the call is made for its effect on the table before the view
        // below is built.
        table();
        view_ = std::make_unique<SegmentView>(keyFile_);
    }
    void TearDown() override {
        // Released before the base class tears down, in the reverse order of SetUp.
        view_.reset();
        JobTableTest::TearDown();
    }

    // A reference into the shared segment: assigning to it changes what the manager reads next.
    ACTIVITY_EVENT_ENTRY& slot(int i) { return (*view_)->events[i]; }
    int used() {
        int count = 0;
        // The comparison adds 1 for each slot with a number other than 0.
        for (const ACTIVITY_EVENT_ENTRY& event : (*view_)->events) count += event.event != 0;
        return count;
    }
    // The second argument adds seconds to the whole days: (1, 10) is a day and ten seconds ago,
    // (0, 3600) an hour ago.
    static isotime daysAgo(std::uint32_t days, std::uint32_t extraSeconds = 0) {
        isotime time{};
        dat_lcltime(time);
        dat_subsecs(time, days * 86400 + extraSeconds);
        return time;
    }

    std::unique_ptr<SegmentView> view_;
};

TEST_F(ActivityEventTest, ANumberBelowOneHundredIsIdentifiedByItsValue) {
    isotime given = daysAgo(3);
    ASSERT_TRUE(table().setActivityEvent(5, "", "disk", &given));
    EXPECT_EQ(dat_compare(fromShared(slot(0).eventTime), given), 0);
    const isotime firstUpdate = fromShared(slot(0).lastUpdate);
    // Counted from five seconds ago, the update time lies ahead, although the event time given was
    // three days old.
    EXPECT_EQ(dat_seconds(daysAgo(0, 5), firstUpdate) > 0, true) << "refreshed now";
    ASSERT_TRUE(table().setActivityEvent(5, "", "disk", nullptr));
    EXPECT_EQ(used(), 1);
    // 1 means that the first time is the earlier, so the second post moved the event time forward.
    EXPECT_EQ(dat_compare(given, fromShared(slot(0).eventTime)), 1) << "time of the second post";

    ASSERT_TRUE(table().setActivityEvent(50, "a name", "v", nullptr));
    EXPECT_EQ(textOf(slot(1).eventName), "") << "no name below 100";
    ASSERT_TRUE(table().setActivityEvent(50, "another", "v", nullptr));
    ASSERT_TRUE(table().setActivityEvent(5, "", "", nullptr));
    EXPECT_EQ(used(), 3) << "50/v once; 5 with an empty value is another event";
}

TEST_F(ActivityEventTest, FromOneHundredTheNameIsPartOfTheIdentity) {
    ASSERT_TRUE(table().setActivityEvent(150, "backup", "a", nullptr));
    ASSERT_TRUE(table().setActivityEvent(150, "backup", "b", nullptr));
    ASSERT_TRUE(table().setActivityEvent(150, "backup", "a", nullptr));
    // The overload without a value. The four posts fill three slots, since the third repeats
    // 150/"backup"/"a".
    ASSERT_TRUE(table().setActivityEvent(150, "restore", nullptr));
    EXPECT_EQ(used(), 3);
    EXPECT_EQ(textOf(slot(0).eventName), "backup");
    EXPECT_EQ(textOf(slot(2).eventName), "restore");
    EXPECT_EQ(textOf(slot(2).eventValue), "");

    ASSERT_TRUE(table().setActivityEvent(100, "", "x", nullptr)) << "100 needs no name";
    bool refused = false;
    // Caught by hand to check the value thrown as well as its type; the count below shows that the
    // refused post took no slot.
    try {
        table().setActivityEvent(101, "", "x", nullptr);
    } catch (int code) {
        refused = code == -1;
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(used(), 4);
}

TEST_F(ActivityEventTest, AFullTableMakesRoomOnlyFromEventsIdleForADay) {
    // The values differ, so each post takes a slot of its own, in table order: slot i holds value
    // i. After 303 the table is full and the next post gives null.
    for (unsigned i = 0; i < 303; ++i)
        ASSERT_TRUE(table().setActivityEvent(1, "", std::to_string(i), nullptr));
    EXPECT_FALSE(table().setActivityEvent(2, "", "", nullptr));
    // Ten seconds beyond the one-day lifetime, so the next post to the full table expires this
    // slot and takes it over.
    slot(200).lastUpdate = toShared(daysAgo(1, 10));
    slot(100).lastUpdate = toShared(daysAgo(0, 3600));  // an hour: stays
    ASSERT_TRUE(table().setActivityEvent(2, "", "", nullptr));
    EXPECT_EQ(slot(200).event, 2u);
    EXPECT_EQ(textOf(slot(200).eventValue), "");
    EXPECT_EQ(slot(100).event, 1u);
}

TEST_F(ActivityEventTest, LookUpsRefreshWhatTheyFind) {
    table().setActivityEvent(7, "", "one", nullptr);
    table().setActivityEvent(7, "", "two", nullptr);
    table().setActivityEvent(120, "job", "one", nullptr);
    table().setActivityEvent(120, "job", "two", nullptr);
    for (int i = 0; i < 4; ++i) slot(i).lastUpdate = toShared(daysAgo(2));

    Events found;
    found.push_back(nullptr);  // emptied first
    EXPECT_EQ(table().findActivityEvents(found, 7, "", ""), 1) << "a number below 100 names one";
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(table().findActivityEvents(found, 7, "", "two"), 1);
    EXPECT_EQ(table().findActivityEvents(found, 120, "", ""), 2) << "no name: all of them";
    EXPECT_EQ(table().findActivityEvents(found, 120, "job", ""), 1);
    // Finds 7/"one" and 120/"one"; number 0 does not name a single event, so the search does not
    // stop at the first.
    EXPECT_EQ(table().findActivityEvents(found, 0, "", "one"), 2);
    EXPECT_EQ(table().findActivityEvents(found, 0, "", "three"), 0);
    EXPECT_TRUE(found.empty());

    // Aged again, so that surviving the expiry below can only come from the look-up between them.
    for (int i = 0; i < 4; ++i) slot(i).lastUpdate = toShared(daysAgo(2));
    EXPECT_EQ(table().findActivityEvents(found, 0, "", ""), 4);
    table().expireActivityEvents();
    EXPECT_EQ(used(), 4) << "every one was refreshed by the look-up";
    // The limit is worked out after this time is written, so the slot is at the limit or just past
    // it.
    slot(1).lastUpdate = toShared(daysAgo(1));
    table().expireActivityEvents();
    EXPECT_EQ(used(), 3) << "exactly a day counts as expired";
}

TEST_F(ActivityEventTest, RemovalTakesEverythingThatMatches) {
    table().setActivityEvent(7, "", "one", nullptr);
    table().setActivityEvent(7, "", "two", nullptr);
    table().setActivityEvent(120, "job", "one", nullptr);
    table().setActivityEvent(130, "job", "one", nullptr);
    // The name alone selects 120 and 130; the two events numbered 7 were stored without a name and
    // stay.
    table().removeActivityEvents(0, "job", "");
    EXPECT_EQ(used(), 2);
    table().removeActivityEvents(7, "", "two");
    EXPECT_EQ(used(), 1);
    table().removeActivityEvents(0, "", "");
    EXPECT_EQ(used(), 0);
    // Slot 2 held 120/"job"/"one" until the removal by name. The expected count is tied to the
    // record's size and must change with it.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&slot(2));
    EXPECT_EQ(std::count(bytes, bytes + sizeof(ACTIVITY_EVENT_ENTRY), 0), 1252) << "cleared";
}

TEST_F(ActivityEventTest, ParametersTakeTheFirstPairWithTheKeyOrFree) {
    auto event = table().setActivityEvent(9, "", "", nullptr);
    ASSERT_TRUE(event);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(event->setParameter("k" + std::to_string(i), "v" + std::to_string(i)));
    ASSERT_TRUE(event->deleteParameter("k1"));
    // Pair 1 was freed by the deletion and comes before pair 3, which still holds k3, so the scan
    // stops at pair 1. The look-up below also starts at the front and finds the new value.
    ASSERT_TRUE(event->setParameter("k3", "again"));
    EXPECT_EQ(textOf(slot(0).params[1].key), "k3") << "the freed earlier pair";
    std::string value;
    ASSERT_TRUE(event->getParameter("k3", value));
    EXPECT_EQ(value, "again");
    EXPECT_EQ(textOf(slot(0).params[3].value), "v3") << "the later pair is left alone";
    ASSERT_TRUE(event->setParameter("k0", "replaced"));
    EXPECT_EQ(textOf(slot(0).params[0].value), "replaced");

    qk::test::CapturedMessages messages;
    // The pairs now hold k0, k3, k2, k3 and k4: none is free and none has k5.
    EXPECT_FALSE(event->setParameter("k5", "no room"));
    EXPECT_FALSE(event->getParameter("absent", value));
    EXPECT_FALSE(event->deleteParameter("absent"));
    EXPECT_EQ(messages.count(4495, "UTIL", 'E', "setParameter"), 1u);
    EXPECT_EQ(messages.count(4495, "UTIL", 'E', "getParameter"), 1u);
    EXPECT_EQ(messages.count(4495, "UTIL", 'E', "deleteParameter"), 1u);

    // Comes after the message counts, because the failed look-up that follows logs getParameter
    // once more.
    event->clearParameters();
    EXPECT_FALSE(event->getParameter("k0", value));
    const std::string longKey(70, 'k');
    ASSERT_TRUE(event->setParameter(longKey, std::string(200, 'v')));
    EXPECT_EQ(textOf(slot(0).params[0].key), std::string(63, 'k'));
    EXPECT_EQ(textOf(slot(0).params[0].value).size(), 127u);
    // The stored key was cut to 63 characters and the look-up compares the key in full, so the
    // 70-character key misses and its first 63 characters match.
    EXPECT_FALSE(event->getParameter(longKey, value));
    EXPECT_TRUE(event->getParameter(std::string(63, 'k'), value));
}

TEST_F(ActivityEventTest, ATicklerPostsWhenWorkBeginsAndAgainWhenItEnds) {
    const isotime past = daysAgo(1);
    {
        ActivityEventTickler once(33);
        EXPECT_EQ(slot(0).event, 33u);
        ActivityEventTickler twice(140, "work", "item", true);
        EXPECT_EQ(textOf(slot(1).eventName), "work");
        // Both event times are put back a day while the ticklers live, so a post at the end of the
        // block shows as a later time.
        slot(1).eventTime = toShared(past);
        slot(0).eventTime = toShared(past);
    }
    EXPECT_EQ(dat_compare(past, fromShared(slot(1).eventTime)), 1) << "posted again at the end";
    EXPECT_EQ(dat_compare(past, fromShared(slot(0).eventTime)), 0) << "posted at the start only";
    // The post at the end has the same number, name and value, so it reuses its slot.
    EXPECT_EQ(used(), 2);
}

}  // namespace
