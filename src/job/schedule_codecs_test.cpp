// Tests of the schedule codecs: list texts both ways, schedules, histories, items and their
// descriptions, and the next firing time in a fixed zone.
#include "job/schedule_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job/job_clock_fixture.h"
#include "tests/support/isotime_records.h"

namespace {

struct ListCase {
    const char* text;
    std::uint32_t base;
    bool last;
    std::uint32_t mask;
};

TEST(ScheduleLists, TextToMask) {
    const ListCase cases[] = {
        {"1,3,5-7", 0, false, 0xEA},
        {"1,3,5-7", 1, false, 0x75},
        {"1.3", 0, false, 0xA},           // "." separates like ","
        {"L", 0, true, 0x1},              // LAST
        {"l", 0, false, 0x1},             // without LAST a word is 0, which is bit 0 at base 0
        {"28-L", 0, true, 0xF0000001},    // a range to LAST ends at 31 and sets LAST
        {"7-3", 0, false, 0x0},           // reversed: ignored
        {"*", 5, false, 0xFFFFFFFF},
        {"", 0, false, 0x0},
        {",,", 0, false, 0x0},
        {"0-40", 10, false, 0x7FFFFFFF},  // 10..40 set bits 0..30
        {"0-4000000000", 0, false, 0xFFFFFFFF},
    };
    for (const ListCase& c : cases) {
        std::uint32_t mask = 0x12345678;
        EXPECT_EQ(pln_ent2msk(&mask, c.text, c.base, c.last), 1);
        EXPECT_EQ(mask, c.mask) << c.text << " base " << c.base;
    }
}

TEST(ScheduleLists, MaskToText) {
    const ListCase cases[] = {
        {"1,3,5-7", 0, false, 0xEA},
        {"2,4,6-8", 1, false, 0xEA},
        {"28-LAST", 0, true, 0xF0000001},
        {"LAST", 0, true, 0x1},
        {"1,LAST", 0, true, 0x3},
        {"31,LAST", 0, true, 0x80000001},
        {"0-1", 0, false, 0x3},
        {"0", 0, true, 0x0},
        {"*", 0, true, 0xFFFFFFFF},
    };
    for (const ListCase& c : cases) {
        char out[PLN_LIST_SIZE];
        EXPECT_EQ(pln_msk2ent(out, c.mask, c.base, c.last), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
}

TEST(ScheduleLists, SixtyFourBitMasks) {
    std::uint32_t low = 1;
    std::uint32_t high = 1;
    EXPECT_EQ(pln_ent2msk64(&low, &high, "0-59", 60), 1);
    EXPECT_EQ(low, 0xFFFFFFFFu);
    EXPECT_EQ(high, 0x0FFFFFFFu);
    char out[PLN_LIST_SIZE] = "untouched";
    EXPECT_EQ(pln_msk2ent64(out, low, high, 60), 1);
    EXPECT_STREQ(out, "*");

    EXPECT_EQ(pln_ent2msk64(&low, &high, "0,15,30,45", 60), 1);
    EXPECT_EQ(low, (1u << 0) | (1u << 15) | (1u << 30));
    EXPECT_EQ(high, 1u << 13);
    EXPECT_EQ(pln_msk2ent64(out, low, high, 60), 10);
    EXPECT_STREQ(out, "0,15,30,45");

    pln_ent2msk64(&low, &high, "58-70,3-1", 60);  // held to the 60 values; reversed ignored
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, (1u << 26) | (1u << 27));
    EXPECT_EQ(pln_msk2ent64(out, low, high, 60), 5);
    EXPECT_STREQ(out, "58-59");

    std::strcpy(out, "untouched");
    EXPECT_EQ(pln_msk2ent64(out, 0, 0, 60), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(pln_msk2ent64(out, 0, 0, 0), 1);
    EXPECT_STREQ(out, "*");
}

TEST(ScheduleTexts, ScheduleBothWays) {
    cronblk s;
    ASSERT_EQ(pln_str2crn(&s, "0,30/2/1-5,L/*/1-5 trailing"), 1);
    EXPECT_EQ(s.minutes_low, (1u << 0) | (1u << 30));
    EXPECT_EQ(s.minutes_high, 0u);
    EXPECT_EQ(s.hours, 1u << 2);
    EXPECT_EQ(s.days, 0x3Eu | 1u);
    EXPECT_EQ(s.months, 0xFFFFFFFFu);
    EXPECT_EQ(s.weekdays, 0x3Eu);
    char out[PLN_SCHEDULE_SIZE];
    ASSERT_GT(pln_crn2str(out, &s), 0);
    EXPECT_STREQ(out, "0,30/2/1-5,LAST/*/1-5");

    for (const char* bad : {"0//*/*/*", "0/2/*/*", "0/2/*/*/", "", "0/2/*/*/ 1"})
        EXPECT_EQ(pln_str2crn(&s, bad), 0) << bad;

    cronblk noMinutes;
    noMinutes.hours = 1;
    EXPECT_EQ(pln_crn2str(out, &noMinutes), 0);
}

TEST(ScheduleTexts, TheLongestSchedulesReadBackWhole) {
    // Every other minute and every other day: far past the 127 characters of a short parse
    // buffer, yet what the writer gives must read back as it was.
    cronblk s;
    s.minutes_low = 0x55555555;
    s.minutes_high = 0x05555555;
    s.hours = 0x555555;
    s.days = 0xAAAAAAAB;
    s.months = 0x1554;
    s.weekdays = 0x55;
    char out[PLN_SCHEDULE_SIZE];
    const int length = pln_crn2str(out, &s);
    ASSERT_GT(length, 127);
    cronblk back;
    ASSERT_EQ(pln_str2crn(&back, out), 1);
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0) << out;
}

TEST(ScheduleTexts, HistoryItemAndDescription) {
    histblk h;
    ASSERT_EQ(pln_str2hst(&h, "1/2/3/-4/5/6"), 1);
    EXPECT_EQ(h.value[3], -4);
    char hist[PLN_HISTORY_SIZE];
    EXPECT_EQ(pln_hst2str(hist, &h), 12);
    EXPECT_STREQ(hist, "1/2/3/-4/5/6");
    EXPECT_EQ(pln_str2hst(&h, "1/2//4/5/6"), 0);
    EXPECT_EQ(pln_str2hst(&h, "1/2/3/4/5"), 0);

    itemblk item;
    item.area[0] = 'x';
    ASSERT_EQ(pln_str2itm(&item, "18/0,30/2/1-5,LAST/*/1-5/1/2/3/-4/5/6"), 1);
    EXPECT_EQ(item.area[0], '\0');
    EXPECT_EQ(item.kind, 18);
    EXPECT_EQ(item.history.value[5], 6);
    char text[PLN_ITEM_SIZE];
    ASSERT_GT(pln_itm2str(text, &item), 0);
    EXPECT_STREQ(text, "18/0,30/2/1-5,LAST/*/1-5/1/2/3/-4/5/6");
    EXPECT_EQ(pln_str2itm(&item, "1/0/2/*/*/1-5/1/2/3"), 0);  // history cut short
    EXPECT_EQ(pln_str2itm(&item, "1/0/2/*/*"), 0);

    ASSERT_EQ(pln_str2itm(&item, "17/0,30/2/1-5,LAST/*/1-5/1/2/3/-4/5/6"), 1);
    descblk d;
    std::strcpy(d.kind, "before");
    EXPECT_EQ(pln_itm2dsc(&d, &item), 0);
    EXPECT_STREQ(d.kind, "FULL(delta)");
    EXPECT_STREQ(d.trigger, "<manual>");
    EXPECT_STREQ(d.schedule, "0,30/2/1-5,LAST/*/1-5");
    EXPECT_STREQ(d.history, "1/2/3/-4/5/6");
    item.kind = 2;
    pln_itm2dsc(&d, &item);
    EXPECT_STREQ(d.kind, "INCR");
    item.kind = 4;
    pln_itm2dsc(&d, &item);
    EXPECT_STREQ(d.kind, "DIFF");
    item.kind = 3;  // no single job kind: the text stays
    pln_itm2dsc(&d, &item);
    EXPECT_STREQ(d.kind, "DIFF");
}

isotime utc(int year, int month, int day, int hour, int minute, int second) {
    return qk::test::make_isotime(year, month, day, hour, minute, second);
}

std::string show(const isotime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d bias %d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, static_cast<int>(t.tzbias));
    return text;
}

TEST(NextFiringTime, InCalendarOrder) {
    qk::test::FixedJobClock clock("UTC", 0);
    struct Case {
        const char* schedule;
        isotime from;
        const char* next;
    } cases[] = {
        // Weekdays at 02:00: from Saturday 6 January 2024 10:00 to Monday.
        {"0/2/*/*/1-5", utc(2024, 1, 6, 10, 0, 0), "2024-01-08 02:00:00 bias 0"},
        // A start within a minute moves to the next whole minute.
        {"*/*/*/*/*", utc(2024, 1, 6, 10, 15, 30), "2024-01-06 10:16:00 bias 0"},
        {"*/*/*/*/*", utc(2024, 1, 6, 10, 15, 0), "2024-01-06 10:15:00 bias 0"},
        // LAST: the last day of each month, 29 February in a leap year.
        {"0/0/L/*/*", utc(2024, 2, 10, 0, 0, 0), "2024-02-29 00:00:00 bias 0"},
        {"0/0/L/*/*", utc(2024, 2, 29, 0, 1, 0), "2024-03-31 00:00:00 bias 0"},
        // The last day that LAST added for February is not kept for April.
        {"0/0/30,L/2,4/*", utc(2024, 2, 29, 0, 1, 0), "2024-04-30 00:00:00 bias 0"},
        {"0/0/29,L/2,4/*", utc(2024, 3, 1, 0, 0, 0), "2024-04-29 00:00:00 bias 0"},
        {"0/0/30,L/2,4/*", utc(2024, 4, 30, 0, 1, 0), "2025-02-28 00:00:00 bias 0"},
        // A start month outside the schedule: its later months begin at day 1.
        {"0/3/5/3/*", utc(2024, 1, 20, 0, 0, 0), "2024-03-05 03:00:00 bias 0"},
        {"30/23/31/12/*", utc(2024, 12, 31, 23, 31, 0), "2025-12-31 23:30:00 bias 0"},
    };
    for (const Case& c : cases) {
        isotime t = c.from;
        EXPECT_EQ(pln_str2iso(&t, c.schedule), 1) << c.schedule;
        EXPECT_EQ(show(t), c.next) << c.schedule << " from " << show(c.from);
    }
}

TEST(NextFiringTime, SearchesInTheMachinesZone) {
    qk::test::FixedJobClock clock("<+01>-1", 0);
    // 23:30 UTC on Saturday is 00:30 on Sunday at one hour east.
    isotime t = utc(2024, 1, 6, 23, 30, 0);
    ASSERT_EQ(pln_str2iso(&t, "0/2/*/*/0"), 1);
    EXPECT_EQ(show(t), "2024-01-07 02:00:00 bias 60");
    EXPECT_EQ(t.flags, 1);
}

TEST(NextFiringTime, NoTimeOrNoSchedule) {
    qk::test::FixedJobClock clock("UTC", 0);
    isotime t = utc(2024, 1, 1, 0, 0, 0);
    EXPECT_EQ(pln_str2iso(&t, "0/0/31/2/*"), 0);  // 31 February never comes
    EXPECT_TRUE(dat_isnull(t));

    t = utc(2024, 1, 1, 0, 0, 0);
    EXPECT_EQ(pln_str2iso(&t, "0/0/*/*"), 0);  // does not parse: t unchanged
    EXPECT_EQ(show(t), "2024-01-01 00:00:00 bias 0");
    EXPECT_EQ(pln_str2iso(&t, "99/0/*/*/*"), 0);  // no minute selected
    EXPECT_TRUE(dat_isnull(t));
}

}  // namespace
