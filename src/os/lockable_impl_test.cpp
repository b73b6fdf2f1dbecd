// Tests of the process-local lock, its timed form and its scope guard.
#include "os/lockable_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/precondition.h"

namespace {

using Lock = OS::LockableImpl<OS::Traits::CriticalSection>;

// Runs fn on another thread and returns its result.
template <class Fn>
auto onOtherThread(Fn fn) {
    return std::async(std::launch::async, fn).get();
}

TEST(TimedTry, SchedulesTriesAndPausesFromTheTimeout) {
    struct Case {
        unsigned timeout;
        int succeedAt;  // try number that takes the lock, 0: never
        bool result;
        int tries;
        int pauses;
    };
    const std::vector<Case> cases = {
        {0, 0, false, 1, 0},    // busy and no timeout: give up at once
        {0, 1, true, 1, 0},     // free
        {99, 0, false, 2, 0},   // 99/100 = 0 further tries, then the final one
        {250, 0, false, 4, 2},  // 1 + 2 + 1 tries, two pauses
        {250, 3, true, 3, 1},   // the second further try takes it
        {250, 4, true, 4, 2},   // the final try takes it
    };
    for (const Case& c : cases) {
        int tries = 0;
        int pauses = 0;
        bool result = OS::Traits::timedTry(
            c.timeout, [&] { return ++tries == c.succeedAt; }, [&] { ++pauses; });
        EXPECT_EQ(result, c.result) << c.timeout << "/" << c.succeedAt;
        EXPECT_EQ(tries, c.tries) << c.timeout << "/" << c.succeedAt;
        EXPECT_EQ(pauses, c.pauses) << c.timeout << "/" << c.succeedAt;
    }
}

TEST(LockableImpl, TimedLockFailsOnAMutexHeldByAnotherThread) {
    Lock lock;
    EXPECT_TRUE(onOtherThread([&] {
        bool free = lock.lock(0);
        lock.unlock();
        return free;
    }));

    ASSERT_TRUE(lock.lock());
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(0); }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(250); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(200));
    lock.unlock();
}

TEST(LockableImpl, OwnerMustUnlockAsOftenAsItLocked) {
    Lock lock;
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock());
    ASSERT_TRUE(lock.lock(0));  // the owner's try succeeds too
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(0); }));
    lock.unlock();
    EXPECT_TRUE(onOtherThread([&] {
        bool taken = lock.lock(0);
        if (taken) lock.unlock();
        return taken;
    }));
}

TEST(AutoLock, HoldsTheLockForItsScope) {
    Lock lock;
    {
        OS::AutoLock guard(&lock);
        EXPECT_FALSE(onOtherThread([&] { return lock.lock(0); }));
    }
    EXPECT_TRUE(onOtherThread([&] {
        bool taken = lock.lock(0);
        if (taken) lock.unlock();
        return taken;
    }));
    EXPECT_THROW(OS::AutoLock(nullptr), qk::PreconditionError);
}

TEST(AutoLock, UnlocksOnlyWhatItTook) {
    // A lock whose lock() fails must not be unlocked by the guard.
    struct Refusing : OS::Lockable {
        int unlocks = 0;
        bool lock() override { return false; }
        bool lock(unsigned) override { return false; }
        bool unlock() override { return ++unlocks > 0; }
    } refusing;
    { OS::AutoLock guard(&refusing); }
    EXPECT_EQ(refusing.unlocks, 0);
}

}  // namespace
