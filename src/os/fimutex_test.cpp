// Tests of the pipeline mutex and its early-release guard with real threads.
#include "os/fimutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/precondition.h"

namespace {

using namespace std::chrono_literals;

// Starts a thread that takes the mutex; tells whether it got it within the time.
class Contender {
public:
    explicit Contender(csl::FIMutex& mutex)
        : done_(std::async(std::launch::async, [&mutex] {
              mutex.lock();
              mutex.unlock();
          })) {}
    bool gotItWithin(std::chrono::milliseconds time) {
        return done_.wait_for(time) == std::future_status::ready;
    }

private:
    std::future<void> done_;
};

TEST(FIScopedLock, EarlyReleaseIsNotRepeatedByTheDestructor) {
    csl::FIMutex mutex;
    mutex.lock();  // held once outside the guard
    {
        csl::FIScopedLock guard(&mutex);
        guard.unlock();
        EXPECT_THROW(guard.unlock(), qk::PreconditionError);
        guard.lock();
        EXPECT_THROW(guard.lock(), qk::PreconditionError);
        guard.unlock();
    }
    // Still held once: a second unlock by the guard would have freed it.
    Contender contender(mutex);
    EXPECT_FALSE(contender.gotItWithin(50ms));
    mutex.unlock();
    EXPECT_TRUE(contender.gotItWithin(5000ms));
}

TEST(FIMutex, SerialisesThreads) {
    csl::FIMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                csl::FIScopedLock guard(&mutex);
                csl::FIScopedLock nested(&mutex);  // recursive
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
