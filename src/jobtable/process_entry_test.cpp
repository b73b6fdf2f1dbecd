// Tests of the process entries of the shared job table: registration and job information,
// the active-job counter, look-ups, the expiry pass, reclaiming, the liveness test and the
// process-local error texts.
#include "jobtable/process_entry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jobtable/job_table_test_support.h"
#include "jobtable/process_manager.h"
#include "tests/support/captured_messages.h"

namespace {

using namespace csl;
using qk::test::gonePid;
using qk::test::jobInfo;
using qk::test::JobTableTest;
using qk::test::SegmentView;

// The running test process stands in for a live job, since its pid passes the signal 0 test for as
// long as the test runs; gonePid() supplies the opposite case.
unsigned self() { return static_cast<unsigned>(getpid()); }

isotime hoursFromNow(int hours) {
    isotime time{};
    dat_lcltime(time);
    // The second count is unsigned, so the sign has to choose the call: -3 becomes 10800 seconds
    // subtracted, 2 becomes 7200 added. Passing a negative count straight on would wrap to a huge
    // number.
    if (hours >= 0)
        dat_addsecs(time, static_cast<std::uint32_t>(hours) * 3600);
    else
        dat_subsecs(time, static_cast<std::uint32_t>(-hours) * 3600);
    return time;
}

// Occupies an entry directly, as a process that has ended would have left it.
PROCESS_ENTRY& plant(PROCESS_TABLE& table, int slot, unsigned pid, std::uint32_t state,
                     const isotime& end = NULL_ISOTIME, const isotime& expiry = NULL_ISOTIME) {
    // Writes straight into the mapping, without the table lock and without touching
    // processCounter, so a test that plants a counted operation must adjust the counter itself.
    PROCESS_ENTRY& entry = table.entries[slot];
    // Clearing first resets the fields not assigned below, so nothing of an entry planted earlier
    // in the same slot survives.
    clearProcessEntry(entry);
    entry.procPID = pid;
    // Using the slot as thread id keeps the pid and thread pairs distinct, so a table filled with
    // entries of one pid holds no duplicates.
    entry.tpid = static_cast<std::uint32_t>(slot);
    entry.operation = 2;  // counts in nothing
    entry.jobState = state;
    entry.endTime = toShared(end);
    entry.expiryTime = toShared(expiry);
    entry.infoWord3 = slot;  // tells entries apart through any mapping of the segment
    return entry;
}

TEST_F(JobTableTest, JobInformationGoesInAndComesBackFieldByField) {
    auto entry = table().addProcess(self(), 1, 42);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->pid(), self());
    EXPECT_EQ(entry->tid(), 42u);
    MEM_PROCESS_INFO info = jobInfo(JOB_STATE_ACTIVE, 3);
    putText(info.jobName, "Weekly Full");
    putText(info.infoText3, "text three");
    info.infoWord4 = -4;
    dat_lcltime(info.startTime);
    ASSERT_TRUE(entry->set(info));

    // The entry is read through a view of the segment as well as through get, which shows that set
    // wrote to the shared table and not to a copy inside the accessor.
    const SegmentView view(keyFile_);
    const PROCESS_ENTRY& shared = view->entries[299];  // the highest free slot
    EXPECT_EQ(shared.procPID, self());
    EXPECT_EQ(shared.tpid, 42u);
    EXPECT_EQ(textOf(shared.jobName), "Weekly Full");
    EXPECT_EQ(shared.operation, 3u);
    EXPECT_EQ(shared.infoWord4, -4);
    EXPECT_EQ(dat_compare(fromShared(shared.startTime), info.startTime), 0);

    MEM_PROCESS_INFO back{};
    ASSERT_TRUE(entry->get(back));
    EXPECT_EQ(textOf(back.infoText3), "text three");
    EXPECT_EQ(back.jobState, JOB_STATE_ACTIVE);
    EXPECT_EQ(back.infoWord1, 0) << "as the set record had it";
}

TEST_F(JobTableTest, TheCounterFollowsMovesIntoAndOutOfTheActiveState) {
    struct Case {
        std::vector<std::uint32_t> states;  // set one after the other
        std::uint32_t operation;
        int counter;
    };
    // Only the move into or out of "bit 0 set, bit 1 clear" may count. In {1, 3, 0} the step to 3
    // already takes the job out, so the step to 0 must not subtract again; 17 is 16 + 1 and
    // therefore still active, while 16 alone is not.
    const std::vector<Case> cases = {
        {{1}, 1, 1},
        {{1, 3}, 1, 0},        // active, then pending: out
        {{1, 3, 1}, 1, 1},     // pending, then active again: in
        {{1, 3, 0}, 1, 0},     // never below what is active
        {{3, 0}, 1, 0},        // pending alone is not active
        {{1, 0, 1, 0}, 0, 0},  // operation 0 counts
        {{1}, 3, 1},           // so does 3
        {{1}, 2, 0},           // 2 does not
        {{0, 16, 1}, 1, 1},
        {{1, 17}, 1, 1},       // bit 0 without bit 1 is active
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto entry = table().addProcess(self(), cases[i].operation, static_cast<unsigned>(i));
        ASSERT_TRUE(entry);
        for (std::uint32_t state : cases[i].states) {
            MEM_PROCESS_INFO info = jobInfo(state, cases[i].operation);
            ASSERT_TRUE(entry->set(info));
        }
        EXPECT_EQ(table().getProcessesCounter(), cases[i].counter) << "case " << i;
        // Removing the entry brings the counter back to 0, which the next case relies on as its
        // starting value.
        ASSERT_TRUE(table().removeProcessEntry(self(), static_cast<unsigned>(i)));
        EXPECT_EQ(table().getProcessesCounter(), 0) << "freeing takes an active job out, case " << i;
    }
}

TEST_F(JobTableTest, LaunchOverAnActiveEntryChangesNothing) {
    auto entry = job(1, JOB_STATE_ACTIVE);
    MEM_PROCESS_INFO launch = jobInfo(JOB_STATE_LAUNCH);
    putText(launch.jobName, "ignored");
    // The ignored launch still returns true, so the caller cannot tell from the result that
    // nothing was written; the state, name and counter read back below show it.
    ASSERT_TRUE(entry->set(launch));
    MEM_PROCESS_INFO back{};
    ASSERT_TRUE(entry->get(back));
    EXPECT_EQ(back.jobState, JOB_STATE_ACTIVE);
    EXPECT_EQ(textOf(back.jobName), "");
    EXPECT_EQ(table().getProcessesCounter(), 1);
    // Over any other state launch is written.
    MEM_PROCESS_INFO pending = jobInfo(JOB_STATE_ACTIVE | JOB_STATE_PENDING);
    // State 3 has the active bit set too, yet launch replaces it: only a state of exactly 1 holds
    // a launch off.
    ASSERT_TRUE(entry->set(pending));
    ASSERT_TRUE(entry->set(launch));
    ASSERT_TRUE(entry->get(back));
    EXPECT_EQ(back.jobState, JOB_STATE_LAUNCH);
    EXPECT_EQ(textOf(back.jobName), "ignored");
}

TEST_F(JobTableTest, RegisteringAgainReusesAndClearsTheJobsEntry) {
    auto first = job(5, JOB_STATE_ACTIVE);
    table().addProcessError(self(), "old error");
    // The same pid and thread id lead back to slot 299. Slot 298 staying free shows that no second
    // entry was taken, and the counter drops to 0 because the cleared entry had been active.
    auto again = table().addProcess(self(), 1, 5);
    ASSERT_TRUE(again);
    const SegmentView view(keyFile_);
    EXPECT_EQ(view->entries[299].procPID, self());
    EXPECT_EQ(view->entries[299].jobState, 0u);
    EXPECT_EQ(view->entries[298].procPID, UNKNOWN_PID);
    EXPECT_EQ(table().getProcessesCounter(), 0);
    // The list starts with a text in it, so an empty result proves that the call replaces the
    // contents instead of appending to them.
    std::vector<std::string> errors{"stale"};
    EXPECT_TRUE(table().getProcessErrorList(self(), &errors));
    EXPECT_TRUE(errors.empty()) << "the texts go with the cleared entry";
}

TEST_F(JobTableTest, TheLatestJobOfANameIsFoundWithoutRegardToCase) {
    auto named = [&](unsigned tid, const char* name, const isotime& start) {
        auto entry = table().addProcess(self(), 1, tid);
        MEM_PROCESS_INFO info = jobInfo(JOB_STATE_INACTIVE);
        putText(info.jobName, name);
        info.startTime = start;
        ASSERT_TRUE(entry->set(info));
    };
    // The latest start belongs to the middle registration, thread 1, so neither the first nor the
    // last slot visited would give the right answer by accident.
    named(0, "Nightly", hoursFromNow(-3));
    named(1, "NIGHTLY", hoursFromNow(-1));
    named(2, "nightly", hoursFromNow(-2));
    named(3, "Other", hoursFromNow(0));

    auto latest = table().findLatestProcessJob("nIgHtLy", nullptr);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->tid(), 1u);
    isotime since = hoursFromNow(-2);
    // The extra minute puts the limit safely before the start of thread 2, about two hours ago.
    // Threads 1 and 2 then both qualify, thread 0 at three hours does not, and the later start
    // still wins.
    dat_subsecs(since, 60);
    latest = table().findLatestProcessJob("nightly", &since);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->tid(), 1u);
    isotime future = hoursFromNow(1);
    // No start lies at or after a limit one hour ahead, so the accessor comes back null. An empty
    // name and a mere prefix of a name find nothing either.
    EXPECT_FALSE(table().findLatestProcessJob("nightly", &future));
    EXPECT_FALSE(table().findLatestProcessJob("", nullptr));
    EXPECT_FALSE(table().findLatestProcessJob("Nightl", nullptr));

    // Equal starts: the later slot (lower tid here: slots are taken from the top).
    const isotime same = hoursFromNow(2);
    named(10, "Tie", same);
    named(11, "Tie", same);
    // Threads 0 to 3 hold slots 299 to 296, so thread 10 sits in 295 and thread 11 in 294; on
    // equal starts slot 295 wins.
    latest = table().findLatestProcessJob("tie", nullptr);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->tid(), 10u);
}

TEST_F(JobTableTest, AFullTableOfLiveOrRecentJobsRefusesANewOne) {
    qk::test::CapturedMessages messages;
    {
        // The comma expression calls table() first, so that the segment exists before the view
        // attaches to it by the key file.
        SegmentView view((table(), keyFile_));
        const isotime recent = hoursFromNow(0);
        const unsigned gone = gonePid();
        for (int slot = 0; slot < 300; ++slot) {
            // Live jobs, and jobs of ended processes that ended less than an hour ago.
            plant(*view, slot, slot % 2 == 0 ? self() : gone, JOB_STATE_INACTIVE, recent);
            // Thread ids 1000 to 1299 leave thread 1 unused, so addProcess finds no entry of the
            // same job to reuse and has to look for a free slot.
            view->entries[slot].tpid = static_cast<std::uint32_t>(1000 + slot);
        }
    }
    // Neither kind of entry can be freed: the even slots belong to a live process, and the hour
    // after the end of the jobs in the odd slots is not over.
    EXPECT_FALSE(table().addProcess(self(), 1, 1));
    EXPECT_EQ(messages.count(5136, "UTIL", 'E'), 1u);
}

TEST_F(JobTableTest, AFullTableFreesEntriesOfGoneJobsWhoseTimeHasPassed) {
    SegmentView view((table(), keyFile_));
    const unsigned gone = gonePid();
    for (int slot = 0; slot < 300; ++slot) plant(*view, slot, self(), JOB_STATE_ACTIVE);
    // Slot 17 passes by its end time, three hours ago plus the one hour of grace, while slot 40
    // has no end time and passes by its expiry time alone.
    plant(*view, 17, gone, JOB_STATE_INACTIVE, hoursFromNow(-3));
    plant(*view, 40, gone, JOB_STATE_ACTIVE, NULL_ISOTIME, hoursFromNow(-1));
    plant(*view, 41, gone, JOB_STATE_INACTIVE, hoursFromNow(0));  // ended just now: stays
    auto entry = table().addProcess(self(), 1, 7777);
    ASSERT_TRUE(entry);
    EXPECT_EQ(view->entries[40].procPID, self()) << "the free entry with the highest index";
    EXPECT_EQ(view->entries[40].tpid, 7777u);
    // Slot 17 is free although only one slot was needed: the pass clears the expired entries it
    // meets and does not stop at the first.
    EXPECT_EQ(view->entries[17].procPID, UNKNOWN_PID);
    EXPECT_EQ(view->entries[41].procPID, gone);
    EXPECT_FALSE(isNull(view->entries[41].expiryTime)) << "its expiry time is now set";
}

TEST_F(JobTableTest, TheExpiryPassFollowsEndAndExpiryTimes) {
    SegmentView view((table(), keyFile_));
    const unsigned gone = gonePid();
    const isotime tenMinutesAgo = [] {
        isotime t{};
        dat_lcltime(t);
        dat_subsecs(t, 600);
        return t;
    }();
    plant(*view, 0, gone, JOB_STATE_INACTIVE, tenMinutesAgo);       // ended, not an hour yet
    plant(*view, 1, gone, JOB_STATE_INACTIVE, hoursFromNow(-2));    // ended over an hour ago
    plant(*view, 2, gone, JOB_STATE_LAUNCH);                        // never tested
    plant(*view, 3, gone, JOB_STATE_ACTIVE, tenMinutesAgo);         // gone with an end time
    plant(*view, 4, self(), JOB_STATE_INACTIVE, hoursFromNow(-2));  // alive: stays
    PROCESS_ENTRY& vanished = plant(*view, 5, gone, JOB_STATE_ACTIVE);  // no end time
    vanished.operation = 1;
    // The counter is set by hand because plant leaves it alone. Without this, taking the vanished
    // job out of the active state would bring it to -1 instead of 0.
    view->header.processCounter = 1;  // as its own set had counted it

    PEList list;
    ASSERT_TRUE(table().getProcessList(&list, true));
    isotime expected = tenMinutesAgo;
    dat_addsecs(expected, 3600);
    EXPECT_EQ(view->entries[0].procPID, gone);
    // An ended job gets its end time plus 3600 seconds as expiry, here 50 minutes ahead, and keeps
    // its entry until then.
    EXPECT_EQ(dat_compare(fromShared(view->entries[0].expiryTime), expected), 0);
    EXPECT_EQ(view->entries[1].procPID, UNKNOWN_PID);
    EXPECT_EQ(view->entries[2].procPID, gone);
    EXPECT_TRUE(isNull(view->entries[2].expiryTime));
    // Slot 3 ended as recently as slot 0 but is cleared at once: its state was still active when
    // its process was found gone, and it already had an end time.
    EXPECT_EQ(view->entries[3].procPID, UNKNOWN_PID);
    EXPECT_EQ(view->entries[4].procPID, self());
    EXPECT_EQ(vanished.procPID, gone) << "not cleared at once";
    EXPECT_EQ(vanished.jobState, JOB_STATE_INACTIVE);
    // Without an end time the hour runs from the pass itself. The lower bound of 3590 allows up to
    // ten seconds between the pass and this reading of the clock.
    const std::uint32_t ahead = dat_seconds(hoursFromNow(0), fromShared(vanished.expiryTime));
    EXPECT_GE(ahead, 3590u);
    EXPECT_LE(ahead, 3600u);
    EXPECT_EQ(view->header.processCounter, 0) << "the vanished job is no longer active";
    // Six entries were planted and slots 1 and 3 were cleared, which leaves slots 0, 2, 4 and 5 in
    // the list.
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(JobTableTest, ReclaimingTakesTheEarliestExpiredGoneEntry) {
    SegmentView view((table(), keyFile_));
    const unsigned gone = gonePid();
    const isotime twoHoursAgo = hoursFromNow(-2);
    struct Case {
        const char* what;
        std::vector<std::pair<int, isotime>> goneEntries;  // slot, expiry time
        int freeSlot;                                       // -1: none
        int expected;                                       // -1: none
    };
    // In the first case slot 5 expired two hours ago and slots 3 and 7 one hour ago, so 5 is
    // taken. An entry without expiry is only a fallback, and one whose expiry lies ahead is no
    // candidate at all.
    const std::vector<Case> cases = {
        {"earliest expiry", {{3, hoursFromNow(-1)}, {5, twoHoursAgo}, {7, hoursFromNow(-1)}}, -1, 5},
        {"equal times: the later slot", {{3, twoHoursAgo}, {5, twoHoursAgo}}, -1, 5},
        {"expiry in the future does not count", {{3, hoursFromNow(1)}}, -1, -1},
        {"without expiry: the last one", {{3, NULL_ISOTIME}, {5, NULL_ISOTIME}}, -1, 5},
        {"expiry beats no expiry", {{3, twoHoursAgo}, {5, NULL_ISOTIME}}, -1, 3},
        {"a free entry ends the walk", {{3, twoHoursAgo}, {9, twoHoursAgo}}, 6, 6},
    };
    for (const Case& c : cases) {
        // Refilling the 300 slots with live jobs wipes what the previous case left, so only the
        // entries planted next can be reclaimed.
        for (int slot = 0; slot < 300; ++slot) plant(*view, slot, self(), JOB_STATE_INACTIVE);
        for (const auto& [slot, expiry] : c.goneEntries)
            plant(*view, slot, gone, JOB_STATE_INACTIVE, NULL_ISOTIME, expiry);
        if (c.freeSlot >= 0) clearProcessEntry(view->entries[c.freeSlot]);
        // The lock is taken here, around the call, and given back at the end of each round, also
        // when the round ends by continue.
        OS::AutoLock lock(table().getGlobalLock());
        PROCESS_ENTRY* reclaimed = table().removeOldestNonAliveProcess();
        if (c.expected < 0) {
            EXPECT_EQ(reclaimed, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(reclaimed, nullptr) << c.what;
        EXPECT_EQ(reclaimed->procPID, UNKNOWN_PID) << c.what;
        // Exactly one slot may be free afterwards. In the last case this also shows that the
        // expired entries in slots 3 and 9 stay untouched once the free slot 6 is found.
        for (int slot = 0; slot < 300; ++slot)
            EXPECT_EQ(view->entries[slot].procPID == UNKNOWN_PID, slot == c.expected)
                << c.what << ", slot " << slot;
    }
}

TEST_F(JobTableTest, ErrorTextsStayInThisProcessAndInOrder) {
    table();
    std::vector<std::string> errors{"left over"};
    EXPECT_TRUE(table().getProcessErrorList(4242, &errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(table().addProcessError(4242, "first"));
    // An empty text is accepted with true but not kept, and the text for UNKNOWN_PID does not show
    // up under 4242, so the list below holds just the two real texts in the order they were added.
    EXPECT_TRUE(table().addProcessError(4242, ""));
    EXPECT_TRUE(table().addProcessError(UNKNOWN_PID, "nobody"));
    EXPECT_TRUE(table().addProcessError(4242, "second"));
    EXPECT_TRUE(table().getProcessErrorList(4242, &errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(table().getProcessErrorList(4242, nullptr));
}

TEST(ProcessLiveness, IsTestedForWholeProcessesOnly) {
    qk::test::CapturedMessages messages;
    // The flag starts as true, so the false expected after the first call must have been written
    // by it; the later calls alternate the expected value for the same reason.
    bool alive = true;
    EXPECT_TRUE(ProcessEntry::checkIfProcessAlive(UNKNOWN_PID, UNKNOWN_PID, alive));
    EXPECT_FALSE(alive);
    EXPECT_TRUE(ProcessEntry::checkIfProcessAlive(self(), UNKNOWN_PID, alive));
    EXPECT_TRUE(alive);
    EXPECT_TRUE(ProcessEntry::checkIfProcessAlive(gonePid(), UNKNOWN_PID, alive));
    EXPECT_FALSE(alive);
    // For kill, pid 0 means the caller's own process group, so signal 0 would succeed and make the
    // entry look alive; the test expects it to be treated as not living.
    EXPECT_TRUE(ProcessEntry::checkIfProcessAlive(0, UNKNOWN_PID, alive));
    EXPECT_FALSE(alive) << "0 names a process group, not a process";
    EXPECT_TRUE(messages.texts.empty());
    // Even for a live process a real thread id makes the call fail with message 5137, while
    // UNKNOWN_PID as thread id asks about the process as a whole.
    EXPECT_FALSE(ProcessEntry::checkIfProcessAlive(self(), 3, alive));
    EXPECT_EQ(messages.count(5137, "UTIL", 'E'), 1u);
}

TEST_F(JobTableTest, ADuplicateEntryIsReportedAndTheFirstOneUsed) {
    qk::test::CapturedMessages messages;
    SegmentView view((table(), keyFile_));
    plant(*view, 10, self(), JOB_STATE_INACTIVE).tpid = 9;
    plant(*view, 20, self(), JOB_STATE_INACTIVE).tpid = 8;
    OS::AutoLock lock(table().getGlobalLock());
    // UNKNOWN_PID as thread id matches any thread of the process, so slots 10 and 20 both fit and
    // the lower one is returned.
    EXPECT_EQ(table().findProcessEntry(self(), UNKNOWN_PID)->infoWord3, 10);
    EXPECT_TRUE(messages.texts.empty()) << "two threads of one process are no duplicate";
    // Slot 30 now repeats the pid and thread 9 of slot 10, a true duplicate: it is reported once,
    // and slot 10 is still the answer.
    plant(*view, 30, self(), JOB_STATE_INACTIVE).tpid = 9;
    EXPECT_EQ(table().findProcessEntry(self(), 9)->infoWord3, 10);
    EXPECT_EQ(messages.count(5143, "UTIL", 'E'), 1u);
    // Free entries carry UNKNOWN_PID as their pid, so looking it up has to give null and not hand
    // out a free slot.
    EXPECT_EQ(table().findProcessEntry(UNKNOWN_PID, 9), nullptr);
}

}  // namespace
