// Tests of POSIX threads through csl::Threading and csl::Thread: start, stop, join and
// liveness with real threads.
#include "os/threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/precondition.h"
#include "os/test_processes.h"

namespace {

using ThreadObject = csl::Thread<csl::Threading, OS::Traits::CriticalSection>;
using namespace std::chrono_literals;

using qk::test::eventually;  // waits up to five seconds for another thread's change

// Counts its runs and ends when released or stopped.
class Body : public csl::ThreadRunnable {
public:
    std::string getDisplayName() const override { return "TestBody"; }
    void run() override {
        ++runs;
        // Set after the count goes up, so a test that has seen `started` true can rely on `runs`
        // already including this run.
        started = true;
        while (!release && !mayStop()) std::this_thread::sleep_for(100us);
        started = false;
    }

    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
};

TEST(Threading, StartedThreadRunsAndIsJoinedOnce) {
    Body body;
    // Released before the start, so the body leaves its loop at the first check and the join
    // cannot hang.
    body.release = true;
    csl::ThreadHandle handle;
    ASSERT_TRUE(csl::Threading::startThread(&body, &handle));
    // This looks only at the handle, so it holds even if the body has already returned.
    EXPECT_TRUE(csl::Threading::isAlive(&handle));
    EXPECT_EQ(csl::Threading::waitThread(&handle, 10), 0);
    EXPECT_EQ(body.runs, 1);
    EXPECT_FALSE(handle);
    EXPECT_FALSE(csl::Threading::isAlive(&handle));
    EXPECT_EQ(csl::Threading::waitThread(&handle, 10), 0);  // nothing left to join
    EXPECT_EQ(csl::Threading::waitThread(nullptr, 10), 0);
}

TEST(Threading, RunningFlagFollowsTheBody) {
    Body body;
    csl::ThreadHandle handle;
    EXPECT_FALSE(csl::Threading::isThreadRunning(&handle));
    ASSERT_TRUE(csl::Threading::startThread(&body, &handle));
    // The running flag is true from the moment the record is made, so only this wait shows that
    // the body itself has been entered.
    ASSERT_TRUE(eventually([&] { return body.started.load(); }));
    EXPECT_TRUE(csl::Threading::isThreadRunning(&handle));
    body.release = true;
    // The body has returned but the thread is not joined yet: it no longer runs.
    EXPECT_TRUE(eventually([&] { return !csl::Threading::isThreadRunning(&handle); }));
    EXPECT_TRUE(csl::Threading::isAlive(&handle));
    EXPECT_EQ(csl::Threading::waitThread(&handle, 0), 0);
}

TEST(Threading, TerminateStopsTheBodyAndJoins) {
    csl::ThreadHandle none;
    EXPECT_TRUE(csl::Threading::terminateThread(&none));

    Body body;
    csl::ThreadHandle handle;
    ASSERT_TRUE(csl::Threading::startThread(&body, &handle));
    ASSERT_TRUE(eventually([&] { return body.started.load(); }));
    EXPECT_TRUE(csl::Threading::terminateThread(&handle));
    // Nothing clears the stop request, so this body would leave its loop at once if it were run
    // again.
    EXPECT_TRUE(body.mayStop());
    EXPECT_FALSE(body.started);
    EXPECT_FALSE(handle);
}

TEST(Threading, NullArgumentsArePreconditionErrors) {
    Body body;
    csl::ThreadHandle handle;
    // Both pointers are checked before a thread is created, so `body` never runs here.
    EXPECT_THROW(csl::Threading::startThread(nullptr, &handle), qk::PreconditionError);
    EXPECT_THROW(csl::Threading::startThread(&body, nullptr), qk::PreconditionError);
    EXPECT_THROW(csl::Threading::terminateThread(nullptr), qk::PreconditionError);
    EXPECT_THROW(csl::Threading::isThreadRunning(nullptr), qk::PreconditionError);
    EXPECT_EQ(csl::Threading::getCurrentThreadId(), 0u);
}

TEST(Thread, SecondStartWhileRunningIsRefused) {
    Body body;
    ThreadObject thread(&body);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(eventually([&] { return body.started.load(); }));
    EXPECT_FALSE(thread.start());
    EXPECT_EQ(body.runs, 1);
    EXPECT_TRUE(csl::Threading::isThreadRunning(thread.getHandle()));

    // Once the body has ended, the object may run it again.
    body.release = true;
    // Waits for the running flag and not for `body.started`, which turns false slightly before
    // run() returns; start() would still refuse in that gap.
    ASSERT_TRUE(eventually([&] { return !csl::Threading::isThreadRunning(thread.getHandle()); }));
    // Starting again empties the handle first, which detaches the ended but never joined first
    // thread. `release` is still true, so the second run ends by itself.
    EXPECT_TRUE(thread.start());
    EXPECT_TRUE(eventually([&] { return body.runs.load() == 2; }));
    // Joining here empties the object's handle, so its destructor finds no thread left to stop.
    EXPECT_EQ(csl::Threading::waitThread(thread.getHandle(), 0), 0);
}

TEST(Thread, DestructionStopsAndJoinsARunningBody) {
    Body body;
    {
        // The inner block destroys the thread object while `body` still exists, as the running
        // thread uses the body until it is joined.
        ThreadObject thread(&body);
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(eventually([&] { return body.started.load(); }));
    }
    EXPECT_TRUE(body.mayStop());
    EXPECT_FALSE(body.started);  // joined: the body had returned
}

// A body that locks its own thread object around its work, as owners may do.
class LockingBody : public csl::ThreadRunnable {
public:
    std::string getDisplayName() const override { return "LockingBody"; }
    void run() override {
        while (!mayStop()) {
            // Taken anew each round, so the destructor can get the lock between rounds. If it kept
            // the lock while joining, this line would block and mayStop() would never be polled
            // again.
            OS::AutoLock guard(thread);
            ++rounds;
        }
    }

    ThreadObject* thread = nullptr;
    std::atomic<int> rounds{0};
};

TEST(Thread, DestructionDoesNotDeadlockABodyThatLocksTheObject) {
    LockingBody body;
    {
        ThreadObject thread(&body);
        // Set before the start because run() uses the pointer without a check.
        body.thread = &thread;
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(eventually([&] { return body.rounds.load() > 10; }));
    }
    // Getting here is the main result: a deadlock would hang in the destructor above, whose join
    // has no time limit.
    EXPECT_TRUE(body.mayStop());
}

TEST(Thread, StartWithoutBodyIsAPreconditionError) {
    // A null body is accepted here and rejected only by start(); with nothing started, the
    // destructor joins nothing.
    ThreadObject thread(nullptr);
    EXPECT_THROW(thread.start(), qk::PreconditionError);
}

}  // namespace
