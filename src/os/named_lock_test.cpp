// Tests of the named cross-process recursive lock with real System V semaphores, threads
// and forked processes. Every test names its lock after a file in its own temporary folder
// and removes the semaphore set at its end.
#include "os/named_lock.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "os/test_gate.h"
#include "os/test_processes.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using OS::NamedRecursiveLock;
using qk::test::ForkedChild;
using qk::test::Gate;

// Checks the named lock by reading its System V semaphore from outside while threads and forked
// children take and release the lock. The fixture writes an empty key file and derives the key
// from it as the lock does, so semaphore() and value() look at the very set that the lock objects
// under test share. Destroying a lock object leaves the set in the system, so TearDown looks it up
// again and removes it, unless the test has already done so.
class NamedLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        name_ = dir_.write("lock-key", "");
        // The file must exist before ftok runs, and 's' must stay equal to kProjectId in
        // named_lock.cpp, or the fixture would look at another set.
        key_ = ftok(name_.c_str(), 's');
        ASSERT_NE(key_, -1);
    }
    void TearDown() override {
        const int semaphore = semget(key_, 1, 0);
        if (semaphore != -1) semctl(semaphore, 0, IPC_RMID);
    }

    // The set of the lock's name, -1 when there is none.
    int semaphore() const { return semget(key_, 1, 0); }
    // Without a set this is -1, which no test can mistake for held (0) or free (1).
    int value() const { return semctl(semaphore(), 0, GETVAL); }

    qk::test::TempDir dir_;
    std::string name_;
    key_t key_ = -1;
};

TEST_F(NamedLockTest, NestedHoldsTouchTheSemaphoreOnlyAtTheOutermostLevel) {
    NamedRecursiveLock lock(name_);
    ASSERT_NE(semaphore(), -1);
    EXPECT_EQ(value(), 1);
    for (int hold = 1; hold <= 3; ++hold) {
        ASSERT_TRUE(lock.lock());
        EXPECT_EQ(value(), 0) << "after lock " << hold;
    }
    for (int hold = 3; hold >= 1; --hold) {
        ASSERT_TRUE(lock.unlock());
        EXPECT_EQ(value(), hold == 1 ? 1 : 0) << "after unlock " << hold;
    }
    // With the count at 0, unlock() returns before it signals; a signal here would raise the value
    // to 2 and let two processes in.
    EXPECT_FALSE(lock.unlock()) << "nothing is held any more";
    EXPECT_EQ(value(), 1);
}

TEST_F(NamedLockTest, TimedLockGivesUpOnAMutexHeldByAnotherThread) {
    NamedRecursiveLock lock(name_);
    ASSERT_TRUE(lock.lock());
    const auto start = std::chrono::steady_clock::now();
    // The try needs a thread of its own: the mutex is recursive, so the holding thread would
    // simply get a second hold.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.lock(500); }).get());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(value(), 0) << "still held by the first thread";
    ASSERT_TRUE(lock.unlock());
    EXPECT_EQ(value(), 1) << "one unlock gives it back: the failed try counted nothing";
    EXPECT_TRUE(std::async(std::launch::async, [&] {
                    const bool taken = lock.lock(500);
                    lock.unlock();
                    return taken;
                }).get());
}

TEST_F(NamedLockTest, ProcessesBuildingAtOnceShareOneSetOfValueOne) {
    Gate start;
    auto build = [&] {
        if (!start.wait()) return 10;
        NamedRecursiveLock lock(name_);
        if (!lock.lock()) return 11;
        lock.unlock();
        return 0;
    };
    ForkedChild first(build);
    ForkedChild second(build);
    ASSERT_TRUE(first.started() && second.started());
    start.open();
    start.open();
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    // The creator's first +1 carries no SEM_UNDO, so its exit does not take the value away again;
    // the undo amounts of each lock and unlock pair cancel out.
    EXPECT_EQ(value(), 1);
}

TEST_F(NamedLockTest, ExcludesOtherProcesses) {
    // A read-modify-write with a pause inside: without exclusion increments are lost.
    auto* counter = static_cast<volatile int*>(
        mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(counter, MAP_FAILED);
    *counter = 0;
    constexpr int kRounds = 200;
    auto work = [&] {
        NamedRecursiveLock lock(name_);
        for (int i = 0; i < kRounds; ++i) {
            if (!lock.lock()) return 1;
            const int seen = *counter;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            *counter = seen + 1;
            lock.unlock();
        }
        return 0;
    };
    NamedRecursiveLock creator(name_);  // the set exists before the children race for it
    ForkedChild first(work);
    ForkedChild second(work);
    EXPECT_EQ(first.exitCode(std::chrono::seconds(20)), 0);
    EXPECT_EQ(second.exitCode(std::chrono::seconds(20)), 0);
    // 2 * 200 = 400. The mapping is shared and made before the forks, so both children and this
    // process see the same integer.
    EXPECT_EQ(*counter, 2 * kRounds);
    munmap(const_cast<int*>(counter), sizeof(int));
}

TEST_F(NamedLockTest, AProcessThatEndsHoldingTheLockGivesItBack) {
    NamedRecursiveLock lock(name_);
    ForkedChild holder([&] {
        NamedRecursiveLock own(name_);
        if (!own.lock() || !own.lock()) return 1;
        _exit(0);  // no unlock, no destructor
    });
    ASSERT_EQ(holder.exitCode(), 0);
    // The second hold only raised the count, so the semaphore went down once and the system's undo
    // adds exactly 1.
    EXPECT_EQ(value(), 1);
    EXPECT_TRUE(lock.lock());
    lock.unlock();
}

TEST_F(NamedLockTest, RemovingTheSetFailsAWaitingProcessInsteadOfHandingItTheLock) {
    NamedRecursiveLock lock(name_);
    ASSERT_TRUE(lock.lock());
    ForkedChild waiter([&] {
        NamedRecursiveLock own(name_);
        return own.lock() ? 1 : 0;
    });
    // The child must be asleep on the semaphore before the set goes. Were the set removed earlier,
    // the child would create a fresh one and get the lock.
    ASSERT_TRUE(qk::test::eventually([&] { return semctl(semaphore(), 0, GETNCNT) == 1; }));
    EXPECT_TRUE(lock.removeLock());
    EXPECT_EQ(waiter.exitCode(), 0);
    EXPECT_EQ(semaphore(), -1);
    // The signal fails on the removed set, but unlock() ignores that and still ends the hold, so
    // the mutex is free again.
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(lock.lock()) << "no set to wait on";
}

TEST_F(NamedLockTest, AFinderWaitsUntilTheCreatorHasGivenTheSetItsValue) {
    // A creator caught between creating the set and giving it its value.
    const int semaphore = semget(key_, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(semaphore, -1);
    auto building = std::async(std::launch::async, [&] {
        NamedRecursiveLock lock(name_);
        const bool taken = lock.lock();
        lock.unlock();
        return taken;
    });
    EXPECT_EQ(building.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // It has to be semop, because SETVAL leaves sem_otime at 0 and the finder would go on polling.
    sembuf give{0, 1, 0};
    ASSERT_EQ(semop(semaphore, &give, 1), 0);
    ASSERT_EQ(building.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(building.get());
    EXPECT_EQ(value(), 1);
}

TEST(NamedLock, AllocationFailuresNameTheirCause) {
    qk::test::TempDir dir;
    const std::string missing = dir.file("no-such-file");
    // ftok fails before semget is reached, so no set is created and there is nothing to remove.
    EXPECT_EQ(qk::test::raised_by([&] { NamedRecursiveLock lock(missing); }),
              qk::test::expected_error(60, 7509, {std::to_string(ENOENT)})
                  .with_child(qk::test::expected_error(60, 8235, {"2", "No such file or directory"})));
}

}  // namespace
