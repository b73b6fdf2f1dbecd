// Tests of moccl::to_str, moccl::fromStr and moccl::to_isotime.
#include "core/moccl/value_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "tests/support/isotime_records.h"

namespace {

using moccl::fromStr;
using moccl::to_str;

using qk::test::make_isotime;

// Compares the fields below the hundredths and the reserved one too. to_isotime never assigns
// those, so they match only because it starts from a zeroed record.
bool sameRecord(const isotime& a, const isotime& b) {
    return a.tzbias == b.tzbias && a.flags == b.flags && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.hundredths == b.hundredths && a.tenthousandths == b.tenthousandths &&
           a.millionths == b.millionths && a.reserved == b.reserved;
}

TEST(ValueTextTest, CharactersAsNumbers) {
    // The byte 0xC8 is 200 unsigned and -56 signed, so it tells the two readings apart; 'A' would
    // give 65 in both.
    const char c = static_cast<char>(0xC8);
    EXPECT_EQ(to_str(c, std::dec), "-56");
    EXPECT_EQ(to_str(c, std::hex), "c8");
    EXPECT_EQ(to_str(c, std::oct), "310");
    EXPECT_EQ(to_str<char>('A'), "65");
    const auto sc = static_cast<signed char>(0xC8);
    // The same byte as above gives 200 here, not -56: only plain char has a signed decimal form.
    EXPECT_EQ(to_str(sc, std::dec), "200");
    EXPECT_EQ(to_str(sc, std::hex), "c8");
    EXPECT_EQ(to_str(static_cast<unsigned char>(0x0F), std::hex), "f");
}

TEST(ValueTextTest, NumbersBoolsAndDoubles) {
    EXPECT_EQ(to_str(-42), "-42");
    EXPECT_EQ(to_str(255, std::hex), "ff");
    EXPECT_EQ(to_str(0, std::hex), "0");
    EXPECT_EQ(to_str(ULLONG_MAX), "18446744073709551615");
    EXPECT_EQ(to_str(true), "true");
    EXPECT_EQ(to_str(false, std::hex), "false");
    EXPECT_EQ(to_str(0.1), "0.1");
    EXPECT_EQ(to_str(2.0), "2");
    // Doubles get the stream's default six significant digits, so the text does not always read
    // back as the same value.
    EXPECT_EQ(to_str(1234567.0), "1.23457e+06");
}

TEST(ValueTextTest, NumbersFromText) {
    // Starts at a non-zero value so that the 0 stored for the empty text is visible.
    int value = 7;
    EXPECT_TRUE(fromStr(value, "", std::dec));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(fromStr(value, "  42abc", std::dec));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(fromStr(value, "abc", std::dec));
    EXPECT_TRUE(fromStr(value, "ff", std::hex));
    EXPECT_EQ(value, 255);
    // Read as unsigned int this is 4294967291, which the cast to int turns back into -5.
    EXPECT_TRUE(fromStr(value, "-5", std::dec));
    EXPECT_EQ(value, -5);
    EXPECT_TRUE(fromStr(value, "17"));
    EXPECT_EQ(value, 17);

    unsigned u = 0;
    EXPECT_TRUE(fromStr(u, "4294967295", std::dec));
    EXPECT_EQ(u, 4294967295u);
    // One above the largest unsigned int makes the stream extraction fail, so overflow is reported
    // rather than wrapped.
    EXPECT_FALSE(fromStr(u, "4294967296", std::dec));

    short s = 0;
    // The interim type is unsigned short, so 65535 is still read and then cut to -1; 65536 no
    // longer fits the interim type and fails.
    EXPECT_TRUE(fromStr(s, "65535", std::dec));
    EXPECT_EQ(s, -1);
    EXPECT_FALSE(fromStr(s, "65536", std::dec));

    long long ll = 0;
    EXPECT_TRUE(fromStr(ll, "-9000000000", std::dec));
    EXPECT_EQ(ll, -9000000000LL);

    char c = 0;
    // With a manipulator a char is parsed as a number, by way of unsigned int. The check below
    // casts to unsigned char because plain char may hold 200 as -56.
    EXPECT_TRUE(fromStr(c, "200", std::dec));
    EXPECT_EQ(static_cast<unsigned char>(c), 200);
    EXPECT_TRUE(fromStr(c, "41", std::hex));
    EXPECT_EQ(c, 'A');

    short viaInterim = 0;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE(
        (moccl::fromStrWithInterimStorage<short, unsigned short>(viaInterim, "10", std::oct)));
    EXPECT_EQ(viaInterim, 8);
}

TEST(ValueTextTest, CharactersAndBoolsFromText) {
    char c = 'x';
    EXPECT_TRUE(fromStr(c, std::string("hello")));
    EXPECT_EQ(c, 'h');
    EXPECT_TRUE(fromStr(c, std::string()));
    EXPECT_EQ(c, '\0');
    signed char sc = 0;
    // Without a manipulator the character itself is stored, so the result is '9' (57 in ASCII) and
    // not the number 9.
    EXPECT_TRUE(fromStr(sc, std::string("9")));
    EXPECT_EQ(sc, '9');

    // Starts as true so that a failed conversion that still wrote false would be noticed.
    bool b = true;
    EXPECT_FALSE(fromStr(b, std::string("True")));
    EXPECT_TRUE(b);
    EXPECT_TRUE(fromStr(b, std::string("false")));
    EXPECT_FALSE(b);
    EXPECT_TRUE(fromStr(b, "true", std::hex));
    EXPECT_TRUE(b);
    EXPECT_FALSE(fromStr(b, std::string("1")));
}

TEST(ValueTextTest, TimeToText) {
    EXPECT_EQ(to_str(make_isotime(2024, 1, 5, 10, 11, 12, 34, 60)), "2024-01-05T10:11:12.34+01:00");
    EXPECT_EQ(to_str(make_isotime(2024, 1, 5, 10, 11, 12, 34, -210)),
              "2024-01-05T10:11:12.34-03:30");
    // A three-digit year is padded to four, which keeps the later fields at the positions
    // to_isotime reads. The hex manipulator has no effect.
    EXPECT_EQ(to_str(make_isotime(999, 12, 31, 23, 59, 59, 99, 0), std::hex),
              "0999-12-31T23:59:59.99+00:00");
    EXPECT_EQ(to_str(make_isotime(2024, 13, 5, 10, 11, 12, 34, 60)), moccl::BAD_TIME);
    EXPECT_EQ(to_str(NULL_ISOTIME), moccl::BAD_TIME);
    // Bias 60 with the flag cleared is not a valid time, although the date and the time of day are
    // in range.
    isotime noFlag = make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    noFlag.flags = 0;
    EXPECT_EQ(to_str(noFlag), moccl::BAD_TIME);
}

TEST(ValueTextTest, TextToTime) {
    const isotime expected = make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    const isotime parsed = moccl::to_isotime("2024-01-05T10:11:12.34+01:00");
    EXPECT_TRUE(sameRecord(parsed, expected));
    EXPECT_EQ(parsed.flags, 1);
    EXPECT_EQ(parsed.tzbias, 60);

    // 3 * 60 + 30 is 210, negated by the sign before the hours.
    const isotime west = moccl::to_isotime("2024-01-05T10:11:12.34-03:30");
    EXPECT_EQ(west.tzbias, -210);
    EXPECT_EQ(west.flags, 1);

    const isotime shortForm = moccl::to_isotime("2024-01-05T10:11:12+01:00");
    EXPECT_TRUE(sameRecord(shortForm, make_isotime(2024, 1, 5, 10, 11, 12, 0, 60)));

    // A zero offset leaves the whole zone word 0.
    const isotime utc = moccl::to_isotime("2024-01-05T10:11:12.34-00:00");
    // The minus is lost with the zero offset, so writing this record gives "+00:00".
    EXPECT_EQ(utc.tzbias, 0);
    EXPECT_EQ(utc.flags, 0);

    // Any other length: no hundredths and no zone.
    EXPECT_TRUE(sameRecord(moccl::to_isotime("2024-01-05T10:11:12"),
                           make_isotime(2024, 1, 5, 10, 11, 12, 0, 0)));

    EXPECT_TRUE(sameRecord(moccl::to_isotime(moccl::BAD_TIME), NULL_ISOTIME));
    EXPECT_TRUE(sameRecord(moccl::to_isotime(moccl::BAD_TIME_SHORT), NULL_ISOTIME));
    // These 13 characters hold the hour, but the minute would start at position 14, beyond the
    // end, so substr throws.
    EXPECT_THROW(moccl::to_isotime("2024-01-05T10"), std::out_of_range);

    // The round trip pins writer and parser to the same positions; it works for the 28-character
    // form, as to_str always writes the hundredths.
    const std::string text = "1999-12-31T23:59:59.99-12:00";
    EXPECT_EQ(to_str(moccl::to_isotime(text)), text);
}

TEST(ValueTextTest, TimeFromText) {
    isotime t{};
    EXPECT_TRUE(fromStr(t, std::string("2024-01-05T10:11:12.34+01:00")));
    EXPECT_TRUE(sameRecord(t, make_isotime(2024, 1, 5, 10, 11, 12, 34, 60)));
    EXPECT_TRUE(fromStr(t, "2024-01-05T10:11:12+00:00", std::hex));
    // The record held 34 hundredths from the first conversion, so 0 shows that the whole record
    // was replaced.
    EXPECT_EQ(t.hundredths, 0);

    // The null time is not a valid time.
    EXPECT_FALSE(fromStr(t, moccl::BAD_TIME));
    // Out-of-range fields and an offset beyond a day fail.
    EXPECT_FALSE(fromStr(t, std::string("2024-13-05T10:11:12.34+01:00")));
    // 24:01 is 1441 minutes, which fits the 12 bits and reaches the validity check unwrapped; that
    // check rejects it.
    EXPECT_FALSE(fromStr(t, std::string("2024-01-05T10:11:12.34+24:01")));
}

// A text too short to hold a time is a failed conversion, reported by the result like
// every other bad text, not an exception that callers of fromStr do not expect.
TEST(ValueTextTest, TimeFromShortTextFailsWithoutThrowing) {
    // A valid, non-null record, so that any write by a failed conversion shows up in the
    // comparison at the end of the loop.
    const isotime before = make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    // The lengths are 0, 4 and 16. The last is one short of the minimum: all fields up to the
    // minute are there, and only the read of the seconds would throw.
    for (const char* text : {"", "2024", "2024-01-05T10:11"}) {
        isotime t = before;
        // Starts as true so that the check for false passes only if fromStr really returned false.
        bool ok = true;
        EXPECT_NO_THROW(ok = fromStr(t, std::string(text))) << text;
        EXPECT_FALSE(ok) << text;
        EXPECT_TRUE(sameRecord(t, before)) << text;
    }
}

}  // namespace
