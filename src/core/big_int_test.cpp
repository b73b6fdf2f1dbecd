// Tests of VBigInt: construction rules, carries, shifts, division and the Format texts.
#include "core/big_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/vstring.h"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Joins the words through the public getters, because the class's own value() is private.
std::uint64_t value(const VBigInt& v)
{
    return (std::uint64_t{v.GetHigh()} << 32) | v.GetLow();
}

// Fixes byteWord and space at 1; the last test covers other settings.
std::string format(const VBigInt& v, int flags, int decimals, int width)
{
    return static_cast<const char*>(v.Format(flags, decimals, width, 1, 1));
}

TEST(BigInt, ConstructorsFollowTheirSignRules)
{
    EXPECT_EQ(value(VBigInt(-1)), kMax);  // int sign-extends
    EXPECT_EQ(value(VBigInt(-1L)), 4294967295u);  // long keeps its low 32 bits
    EXPECT_EQ(value(VBigInt(0x123456789AL)), 0x123456789Au);  // non-negative long keeps all
    EXPECT_EQ(value(VBigInt(-2LL)), kMax - 1);
    EXPECT_EQ(value(VBigInt(7u, 1u)), (std::uint64_t{1} << 32) | 7);  // low word first
    EXPECT_EQ(value(VBigInt(0xFFFFFFFFu)), 0xFFFFFFFFu);
    EXPECT_EQ(value(VBigInt(std::uint64_t{0x0102030405060708})), 0x0102030405060708u);
    // Needs both words: high is 1 and low is 2^31, so a wrong split of the double shows.
    EXPECT_EQ(value(VBigInt(6442450944.0)), 6442450944u);  // 1.5 * 2^32
    EXPECT_EQ(value(VBigInt(12.9)), 12u);
    // Both high words are 0xFFFFFFFF, so the low words decide: 0xFFFFFFFF against 0x7FFFFFFF.
    EXPECT_GT(VBigInt(-1), VBigInt(0x7FFFFFFFu, 0xFFFFFFFFu));
}

TEST(BigInt, IncrementDecrementAndCarries)
{
    // The largest value of the low word alone, so the increment must carry into the high word and
    // the subtraction must borrow back.
    VBigInt v(0xFFFFFFFFu);
    ++v;
    EXPECT_EQ(v.GetHigh(), 1u);
    EXPECT_EQ(v.GetLow(), 0u);
    v -= 1u;
    EXPECT_EQ(value(v), 0xFFFFFFFFu);

    VBigInt zero;
    // The postfix form returns the old 0 although the object has already wrapped to the maximum.
    EXPECT_EQ(value(zero--), 0u);
    EXPECT_EQ(value(zero), kMax);
    EXPECT_EQ(value(++zero), 0u);

    VBigInt a(0xFFFFFFFFu, 1u);
    // The low words add up to 2^32, which leaves 0 and carries 1, so the high word is 1 + 1 + 1 =
    // 3.
    a += VBigInt(1u, 1u);
    EXPECT_EQ(value(a), std::uint64_t{3} << 32);
    EXPECT_EQ(value(a - VBigInt(1)), (std::uint64_t{3} << 32) - 1);
    EXPECT_EQ(value(VBigInt(5) - 7u), kMax - 1);  // wraps
    EXPECT_EQ(value(VBigInt(-1) + 2u), 1u);
}

TEST(BigInt, BytesAndBytesUsed)
{
    EXPECT_EQ(VBigInt(0).BytesUsed(), 0);
    EXPECT_EQ(VBigInt(255).BytesUsed(), 1);
    EXPECT_EQ(VBigInt(256).BytesUsed(), 2);
    // The value is 2^32: the four zero bytes below the set one are counted.
    EXPECT_EQ(VBigInt(0u, 1u).BytesUsed(), 5);
    EXPECT_EQ(VBigInt(-1).BytesUsed(), 8);

    VBigInt v(std::uint64_t{0x0102030405060708});
    EXPECT_EQ(v.GetByte(0), 0x08);
    EXPECT_EQ(v.GetByte(7), 0x01);
    v.SetByte(6, 0xEE);
    EXPECT_EQ(value(v), 0x01EE030405060708u);
    // Writing zero proves that the old byte is cleared first; merely combining the bits would
    // leave 0x08.
    v.SetByte(0, 0);
    EXPECT_EQ(value(v), 0x01EE030405060700u);
}

TEST(BigInt, ShiftsMultiplicationAndDivision)
{
    // Both end bits are set, so the shifts show what is lost and what fills in: a sign-filling
    // shift by 63 would give all ones instead of 1, and the shift left by 1 drops the top bit and
    // leaves 2.
    const VBigInt x(std::uint64_t{0x8000000000000001});
    EXPECT_EQ(x >> 0, x);
    EXPECT_EQ(x << 0, x);
    EXPECT_EQ(value(VBigInt(1) << 32), std::uint64_t{1} << 32);
    EXPECT_EQ(value(x >> 63), 1u);
    EXPECT_EQ(value(x << 1), 2u);

    EXPECT_EQ(value(VBigInt(0x10000u) * VBigInt(0x10000u)), std::uint64_t{1} << 32);
    // (2^64 - 1) squared is 2^128 - 2^65 + 1, and only the 1 remains below 2^64.
    EXPECT_EQ(value(VBigInt(-1) * VBigInt(-1)), 1u);  // modulo 2^64

    // A signed division would be -1 by -2^63 and give 0.
    EXPECT_EQ(value(VBigInt(-1) / VBigInt(std::uint64_t{1} << 63)), 1u);
    EXPECT_EQ(value(VBigInt(10) / VBigInt(3)), 3u);
    EXPECT_EQ(value(VBigInt(3) / VBigInt(10)), 0u);
    EXPECT_EQ(value(VBigInt(-1) / VBigInt(-1)), 1u);  // unsigned, not -1 / -1
    EXPECT_THROW((void)(VBigInt(1) / VBigInt(0)), std::domain_error);

    // A double cannot hold 2^64 - 1; the literal and the result both round to 2^64.
    EXPECT_DOUBLE_EQ(VBigInt(-1).GetDouble(), 18446744073709551615.0);
    EXPECT_DOUBLE_EQ(VBigInt(3).DivideDP(VBigInt(2)), 1.5);
    EXPECT_DOUBLE_EQ(VBigInt(3).DivideDP(4u), 0.75);
}

TEST(BigInt, ComparisonsAreUnsigned)
{
    const VBigInt big(0u, 0x80000000u);  // 2^63, negative if read as signed
    const VBigInt small(1);
    EXPECT_TRUE(big > small);
    EXPECT_TRUE(small < big);
    EXPECT_TRUE(big >= big && big <= big);
    // Comparing the low words first would reverse this order.
    EXPECT_TRUE(VBigInt(0xFFFFFFFFu, 0u) < VBigInt(0u, 1u));  // high word decides
    EXPECT_TRUE(!VBigInt());
    // Only the high word is set, so a test of the low word alone would take this for zero.
    EXPECT_FALSE(!VBigInt(0u, 1u));
    EXPECT_TRUE(VBigInt(5) != VBigInt(5u, 1u));
}

TEST(BigInt, FormatCounts)
{
    struct Case {
        std::uint64_t v;
        int flags, decimals, width;
        const char* text;
    };
    // Two rows worth tracing: the maximum value shifted by 60 bits leaves 15, and its fraction of
    // 1023/1024 rounds up to give 16.0 EB; 3000 leaves 2 and 952/1024, about 0.9297, which gives
    // 2.930 KB.
    const Case cases[] = {
        {1234567, 0, 0, 1, "1,234,567"},
        {0, 0, 0, 1, "0"},
        {999, 0, 0, 1, "999"},
        {1000, 0, 0, 1, "1,000"},
        {kMax, 0, 0, 1, "18,446,744,073,709,551,615"},
        {0, 0x10, 0, 0, "0 bytes"},
        {1, 0x10, 0, 0, "1 byte"},
        {1023, 0x10, 0, 0, "1,023 bytes"},
        {2048, 0x10, 0, 0, "2 KB"},
        {1536, 0x10, 0, 0, "1 KB"},  // no rounding without decimals
        {1536, 0x10, 1, 0, "1.5 KB"},
        {1048575, 0x10, 2, 0, "1,024.00 KB"},  // the fraction rounds into the integer
        {1048576, 0x10, 3, 0, "1.000 MB"},
        {kMax, 0x10, 1, 0, "16.0 EB"},  // at most six shifts
        {1234567, 0x20, 0, 0, "1234567 bytes"},
        {1, 0x20, 0, 0, "1 byte"},
        {5000000, 2, 1, 0, "4.8 MB"},  // fixed unit
        {5000000, 7, 0, 0, "5,000,000 bytes"},  // fixed unit outside 1-6: none
        {2048, 0x10, 0, 10, "      2 KB"},
        {3000, 1, 9, 0, "2.930 KB"},  // decimals clamped to 3
    };
    // All rows share one assertion, so the value and flags are added to the message to identify
    // the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(format(VBigInt(c.v), c.flags, c.decimals, c.width), c.text)
            << c.v << " flags " << c.flags;
}

TEST(BigInt, FormatUnitWordAndSpaceArguments)
{
    // Calls Format directly, since the helper cannot vary the last two arguments.
    EXPECT_STREQ(VBigInt(1).Format(0x10, 0, 0, 0, 1), "1 bytes");  // no byte word
    // byteWord is 1 but changes nothing, because the value is scaled to KB; the zero space
    // argument joins number and unit.
    EXPECT_STREQ(VBigInt(2048).Format(0x10, 0, 0, 1, 0), "2KB");
}

}  // namespace
