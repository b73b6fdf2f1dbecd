// Numbers as Oracle writes them, which the client's text reads and TO_CHAR share.
#include "oracle/client/otl_value.h"

#include <gtest/gtest.h>

namespace {

// Compares the exact text oracle_number_text gives for a range of doubles and one 64-bit integer,
// among them negative zero, 1e15 and 1e-7 without an exponent, and two thirds rounded to 15
// digits.
TEST(OracleNumberText, WritesNumbersWithoutExponentOrSurplusZeros) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {0.5, ".5"},
        {-0.5, "-.5"},
        {123.456, "123.456"},
        {1e15, "1000000000000000"},
        {1e-7, ".0000001"},
        {2.0 / 3.0, ".666666666666667"},
        {-1234567.25, "-1234567.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(oracle_number_text(c.value), c.text);
    }
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus sign would apply only afterwards.
    EXPECT_EQ(oracle_number_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
}

}  // namespace
