// Tests of the date-time record and the dat_ module.
#include "core/isotime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/precondition.h"
#include "tests/support/isotime_records.h"

namespace {

using qk::test::make_isotime;

// Renders a record as one line of text so that a single EXPECT_EQ compares the date, time,
// sub-second and zone fields, and a failure prints both sides readably. The reserved word is left
// out, so tests that care about it must check it on their own.
std::string fields(const isotime& t) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d%02d%02d bias %d flags %d",
                  t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths,
                  t.tenthousandths, t.millionths, static_cast<int>(t.tzbias),
                  static_cast<int>(t.flags));
    return text;
}

// The pattern with every X made a question mark (written so to avoid trigraph sequences).
std::string questions(std::string pattern) {
    // The loop goes by reference over the by-value parameter, so it edits the function's own copy
    // and the caller's pattern stays as it was.
    for (char& ch : pattern) {
        if (ch == 'X') ch = '?';
    }
    return pattern;
}

// Runs every test on a machine whose zone bias is fixed by the test.
class DatTest : public ::testing::Test {
  protected:
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // dat_set_tzbias_fp takes; this works because machineBias is static. A test can then change
    // the zone by assigning machineBias, without installing a source again. dat_timezone_bias is
    // not reset here: it keeps the bias obtained last until dat_get_tzbias runs again.
    void SetUp() override {
        machineBias = 0;
        dat_set_tzbias_fp([] { return machineBias; });
    }
    // The bias source belongs to the whole process, so the default is put back; otherwise later
    // tests outside this fixture would still read machineBias.
    void TearDown() override { dat_set_tzbias_fp(nullptr); }

    // Shared by the tests of the fixture, not created anew for each one, which is why SetUp sets
    // it back to 0.
    static inline int machineBias = 0;
};

TEST(IsotimeRecord, IsSixteenBytesAndZeroByDefault) {
    static_assert(sizeof(isotime) == 16);
    isotime t;
    EXPECT_TRUE(dat_isnull(t));
    EXPECT_TRUE(dat_isnull(NULL_ISOTIME));
    // The reserved word counts in the null check: a record with nothing else set is not null,
    // although it carries no date.
    t.reserved = 1;
    EXPECT_FALSE(dat_isnull(t));
    // The bias field holds 12 signed bits.
    t.tzbias = -1440;
    // Twelve signed bits hold -2048..2047, which covers the valid range -1440..1440 and also the
    // marker DAT_TZBIAS_UNKNOWN (-2047). One bit fewer would stop at -1024..1023 and cut off valid
    // biases.
    EXPECT_EQ(t.tzbias, -1440);
    t.tzbias = 2047;
    EXPECT_EQ(t.tzbias, 2047);
}

// Starts from one valid record and breaks a single rule at a time, so a failure points at the
// field whose check is wrong. The limits are tested from both sides: year 1 and 9999 pass, 0 and
// 10000 fail.
TEST(IsotimeRecord, ValidityRule) {
    const isotime good = make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    EXPECT_TRUE(dat_isvalid(good));
    EXPECT_TRUE(dat_isvalid(make_isotime(1, 1, 1)));
    EXPECT_TRUE(dat_isvalid(make_isotime(9999, 12, 31, 23, 59, 59, 99)));
    EXPECT_TRUE(
        dat_isvalid(make_isotime(2023, 2, 31)));  // the day is not checked against the month
    // The null record breaks the rule by its zero year, month and day. Code that treats null as a
    // case of its own must therefore test for it before it tests validity.
    EXPECT_FALSE(dat_isvalid(NULL_ISOTIME));

    struct Case {
        const char* what;
        void (*spoil)(isotime&);
    };
    // The bad zone values still fit their bit-fields (1441 in 12 signed bits, 2 in 4 bits), so
    // they reach the check unchanged instead of wrapping into valid ones. The last case leaves
    // bias 60 with flags 0, which is neither a zone word of 0 nor a recorded bias.
    const Case cases[] = {
        {"year 0", [](isotime& t) { t.year = 0; }},
        {"year 10000", [](isotime& t) { t.year = 10000; }},
        {"month 0", [](isotime& t) { t.month = 0; }},
        {"month 13", [](isotime& t) { t.month = 13; }},
        {"day 0", [](isotime& t) { t.day = 0; }},
        {"day 32", [](isotime& t) { t.day = 32; }},
        {"hour 24", [](isotime& t) { t.hour = 24; }},
        {"minute 60", [](isotime& t) { t.minute = 60; }},
        {"second 60", [](isotime& t) { t.second = 60; }},
        {"hundredths 100", [](isotime& t) { t.hundredths = 100; }},
        {"tenthousandths 100", [](isotime& t) { t.tenthousandths = 100; }},
        {"millionths 100", [](isotime& t) { t.millionths = 100; }},
        {"flags 2", [](isotime& t) { t.flags = 2; }},
        {"bias 1441", [](isotime& t) { t.tzbias = 1441; }},
        {"bias -1441", [](isotime& t) { t.tzbias = -1441; }},
        {"bias without flag", [](isotime& t) { t.flags = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the faults from adding up; otherwise the second case
        // would already fail because of the first.
        isotime t = good;
        c.spoil(t);
        EXPECT_FALSE(dat_isvalid(t)) << c.what;
    }
    // A recorded bias of 0 is valid as well. It differs from a time without a zone in the flags
    // field alone, and fields() shows that difference.
    isotime flagWithoutBias = make_isotime(2024, 1, 5);
    flagWithoutBias.flags = 1;
    EXPECT_TRUE(dat_isvalid(flagWithoutBias));
}

TEST_F(DatTest, ZoneTableHoldsItsFifteenEntries) {
    struct Row {
        int bias;
        const char* abbr;
        const char* name;
    };
    // Position matters: row i must be found at index i. The fifteen abbreviations all differ, so
    // for a lookup by abbreviation the first match is also the sole match, while a bias may occur
    // twice (NST and NZT both have -210).
    const Row rows[] = {
        {-600, "HST", "Hawaii Standard Time"},   {-540, "YST", "Yukon Standard Time"},
        {-480, "PST", "Pacific Standard Time"},  {-420, "MST", "Mountain Standard Time"},
        {-360, "CST", "Central Standard Time"},  {-300, "EST", "Eastern Standard Time"},
        {-240, "AST", "Atlantic Standard Time"}, {-210, "NST", "Newfoundland Standard Time"},
        {0, "GMT", "Greenwich Mean Time"},       {60, "WET", "Western Europe Time"},
        {120, "CET", "Central Europe Time"},     {180, "EET", "Eastern Europe Time"},
        {480, "SST", "Singapore Standard Time"}, {540, "JST", "Japan Standard Time"},
        {-210, "NZT", "New Zealand Time"},
    };
    for (int i = 0; i < 15; ++i) {
        const tz_entry* e = dat_tzarr(i);
        // ASSERT rather than EXPECT, because the next lines dereference the pointer and a null
        // would crash the test program instead of failing one test.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->bias, rows[i].bias) << i;
        EXPECT_STREQ(e->abbr, rows[i].abbr);
        EXPECT_STREQ(e->name, rows[i].name);
    }
    EXPECT_EQ(dat_tzarr(-1), nullptr);
    EXPECT_EQ(dat_tzarr(15), nullptr);
}

TEST_F(DatTest, ZoneTextsParse) {
    // No table entry has bias 77, so wherever 77 comes back below it can only be the fallback. The
    // call to dat_get_tzbias is needed: dat_asc2tz falls back to the stored dat_timezone_bias, and
    // setting machineBias alone does not change that.
    machineBias = 77;
    EXPECT_EQ(dat_get_tzbias(), 77);
    EXPECT_EQ(dat_timezone_bias.load(), 77);
    struct Case {
        const char* text;
        int bias;
    };
    // Signed texts are read as hours times 60 plus minutes: " -0530" gives -(5*60+30) = -330. The
    // result is not limited to -1440..1440, as "+9999" gives 99*60+99 = 6039. Names match on three
    // characters and by case, so "EST5" is EST but "est" falls back. Two leading blanks, a missing
    // digit or a letter among the digits also fall back.
    const Case cases[] = {
        {"NZT", -210}, {" -0530", -330}, {"+0100", 60},  {"-0000", 0},    {"+2400", 1440},
        {"GMT+1", 0},  {"CET", 120},     {"EST5", -300}, {"+05", 77},     {"est", 77},
        {"", 77},      {"  +0100", 77},  {"+01a0", 77},  {"+9999", 6039},
    };
    for (const Case& c : cases) EXPECT_EQ(dat_asc2tz(c.text), c.bias) << '"' << c.text << '"';
    EXPECT_EQ(dat_asc2tz(nullptr), 77);
}

TEST_F(DatTest, ZoneTextsFormat) {
    struct Case {
        int bias;
        const char* text;
    };
    // The sign is written apart from the magnitude, which is then split by 60: -210 gives 3 hours
    // 30, "-0330", and -2047 gives 34 hours 7, "-3407". The last case shows that biases beyond the
    // valid range are formatted too.
    const Case cases[] = {{-210, "-0330"}, {0, "+0000"},    {60, "+0100"},
                          {-600, "-1000"}, {1440, "+2400"}, {-2047, "-3407"}};
    for (const Case& c : cases) {
        char text[DAT_TZ_SIZE];
        EXPECT_EQ(dat_tz2asc(text, c.bias), 1);
        EXPECT_STREQ(text, c.text);
    }
    // A null buffer is a broken precondition and throws; it is not reported through the 0 return
    // value.
    EXPECT_THROW(dat_tz2asc(nullptr, 0), qk::PreconditionError);
}

TEST_F(DatTest, BiasSourceIsReplaceableAndUnknownCountsAsZero) {
    // The marker is turned into 0 before it is stored, so both the return value and
    // dat_timezone_bias show 0, and later fallbacks use 0 rather than -2047.
    dat_set_tzbias_fp([] { return DAT_TZBIAS_UNKNOWN; });
    EXPECT_EQ(dat_get_tzbias(), 0);
    EXPECT_EQ(dat_timezone_bias.load(), 0);
    dat_set_tzbias_fp([] { return -300; });
    EXPECT_EQ(dat_get_tzbias(), -300);
    dat_set_tzbias_fp(nullptr);
    // Compares with the function itself and not with a number, so the expectation holds in
    // whatever zone the test machine runs.
    EXPECT_EQ(dat_get_tzbias(), dat_system_tzbias());
}

TEST_F(DatTest, CurrentTimesCarryTheirZones) {
    // The clock reading cannot be predicted, so the checks cover the zone word and validity. A
    // bias other than 0 is needed to see flags 1 in the local record, and it also shows that the
    // UTC record ignores the machine's zone.
    machineBias = 90;
    isotime local;
    EXPECT_EQ(dat_lcltime(local), 1);
    EXPECT_EQ(local.tzbias, 90);
    EXPECT_EQ(local.flags, 1);
    EXPECT_TRUE(dat_isvalid(local));
    isotime utc;
    EXPECT_EQ(dat_utctime(&utc), 1);
    EXPECT_EQ(utc.tzbias, 0);
    EXPECT_EQ(utc.flags, 0);
    EXPECT_TRUE(dat_isvalid(utc));
}

TEST_F(DatTest, TextFormsOfAValidRecord) {
    isotime t = make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    // Makes the fraction .3456 so that the number of digits and the rounding show. dat_iso2asc
    // writes 34; dat_iso2ascEx writes 34 followed by the first digit of 56, giving 345. The rest
    // is cut off, as rounding would give 346.
    t.tenthousandths = 56;
    char text[64];

    EXPECT_EQ(dat_iso2asc(text, t, false), 1);
    EXPECT_STREQ(text, "05-JAN-2024 10:11:12.34 +0100");
    EXPECT_EQ(dat_iso2ascEx(text, t, false), 1);
    EXPECT_STREQ(text, "05-JAN-2024 10:11:12.345");
    EXPECT_EQ(dat_iso2smtp(text, t, false), 1);
    EXPECT_STREQ(text, "Fri, 05 Jan 2024 10:11:12 +0100");
    EXPECT_EQ(dat_iso2num(text, t), 1);
    EXPECT_STREQ(text, "01052024");

    machineBias = 60;
    EXPECT_EQ(dat_iso2rfc(text, t), 1);
    EXPECT_STREQ(text, "2024-01-05T10:11:12.34+01:00");
    // Here 10:11 at +60 is 09:11 UTC, and 3 hours 30 less is 05:41 on the same day.
    machineBias = -210;  // the ISO text is always in the machine's zone
    EXPECT_EQ(dat_iso2rfc(text, &t), 1);
    EXPECT_STREQ(text, "2024-01-05T05:41:12.34-03:30");
    machineBias = 0;
    EXPECT_EQ(dat_iso2rfc(text, t), 1);
    EXPECT_STREQ(text, "2024-01-05T09:11:12.34+00:00");

    // `local` shifts to the machine's bias first; the eight-digit text never shifts.
    machineBias = 0;
    EXPECT_EQ(dat_iso2asc(text, t, true), 1);
    EXPECT_STREQ(text, "05-JAN-2024 09:11:12.34 +0000");
    EXPECT_EQ(dat_iso2smtp(text, t, true), 1);
    EXPECT_STREQ(text, "Fri, 05 Jan 2024 09:11:12 +0000");
    EXPECT_EQ(dat_iso2ascEx(text, t, true), 1);
    EXPECT_STREQ(text, "05-JAN-2024 09:11:12.345");
    // 09:11 UTC less ten hours is 23:11 on the previous day. The weekday must be taken from the
    // shifted date, which is why the mail form changes from Fri to Thu.
    machineBias = -600;
    EXPECT_EQ(dat_iso2asc(text, t, true), 1);
    EXPECT_STREQ(text, "04-JAN-2024 23:11:12.34 -1000");
    EXPECT_EQ(dat_iso2smtp(text, t, true), 1);
    EXPECT_STREQ(text, "Thu, 04 Jan 2024 23:11:12 -1000");
    // Half past midnight at +60 is still 31 December 2024 in UTC and at the machine's bias of
    // -600. A shift before formatting would give "12312024", so this value proves that the
    // eight-digit form uses the stored fields.
    isotime newYear = make_isotime(2025, 1, 1, 0, 30, 0, 0, 60);
    EXPECT_EQ(dat_iso2num(text, newYear), 1);
    EXPECT_STREQ(text, "01012025");
}

TEST_F(DatTest, TextLengthsAreFixed) {
    // One-digit hour, minute, second and hundredths check the zero padding. The lengths expected
    // below are the buffer size constants less one for the NUL, so a change of a text form must
    // change its constant too.
    isotime t = make_isotime(2024, 12, 25, 1, 2, 3, 4, -210);
    char text[64];
    dat_iso2asc(text, t, false);
    EXPECT_EQ(std::strlen(text), 29u);
    dat_iso2ascEx(text, t, false);
    EXPECT_EQ(std::strlen(text), 24u);
    dat_iso2smtp(text, t, false);
    EXPECT_EQ(std::strlen(text), 31u);
    dat_iso2num(text, t);
    EXPECT_EQ(std::strlen(text), 8u);
    dat_iso2rfc(text, t);
    EXPECT_EQ(std::strlen(text), 28u);
    // The null and invalid texts carry no hundredths and are three characters shorter than a full
    // dat_iso2asc text. With the NUL they need 27 bytes, which fits the minimum buffers of
    // dat_iso2asc, dat_iso2smtp and dat_iso2rfc, the functions that write them.
    EXPECT_EQ(std::strlen(NULL_ASCTIME), 26u);
    EXPECT_EQ(std::strlen(BAD_ASCTIME), 26u);
    EXPECT_EQ(BAD_ASCTIME, questions("XX-XXX-XXXX XX:XX:XX +XXXX"));
    EXPECT_EQ(BAD_ASCTIME_EX, questions("XX-XXX-XXXX XX:XX:XX.XXX"));
}

TEST_F(DatTest, NullAndInvalidRecordsGiveTheirTexts) {
    char text[64];
    EXPECT_EQ(dat_iso2asc(text, NULL_ISOTIME, false), 1);
    EXPECT_STREQ(text, "00-000-0000 00:00:00 +0000");
    // Asking for local time must not shift a null record: the text stays the null text even though
    // no zone shift could accept such a record.
    EXPECT_EQ(dat_iso2asc(text, NULL_ISOTIME, true), 1);
    EXPECT_STREQ(text, NULL_ASCTIME);
    EXPECT_EQ(dat_iso2ascEx(text, NULL_ISOTIME, true), 1);
    EXPECT_STREQ(text, NULL_ASCTIME_EX);
    EXPECT_EQ(dat_iso2smtp(text, NULL_ISOTIME, false), 1);
    EXPECT_STREQ(text, NULL_ASCTIME);
    EXPECT_EQ(dat_iso2rfc(text, NULL_ISOTIME), 1);
    EXPECT_STREQ(text, NULL_ASCTIME);
    // Unlike the other forms, this one returns 0 for the null record, so its return value does not
    // tell null from invalid; the text does, zeros against question marks.
    EXPECT_EQ(dat_iso2num(text, NULL_ISOTIME), 0);
    EXPECT_STREQ(text, "00000000");

    isotime month13 = make_isotime(2024, 13, 5);
    isotime flags2 = make_isotime(2024, 1, 5);
    flags2.flags = 2;
    isotime bias1441 = make_isotime(2024, 1, 5, 0, 0, 0, 0, 1441);
    // With the reserved word set the record is not null, and with year 0 it is not valid, so it
    // must give the invalid text and not the null one.
    isotime onlyReserved;
    onlyReserved.reserved = 9;
    for (const isotime& bad : {month13, flags2, bias1441, onlyReserved}) {
        EXPECT_EQ(dat_iso2asc(text, bad, false), 0);
        EXPECT_STREQ(text, BAD_ASCTIME);
        EXPECT_EQ(dat_iso2asc(text, bad, true), 0);
        EXPECT_STREQ(text, BAD_ASCTIME);
        EXPECT_EQ(dat_iso2ascEx(text, bad, false), 0);
        EXPECT_STREQ(text, BAD_ASCTIME_EX);
        EXPECT_EQ(dat_iso2smtp(text, bad, false), 0);
        EXPECT_STREQ(text, BAD_ASCTIME);
        EXPECT_EQ(dat_iso2rfc(text, bad), 0);
        EXPECT_STREQ(text, BAD_ASCTIME);
        EXPECT_EQ(dat_iso2num(text, bad), 0);
        EXPECT_EQ(text, questions("XXXXXXXX"));
    }
}

TEST_F(DatTest, DayMonthYearTextRoundTrips) {
    machineBias = 333;  // must not matter: the texts are written without conversion
    // The records use hundredths at most, since the text has two fraction digits and finer ones
    // would be lost on the way. They include the first and last valid years with the extreme
    // biases -1440 and 1440, and a record without a zone, whose "+0000" must read back as flags 0.
    isotime records[] = {
        make_isotime(2024, 1, 5, 10, 11, 12, 34, 60),
        make_isotime(1999, 12, 31, 23, 59, 59, 99, -210),
        make_isotime(2000, 2, 29, 0, 0, 0, 0, 0),
        make_isotime(1, 1, 1, 0, 0, 0, 1, -1440),
        make_isotime(9999, 6, 15, 12, 30, 45, 50, 1440),
        make_isotime(2024, 7, 4, 1, 2, 3, 4, -600),
    };
    for (const isotime& original : records) {
        char text[DAT_ASC_SIZE];
        ASSERT_EQ(dat_iso2asc(text, original, false), 1);
        isotime back;
        EXPECT_EQ(dat_asc2iso(back, text), 1) << text;
        EXPECT_EQ(fields(back), fields(original)) << text;
    }
}

TEST_F(DatTest, DayMonthYearTextParsing) {
    machineBias = 45;
    // Loads 45 into dat_timezone_bias, the value the parser uses when a text has no zone; the
    // assignment to machineBias would not reach it by itself.
    dat_get_tzbias();
    isotime t = make_isotime(2020, 1, 1);
    EXPECT_EQ(dat_asc2iso(&t, NULL_ASCTIME), 1);
    EXPECT_TRUE(dat_isnull(t));

    EXPECT_EQ(dat_asc2iso(t, "05-JAN-2024 10:11:12.34 CET"), 1);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 1, 5, 10, 11, 12, 34, 120)));
    // The record still holds bias 120 and flags 1 from the parse before, so flags 0 here shows
    // that the zone word is overwritten and not merged.
    EXPECT_EQ(dat_asc2iso(t, "05-DEC-2024 10:11:12.34 +0000"), 1);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.flags, 0);
    // Separators are not checked, and a missing zone falls back to the last machine bias.
    EXPECT_EQ(dat_asc2iso(t, "05/MAR/2024/10/11/12/34"), 1);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 3, 5, 10, 11, 12, 34, 45)));

    // Only a whole upper-case month name is accepted; anything else gives the null record.
    for (const char* bad : {"05-jan-2024 10:11:12.34 +0100", "05-XYZ-2024 10:11:12.34 +0100",
                            "05-N_F-2024 10:11:12.34 +0100", "05-AN", ""}) {
        // Refilled before each text, so the null record afterwards proves that a failed parse
        // clears the target instead of leaving the old date in it.
        t = make_isotime(2020, 1, 1);
        EXPECT_EQ(dat_asc2iso(t, bad), 0) << '"' << bad << '"';
        EXPECT_TRUE(dat_isnull(t)) << '"' << bad << '"';
    }
}

TEST_F(DatTest, ZoneShiftAcrossTheYear) {
    // Adding 60 minutes to 23:30 on 31 December carries through the hour, day, month and year at
    // once, while the seconds and the three sub-second fields must pass through unchanged.
    isotime utc = make_isotime(2024, 12, 31, 23, 30, 15, 67);
    utc.tenthousandths = 8;
    utc.millionths = 9;
    isotime east;
    EXPECT_EQ(dat_adjtime(east, utc, 60), 1);
    isotime expected = make_isotime(2025, 1, 1, 0, 30, 15, 67, 60);
    expected.tenthousandths = 8;
    expected.millionths = 9;
    EXPECT_EQ(fields(east), fields(expected));

    isotime back;
    EXPECT_EQ(dat_adjtime(&back, &east, 0), 1);
    EXPECT_EQ(fields(back), fields(utc));
    EXPECT_EQ(back.flags, 0);

    // In place, keeping seconds and sub-seconds; minutes borrow from the hour.
    isotime t = make_isotime(2024, 3, 1, 0, 15, 42, 11);
    t.reserved = 5;
    // Target and source are the same object, so the shift must not read a source field after
    // overwriting it. 00:15 less 3 hours 30 is 20:45 on the day before, and in 2024 the day before
    // 1 March is 29 February.
    EXPECT_EQ(dat_adjtime(t, t, -210), 1);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 2, 29, 20, 45, 42, 11, -210)));
    EXPECT_EQ(t.reserved, 0u);  // a shifted record is built from zero
}

TEST_F(DatTest, ZoneShiftCarriesWholeDaysBetweenDistantZones) {
    // -24 h and +24 h are 48 hours apart: the date moves by two days.
    struct Case {
        isotime from;
        int newBias;
        isotime expected;
    };
    // The shift is the new bias less the old one, up to 2880 minutes either way, so a single day
    // of carry is not enough. In the fifth case midnight on 1 January at +1440 is 31 December
    // 00:00 UTC; 1000 minutes (16:40) less is 30 December 07:20.
    const Case cases[] = {
        {make_isotime(2024, 12, 30, 23, 30, 0, 0, -1440), 1440,
         make_isotime(2025, 1, 1, 23, 30, 0, 0, 1440)},
        {make_isotime(2025, 1, 1, 23, 30, 0, 0, 1440), -1440,
         make_isotime(2024, 12, 30, 23, 30, 0, 0, -1440)},
        {make_isotime(2024, 2, 28, 23, 0, 0, 0, -1440), 1440,
         make_isotime(2024, 3, 1, 23, 0, 0, 0, 1440)},
        {make_isotime(2023, 2, 28, 1, 0, 0, 0, 1440), -1440,
         make_isotime(2023, 2, 26, 1, 0, 0, 0, -1440)},
        {make_isotime(2024, 1, 1, 0, 0, 0, 0, 1440), -1000,
         make_isotime(2023, 12, 30, 7, 20, 0, 0, -1000)},
        {make_isotime(2024, 6, 15, 12, 0, 0, 0, -1440), 0,
         make_isotime(2024, 6, 16, 12, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        isotime out;
        EXPECT_EQ(dat_adjtime(out, c.from, c.newBias), 1) << fields(c.from);
        EXPECT_EQ(fields(out), fields(c.expected)) << fields(c.from);
        EXPECT_EQ(dat_compare(out, c.from), 0) << "the same moment";
    }
}

TEST_F(DatTest, ZoneShiftRefusals) {
    isotime source = make_isotime(2024, 5, 6, 7, 8, 9, 10, 60);
    source.reserved = 3;
    isotime target = make_isotime(1999, 1, 1);
    // A refusal still writes: the target's old date is replaced by the source, reserved word
    // included. A caller must look at the return value, because the target holds a plausible
    // record in the old zone.
    EXPECT_EQ(dat_adjtime(target, source, 1500), 0);
    EXPECT_EQ(fields(target), fields(source));
    EXPECT_EQ(target.reserved, 3u);
    EXPECT_EQ(dat_adjtime(target, source, -1441), 0);

    isotime invalid = make_isotime(2024, 13, 1);
    EXPECT_EQ(dat_adjtime(target, invalid, 60), 0);
    EXPECT_EQ(fields(target), fields(invalid));

    // The same bias copies the record unchanged, reserved word included.
    target = NULL_ISOTIME;
    // With equal biases the record is copied whole and keeps its reserved word, whereas a real
    // shift sets that word to 0.
    EXPECT_EQ(dat_adjtime(target, source, 60), 1);
    EXPECT_EQ(target.reserved, 3u);

    // With a null pointer on either side nothing is written, so the target must still show its
    // 1999 date at the end.
    target = make_isotime(1999, 1, 1);
    EXPECT_EQ(dat_adjtime(nullptr, &source, 0), 0);
    EXPECT_EQ(dat_adjtime(&target, nullptr, 0), 0);
    EXPECT_EQ(fields(target), fields(make_isotime(1999, 1, 1)));
}

TEST_F(DatTest, CompareOrdersMomentsAcrossZones) {
    isotime tenEast = make_isotime(2024, 1, 5, 10, 0, 0, 0, 60);
    isotime nineUtc = make_isotime(2024, 1, 5, 9, 0, 0, 0, 0);
    EXPECT_EQ(dat_compare(tenEast, nineUtc), 0);
    EXPECT_EQ(dat_compare(nullptr, nullptr), 0);
    // The sign is the reverse of strcmp: 1 means that the first argument is the earlier one.
    // Anyone who sorts with this function has to keep that in mind.
    EXPECT_EQ(dat_compare(nullptr, &nineUtc), 1);
    EXPECT_EQ(dat_compare(&nineUtc, nullptr), -1);

    isotime later = nineUtc;
    // The smallest step a record can hold; it must decide the comparison when all the coarser
    // fields are equal.
    later.millionths = 1;
    EXPECT_EQ(dat_compare(nineUtc, later), 1);
    EXPECT_EQ(dat_compare(later, nineUtc), -1);
    isotime earlierYear = make_isotime(2023, 12, 31, 23, 59, 59, 99);
    EXPECT_EQ(dat_compare(earlierYear, nineUtc), 1);
    // A moment in -10:00 on the 4th is after 09:00 UTC on the 5th.
    EXPECT_EQ(dat_compare(make_isotime(2024, 1, 4, 23, 30, 0, 0, -600), nineUtc), -1);
    // The null time is the earliest time.
    EXPECT_EQ(dat_compare(NULL_ISOTIME, nineUtc), 1);

    // The set treats two records as the same key when neither is earlier than the other, so the
    // same moment written in two zones is stored once and the later insertion is dropped.
    std::set<isotime, csl::CompareISOTIME> ordered{later, tenEast, earlierYear, nineUtc};
    ASSERT_EQ(ordered.size(), 3u);  // tenEast and nineUtc are the same moment
    EXPECT_EQ(fields(*ordered.begin()), fields(earlierYear));
    EXPECT_EQ(fields(*ordered.rbegin()), fields(later));
}

TEST_F(DatTest, DeltaDaysCountsStartedDays) {
    const isotime start = make_isotime(2024, 1, 1, 10);
    // The smallest excess over a whole number of days opens a new day: one hundredth of a second
    // already counts as 1.
    isotime hundredthLater = start;
    hundredthLater.hundredths = 1;
    struct Case {
        isotime other;
        std::uint32_t days;
    };
    // Days run from the start's time of day, not from midnight: 09:00 on the next day is 23 hours
    // and counts 1, 10:00 is exactly 1, and 10:01 counts 2. From 1 January to 1 March 2024 it is
    // 31 + 29 = 60.
    const Case cases[] = {
        {start, 0},
        {hundredthLater, 1},
        {make_isotime(2024, 1, 2, 9), 1},
        {make_isotime(2024, 1, 2, 10), 1},
        {make_isotime(2024, 1, 2, 10, 1), 2},
        {make_isotime(2025, 1, 1, 10), 366},
        {make_isotime(2024, 3, 1, 10), 60},
        {make_isotime(2024, 1, 2, 10, 0, 0, 0, 60), 1},  // 09:00 UTC on the 2nd
        {make_isotime(2023, 12, 31, 10), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dat_deltadays(start, c.other), c.days) << fields(c.other);
        EXPECT_EQ(dat_deltadays(c.other, start), c.days) << fields(c.other);
    }
    // Month by month with every fourth year a leap year, also where the day-number formula
    // truncates: 2100 has a 29 February.
    EXPECT_EQ(dat_deltadays(make_isotime(2100, 2, 28), make_isotime(2100, 3, 1)), 2u);
    EXPECT_EQ(dat_deltadays(make_isotime(1899, 3, 1), make_isotime(1900, 3, 1)), 366u);
}

TEST_F(DatTest, SecondsBetweenRecords) {
    EXPECT_EQ(dat_seconds(make_isotime(1900, 1, 1), make_isotime(1900, 3, 1)), 59u * 86400);
    EXPECT_EQ(dat_seconds(make_isotime(2024, 1, 1, 0, 0, 0), make_isotime(2024, 1, 1, 0, 0, 59)),
              59u);
    // Reversed arguments give 0; a plain unsigned subtraction would wrap to a huge count instead.
    EXPECT_EQ(dat_seconds(make_isotime(2024, 1, 1, 0, 0, 59), make_isotime(2024, 1, 1, 0, 0, 0)),
              0u);
    EXPECT_EQ(
        dat_seconds(make_isotime(2024, 1, 5, 10, 0, 0, 0, 60), make_isotime(2024, 1, 5, 9, 0, 30)),
        30u);
    EXPECT_EQ(dat_seconds(make_isotime(2023, 12, 31, 23, 0, 0), make_isotime(2024, 1, 1, 1, 0, 1)),
              7201u);
    // Sub-seconds are ignored.
    isotime a = make_isotime(2024, 1, 1, 0, 0, 1, 50);
    // From 1.50 to 2.10 seconds is 0.6 seconds, yet the result is 1: the whole seconds are
    // subtracted and the fractions take no part, not even in rounding.
    isotime b = make_isotime(2024, 1, 1, 0, 0, 2, 10);
    EXPECT_EQ(dat_seconds(a, b), 1u);
}

TEST_F(DatTest, ElapsedText) {
    struct Case {
        std::uint32_t seconds;
        const char* text;
    };
    // 90061 is 86400 + 3600 + 60 + 1, hence "1 01:01:01". The day number appears from 86400
    // seconds on and is left out below that, so the length of the text varies.
    const Case cases[] = {{90061, "1 01:01:01"}, {59, "00:00:59"},
                          {0, "00:00:00"},       {86399, "23:59:59"},
                          {86400, "1 00:00:00"}, {30 * 86400 + 3600, "30 01:00:00"}};
    for (const Case& c : cases) {
        isotime a = make_isotime(2024, 1, 1);
        isotime b = a;
        // The end record comes from dat_addsecs, so a fault in that function would show up here as
        // well as in its own tests.
        dat_addsecs(b, c.seconds);
        char text[DAT_ELAPSED_SIZE];
        EXPECT_EQ(dat_elapsed(text, a, b), 1);
        EXPECT_STREQ(text, c.text);
    }
    char text[DAT_ELAPSED_SIZE];
    dat_elapsed(text, make_isotime(2024, 1, 2), make_isotime(2024, 1, 1));
    EXPECT_STREQ(text, "00:00:00");
}

TEST_F(DatTest, AddAndSubtractSecondsWithCalendarCarries) {
    struct Case {
        isotime from;
        std::uint32_t seconds;
        isotime to;
    };
    // The largest count is 49710 days and 23295 seconds (06:28:15). The 136 years from 2024 to
    // 2160 take 136*365 + 34 leap days = 49674 days, and the remaining 36 days lead to 6 February.
    const Case cases[] = {
        {make_isotime(2024, 12, 31, 23, 59, 59), 1, make_isotime(2025, 1, 1, 0, 0, 0)},
        {make_isotime(2024, 3, 1, 0, 0, 0), 0, make_isotime(2024, 3, 1, 0, 0, 0)},
        {make_isotime(2023, 2, 28, 12, 0, 0), 86400, make_isotime(2023, 3, 1, 12, 0, 0)},
        {make_isotime(2024, 2, 28, 12, 0, 0), 86400, make_isotime(2024, 2, 29, 12, 0, 0)},
        {make_isotime(2024, 1, 1, 0, 0, 0), 366u * 86400, make_isotime(2025, 1, 1, 0, 0, 0)},
        {make_isotime(2024, 1, 30, 23, 59, 59), 40u * 86400 + 1,
         make_isotime(2024, 3, 11, 0, 0, 0)},
        // The largest count; 2100 is a leap year here, one day more than the Gregorian
        // calendar's 7 February.
        {make_isotime(2024, 1, 1, 0, 0, 0), 4294967295u, make_isotime(2160, 2, 6, 6, 28, 15)},
    };
    for (const Case& c : cases) {
        isotime t = c.from;
        EXPECT_EQ(dat_addsecs(t, c.seconds), 1);
        EXPECT_EQ(fields(t), fields(c.to)) << "+" << c.seconds << " from " << fields(c.from);
        // Goes on from the record just moved, so the same count must lead back to the starting
        // fields, through the same month and year ends.
        EXPECT_EQ(dat_subsecs(&t, c.seconds), 1);
        EXPECT_EQ(fields(t), fields(c.from)) << "-" << c.seconds << " from " << fields(c.to);
    }
    isotime t = make_isotime(2024, 3, 1, 0, 0, 0);
    dat_subsecs(t, 1);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 2, 29, 23, 59, 59)));
    t = make_isotime(2024, 3, 10);
    // Ten days back from 10 March is 29 February, and thirty more is 30 January, so the
    // subtraction has to cross two month ends of different length.
    dat_subsecs(t, 40u * 86400);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 1, 30)));

    // The zone and the sub-second fields are left alone.
    t = make_isotime(2024, 6, 1, 12, 0, 0, 42, -300);
    t.millionths = 7;
    dat_addsecs(t, 3600);
    EXPECT_EQ(t.tzbias, -300);
    EXPECT_EQ(t.hundredths, 42);
    EXPECT_EQ(t.millionths, 7);
    EXPECT_EQ(t.hour, 13);
}

TEST_F(DatTest, AddThenSubtractIsTheIdentityOverAYear) {
    const isotime start = make_isotime(2023, 11, 17, 5, 6, 7);
    // The step is 102947 seconds, one day and 04:35:47, so both the date and the time of day
    // change between rounds. The 400 days from November 2023 run into December 2024 and pass 29
    // February.
    for (std::uint32_t n = 0; n < 400u * 86400; n += 7919 * 13) {
        isotime t = start;
        dat_addsecs(t, n);
        ASSERT_TRUE(dat_isvalid(t)) << n;
        // Checks the two functions against each other: the distance measured must be exactly the
        // count that was added.
        EXPECT_EQ(dat_seconds(start, t), n);
        dat_subsecs(t, n);
        ASSERT_EQ(fields(t), fields(start)) << n;
    }
}

TEST_F(DatTest, CalendarHelpers) {
    EXPECT_EQ(dat_monthsend(2, 2100), 29);
    EXPECT_EQ(dat_monthsend(2, 2024), 29);
    EXPECT_EQ(dat_monthsend(2, 2023), 28);
    EXPECT_EQ(dat_monthsend(4, 2023), 30);
    EXPECT_EQ(dat_monthsend(11, 2023), 30);
    EXPECT_EQ(dat_monthsend(12, 2023), 31);
    // Months outside 1..12 give 31 and no error, so the result cannot be used to check a month.
    EXPECT_EQ(dat_monthsend(13, 2023), 31);
    EXPECT_EQ(dat_monthsend(0, 2023), 31);

    EXPECT_EQ(dat_dow(1, 1, 1900), 1u);
    EXPECT_EQ(dat_dow(5, 1, 2024), 5u);
    EXPECT_EQ(dat_dow(29, 2, 2024), 4u);
    EXPECT_EQ(dat_dow(1, 3, 1900), 4u);
}

TEST_F(DatTest, DayOfYearText) {
    struct Case {
        isotime t;
        const char* text;
    };
    // The year part is the year less 1900, so 2024 gives 124. The day part of 1 March is 31 + 29 +
    // 1 = 61 in 2024 and 60 in 2023. Both parts are padded to three digits, which keeps "000001"
    // and "099365" at the six characters that dat_jul2iso needs.
    const Case cases[] = {
        {make_isotime(2024, 1, 5), "124005"}, {make_isotime(2024, 3, 1), "124061"},
        {make_isotime(2023, 3, 1), "123060"}, {make_isotime(2024, 12, 31), "124366"},
        {make_isotime(1900, 1, 1), "000001"}, {make_isotime(1999, 12, 31), "099365"},
    };
    for (const Case& c : cases) {
        char text[DAT_JUL_SIZE];
        EXPECT_EQ(dat_iso2jul(text, c.t), 1);
        EXPECT_STREQ(text, c.text);
        isotime back;
        EXPECT_EQ(dat_jul2iso(back, text), 1) << text;
        EXPECT_EQ(back.year, c.t.year);
        EXPECT_EQ(back.month, c.t.month);
        EXPECT_EQ(back.day, c.t.day);
    }
    char text[DAT_JUL_SIZE];
    // A null pointer stands for the current time, so only the length can be checked.
    EXPECT_EQ(dat_iso2jul(text, nullptr), 1);  // now
    EXPECT_EQ(std::strlen(text), 6u);

    // The text has no zone, so the result is midnight in the machine's zone: the bias is recorded
    // with flags 1 and the hour is not moved.
    machineBias = 60;
    isotime t;
    EXPECT_EQ(dat_jul2iso(t, "124061"), 1);
    EXPECT_EQ(fields(t), fields(make_isotime(2024, 3, 1, 0, 0, 0, 0, 60)));
    // The texts fail in turn for a letter, day 367 of a leap year, day 366 of a common year, day
    // 0, and missing digits. The record is still filled from the parse above when the first one
    // runs, so that round also shows that it is cleared.
    for (const char* bad : {"12a005", "124367", "123366", "124000", "12"}) {
        EXPECT_EQ(dat_jul2iso(t, bad), 0) << bad;
        EXPECT_TRUE(dat_isnull(t));
    }
    EXPECT_EQ(dat_jul2iso(t, nullptr), 1);  // now
    EXPECT_TRUE(dat_isvalid(t));
}

}  // namespace
