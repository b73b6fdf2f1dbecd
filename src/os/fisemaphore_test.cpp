// Tests of the counting semaphore with real threads and real System V semaphores.
#include "os/fisemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "diag/i18n_error.h"
#include "os/fimutex.h"

namespace {

using namespace std::chrono_literals;

TEST(FISemaphore, WaitTakesWhatPostGave) {
    csl::FISemaphore semaphore(0);
    semaphore.post();
    semaphore.wait();  // returns at once
    auto waiter = std::async(std::launch::async, [&] { semaphore.wait(); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    semaphore.post();
    EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
    waiter.get();
}

TEST(FISemaphore, InitialCountIsAvailable) {
    csl::FISemaphore semaphore(2);
    semaphore.wait();
    semaphore.wait();
    auto waiter = std::async(std::launch::async, [&] { semaphore.wait(); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    semaphore.post();
    waiter.get();
}

// A queue as the restore pipeline builds them: one mutex and one semaphore counting the
// items. Every item produced by several threads is consumed exactly once.
TEST(FISemaphore, QueueOfProducersAndConsumers) {
    csl::FIMutex mutex;
    csl::FISemaphore items(0);
    std::vector<int> queue;
    constexpr int kProducers = 4;
    constexpr int kItems = 500;
    std::vector<std::thread> threads;
    std::atomic<long> sum{0};
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 1; i <= kItems; ++i) {
                {
                    csl::FIScopedLock guard(&mutex);
                    queue.push_back(p * kItems + i);
                }
                items.post();
            }
        });
    }
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&] {
            for (int i = 0; i < kProducers * kItems / 2; ++i) {
                items.wait();
                csl::FIScopedLock guard(&mutex);
                sum += queue.back();
                queue.pop_back();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    long n = kProducers * kItems;
    EXPECT_EQ(sum, n * (n + 1) / 2);
    EXPECT_TRUE(queue.empty());
}

TEST(FISemaphore, UnusableSemaphoreThrowsTheModulesError) {
    // A count beyond the system's maximum value cannot be set: creation fails.
    try {
        csl::FISemaphore semaphore(1L << 20);
        ADD_FAILURE() << "creation must fail";
    } catch (VI18NError* raw) {
        std::unique_ptr<VI18NError> error(raw);
        EXPECT_EQ(error->Module(), 60);
        EXPECT_EQ(error->MessageId(), 8234);
        auto* child = dynamic_cast<VI18NSystemError*>(error->GetChildError());
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Module(), 60);
    }
}

}  // namespace
