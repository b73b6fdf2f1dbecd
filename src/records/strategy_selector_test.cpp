// Tests of the default backup thread model.
#include "records/strategy_selector.h"

#include <gtest/gtest.h>

#include "os/sysinfo.h"
#include "records/other_requests.h"

namespace {

using csl::StrategySelector;

// Checks the default backup thread model from two sides. A table runs the bare rule with fixed
// processor counts, and the request-reading entry is then compared with that rule at this
// machine's own count, so the results do not depend on the hardware.
TEST(StrategySelector, DefaultBackupModelFollowsTheWorkAndTheProcessors) {
    struct Case {
        bool work;
        int processors;
        int model;
    } const cases[] = {
        {false, 1, 0}, {false, 2, 0}, {false, 16, 0},
        {true, 1, 4},  {true, 2, 6},  {true, 3, 7}, {true, 64, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrategySelector::defaultBackupModeFor(c.work, c.processors), c.model)
            << c.work << " " << c.processors;
}

TEST(StrategySelector, DefaultBackupModelReadsCompressionAndEncryption) {
    const int processors = csl::Unix::getNumberOfCPU();
    bckreq request;
    EXPECT_EQ(StrategySelector::getDefaultBackupMode(&request), 0);
    request.backupType = kBackupCompressed;
    EXPECT_EQ(StrategySelector::getDefaultBackupMode(&request),
              StrategySelector::defaultBackupModeFor(true, processors));
    request.backupType = 0x01 | 0x10;  // other type bits leave it single-threaded
    EXPECT_EQ(StrategySelector::getDefaultBackupMode(&request), 0);
    // Encryption alone is enough: the type word still lacks the compression bit, so the nonzero
    // algorithm is what moves the answer from single to the processor rule.
    request.encopt.algorithm = 9;
    EXPECT_EQ(StrategySelector::getDefaultBackupMode(&request),
              StrategySelector::defaultBackupModeFor(true, processors));
}

}  // namespace
