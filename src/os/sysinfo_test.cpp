// Tests of the counters of the system-information module.
#include "os/sysinfo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(InterlockedCounters, ReturnTheNewValue) {
    int counter = 0;
    EXPECT_EQ(sys_InterlockedDecrement(&counter), -1);
    EXPECT_EQ(sys_InterlockedIncrement(&counter), 0);
    EXPECT_EQ(sys_InterlockedIncrement(&counter), 1);
    EXPECT_EQ(counter, 1);
}

TEST(InterlockedCounters, StayExactUnderConcurrentUse) {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 50000; ++i) {
                if (t % 2 == 0) {
                    sys_InterlockedIncrement(&counter);
                } else {
                    sys_InterlockedIncrement(&counter);
                    sys_InterlockedIncrement(&counter);
                    sys_InterlockedDecrement(&counter);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 200000);
}

}  // namespace
