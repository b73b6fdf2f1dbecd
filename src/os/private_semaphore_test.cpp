// Tests of the private semaphore helpers on real System V semaphores, real threads and
// real signals: a handler that does nothing, installed without SA_RESTART, makes a blocked
// semop fail with EINTR, as any signal the process handles does.
#include "os/private_semaphore.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "os/test_processes.h"

namespace {

using namespace std::chrono_literals;
using qk::test::eventually;

std::atomic<int> g_delivered{0};

extern "C" void count_delivery(int) {
    g_delivered.fetch_add(1);
}

// Installs the counting handler for SIGUSR2 while it lives.
class InterruptingSignal {
  public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = count_delivery;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART
        sigaction(SIGUSR2, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR2, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  private:
    struct sigaction previous_ {};
};

// A thread blocked in _WaitOnSemaphore on a new semaphore of value 0. At the end the
// semaphore is removed, which ends a wait still going on, and the thread joined.
class BlockedWaiter {
  public:
    BlockedWaiter() : semid_(_CreateSemaphore(0)) {
        thread_ = std::thread([this] {
            result_ = _WaitOnSemaphore(semid_);
            error_ = errno;
        });
    }
    ~BlockedWaiter() {
        _ReleaseSemaphore(semid_);
        thread_.join();
    }
    BlockedWaiter(const BlockedWaiter&) = delete;
    BlockedWaiter& operator=(const BlockedWaiter&) = delete;

    int semid() const { return semid_; }
    // True once the thread waits in the kernel.
    bool blocked() const {
        return eventually([this] { return semctl(semid_, 0, GETNCNT) == 1; });
    }
    // Interrupts the blocked wait once; true once the handler has run and the wait is
    // blocked again (or has given up).
    bool interrupt() {
        const int before = g_delivered.load();
        pthread_kill(thread_.native_handle(), SIGUSR2);
        return eventually([&] { return g_delivered.load() == before + 1; });
    }
    // The result of the wait once it has ended; -2 while it has not.
    int result() {
        return eventually([this] { return result_.load() != -2; }) ? result_.load() : -2;
    }
    int error() const { return error_; }

  private:
    int semid_;
    std::atomic<int> result_{-2};
    std::atomic<int> error_{0};
    std::thread thread_;
};

TEST(PrivateSemaphore, CountsPostsAndWaits) {
    int semid = _CreateSemaphore(2);
    ASSERT_NE(semid, -1);
    EXPECT_EQ(_WaitOnSemaphore(semid), 0);
    EXPECT_EQ(_WaitOnSemaphore(semid), 0);
    auto waiter = std::async(std::launch::async, [semid] { return _WaitOnSemaphore(semid); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(_SignalSemaphore(semid), 0);
    EXPECT_EQ(waiter.get(), 0);
    EXPECT_EQ(_ReleaseSemaphore(semid), 0);
    EXPECT_EQ(_ReleaseSemaphore(semid), -1);  // already gone
    EXPECT_EQ(_SignalSemaphore(semid), -1);
    EXPECT_EQ(_WaitOnSemaphore(semid), -1);
}

TEST(PrivateSemaphore, ValueIsCreatedReadAndCounted) {
    const int semid = _CreateSemaphore(3);
    ASSERT_NE(semid, -1);
    EXPECT_EQ(_SignalSemaphore(semid), 0);
    EXPECT_EQ(_GetSemaphore(semid), 4);
    unsigned short values[1] = {0};
    EXPECT_EQ(_ExamineSemaphore(semid, values), 0);
    EXPECT_EQ(values[0], 4);
    EXPECT_GE(_WaitOnSemaphore(semid), 0);
    EXPECT_EQ(_GetSemaphore(semid), 3);

    // Only this user may touch it.
    semid_ds status{};
    ASSERT_EQ(semctl(semid, 0, IPC_STAT, &status), 0);
    EXPECT_EQ(status.sem_perm.mode & 0777, 0600u);

    EXPECT_EQ(_ReleaseSemaphore(semid), 0);
    EXPECT_EQ(_GetSemaphore(semid), -1);
    EXPECT_EQ(_ExamineSemaphore(semid, values), -1);
}

TEST(PrivateSemaphore, WaitEndsWithZeroWhenTheSemaphoreIsRemoved) {
    BlockedWaiter waiter;
    ASSERT_TRUE(waiter.blocked());
    EXPECT_EQ(_ReleaseSemaphore(waiter.semid()), 0);
    EXPECT_EQ(waiter.result(), 0);
}

// Up to 15 interruptions in a row are retried, so the wait still takes what is posted.
TEST(PrivateSemaphore, WaitOutlastsFifteenInterruptions) {
    InterruptingSignal signal;
    for (int interruptions : {1, 4, 15}) {
        SCOPED_TRACE(interruptions);
        BlockedWaiter waiter;
        for (int i = 0; i < interruptions; ++i) {
            ASSERT_TRUE(waiter.blocked());
            ASSERT_TRUE(waiter.interrupt());
        }
        ASSERT_TRUE(waiter.blocked());
        EXPECT_EQ(_SignalSemaphore(waiter.semid()), 0);
        EXPECT_GE(waiter.result(), 0);
        EXPECT_EQ(_GetSemaphore(waiter.semid()), 0);
    }
}

TEST(PrivateSemaphore, WaitGivesUpAfterSixteenInterruptions) {
    InterruptingSignal signal;
    BlockedWaiter waiter;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(waiter.blocked());
        ASSERT_TRUE(waiter.interrupt());
    }
    EXPECT_EQ(waiter.result(), -1);
    EXPECT_EQ(waiter.error(), EINTR);
    // Nothing was taken.
    EXPECT_EQ(_SignalSemaphore(waiter.semid()), 0);
    EXPECT_EQ(_GetSemaphore(waiter.semid()), 1);
}

TEST(PrivateSemaphore, ValueThatCannotBeSetFailsCreation) {
    // Beyond the system's maximum value: the set is made, refuses the value and is removed.
    EXPECT_EQ(_CreateSemaphore(1 << 20), -1);
    EXPECT_EQ(errno, ERANGE);
}

}  // namespace
