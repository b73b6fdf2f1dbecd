// Tests of the restore totals record.
#include "records/restore_totals.h"

#include <gtest/gtest.h>

namespace {

// Checks that Init brings a used record back to its starting state: all ten big counters and the
// signed extra are first given nonzero values, so a member that kept its value would show.
TEST(RestoreTotals, InitClearsEveryCounterAndTheTrailingInteger) {
    Totals t;
    VBigInt* counters[] = {&t.examined,    &t.errors,    &t.warnings,  &t.others,
                           &t.files,       &t.directories, &t.dataBytes, &t.origBytes,
                           &t.deltaBytes,  &t.storedBytes};
    for (VBigInt* c : counters) EXPECT_TRUE(*c == VBigInt(0));
    for (VBigInt* c : counters) *c = VBigInt(7u, 1u);
    t.extra = -3;
    t.Init();
    for (VBigInt* c : counters) EXPECT_TRUE(*c == VBigInt(0));
    EXPECT_EQ(t.extra, 0);
}

}  // namespace
