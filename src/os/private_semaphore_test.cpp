// Tests of the private semaphore helpers on real System V semaphores.
#include "os/private_semaphore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>

namespace {

using namespace std::chrono_literals;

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

TEST(PrivateSemaphore, RemovalWhileWaitingIsNoFailure) {
    int semid = _CreateSemaphore(0);
    ASSERT_NE(semid, -1);
    auto waiter = std::async(std::launch::async, [semid] { return _WaitOnSemaphore(semid); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(_ReleaseSemaphore(semid), 0);
    EXPECT_EQ(waiter.get(), 0);
}

TEST(PrivateSemaphore, ValueThatCannotBeSetFailsCreation) {
    // Beyond the system's maximum value: the set is made, refuses the value and is removed.
    EXPECT_EQ(_CreateSemaphore(1 << 20), -1);
    EXPECT_EQ(errno, ERANGE);
}

}  // namespace
