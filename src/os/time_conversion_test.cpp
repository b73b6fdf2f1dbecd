// Tests of the time conversion between the system clock and isotime records, run under
// fixed zones chosen through TZ.
#include "os/time_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/isotime_records.h"

namespace {

// Sets TZ for the life of the object and puts the previous value back afterwards.
class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

// 2024-01-05 10:11:12 UTC
constexpr std::int32_t kJan5 = 1704449472;
// 2024-07-05 10:11:12 UTC
constexpr std::int32_t kJul5 = 1720174272;

sysdate at(std::int32_t seconds) {
    sysdate d;
    d.seconds = seconds;
    d.spare = 0xDEADBEEF;  // ignored on input
    return d;
}

TEST(TimeConversion, SecondsZeroIsTheNullTime) {
    isotime t;
    t.year = 2000;
    sysdate zero = at(0);
    EXPECT_EQ(sys_sys2iso(&t, &zero), 1);
    EXPECT_TRUE(dat_isnull(t));
}

TEST(TimeConversion, FixedZonesGiveTheirBiasWords) {
    struct Case {
        const char* zone;
        int bias;
        int hour;
        int minute;
        int day;
    };
    const Case cases[] = {
        {"UTC0", 0, 10, 11, 5},          {"UTC-1", 60, 11, 11, 5},
        {"EST5", -300, 5, 11, 5},        {"<+0530>-5:30", 330, 15, 41, 5},
        {"<-0330>3:30", -210, 6, 41, 5}, {"<-11>11", -660, 23, 11, 4},
        {"<+14>-14", 840, 0, 11, 6},
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        EXPECT_EQ(sys_get_tzbias(), c.bias) << c.zone;
        isotime t;
        sysdate when = at(kJan5);
        EXPECT_EQ(sys_sys2iso(&t, &when), 1);
        EXPECT_EQ(t.tzbias, c.bias) << c.zone;
        EXPECT_EQ(t.flags, c.bias != 0 ? 1 : 0) << c.zone;
        EXPECT_EQ(t.year, 2024);
        EXPECT_EQ(t.month, 1);
        EXPECT_EQ(t.day, c.day) << c.zone;
        EXPECT_EQ(t.hour, c.hour) << c.zone;
        EXPECT_EQ(t.minute, c.minute) << c.zone;
        EXPECT_EQ(t.second, 12);
        EXPECT_EQ(t.hundredths, 0);
        EXPECT_EQ(t.tenthousandths, 0);
        EXPECT_EQ(t.millionths, 0);
        EXPECT_EQ(t.reserved, 0u);
    }
}

// The zone settings are read once; a process that changes TZ without tzset() says so, and the
// next conversion reads them again.
TEST(TimeConversion, ZoneChangedIsReadAtTheNextConversion) {
    ScopedZone zone("UTC0");
    setenv("TZ", "<+0530>-5:30", 1);
    dat_zone_changed();
    isotime t;
    sysdate when = at(kJan5);
    EXPECT_EQ(sys_sys2iso(&t, &when), 1);
    EXPECT_EQ(t.tzbias, 330);
    EXPECT_EQ(t.hour, 15);
    EXPECT_EQ(t.minute, 41);
    EXPECT_EQ(sys_get_tzbias(), 330);
}

// A process that sets TZ to another zone file and converts at once, with no tzset() and
// no word to the date module, gets the new zone: its bias now and at a given instant.
TEST(TimeConversion, TzSetInProcessIsFollowedAtTheNextCall) {
    struct Case {
        const char* zone;
        int bias;      // now: none of these zones keeps daylight saving
        int julyBias;  // at kJul5
    };
    const Case cases[] = {
        {"Asia/Tokyo", 540, 540},       {"Asia/Kathmandu", 345, 345}, {"Pacific/Honolulu", -600, -600},
        {"Europe/Berlin", -1, 120},     {"UTC", 0, 0},                {"Asia/Tokyo", 540, 540},
        {"Asia/Kolkata", 330, 330},
    };
    ScopedZone zone("UTC0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        if (!std::ifstream(std::string("/usr/share/zoneinfo/") + c.zone)) {
            GTEST_SKIP() << "no zoneinfo for " << c.zone;
        }
        setenv("TZ", c.zone, 1);
        if (c.bias != -1) {
            EXPECT_EQ(sys_get_tzbias(), c.bias);
        }
        isotime t;
        sysdate july = at(kJul5);
        EXPECT_EQ(sys_sys2iso(&t, &july), 1);
        EXPECT_EQ(t.tzbias, c.julyBias);
        sysdate back;
        EXPECT_EQ(sys_iso2sys(&back, &t), 1);
        EXPECT_EQ(back.seconds, kJul5);
    }
}

TEST(TimeConversion, UtcHostWritesTheSameZoneWordAsTheUtcClock) {
    ScopedZone zone("UTC0");
    isotime local;
    isotime utc;
    EXPECT_EQ(sys_sys2iso(&local, nullptr), 1);
    EXPECT_EQ(sys_utc2iso(&utc), 1);
    EXPECT_EQ(local.tzbias, 0);
    EXPECT_EQ(local.flags, 0);
    EXPECT_EQ(utc.tzbias, 0);
    EXPECT_EQ(utc.flags, 0);
    EXPECT_LE(dat_seconds(local, utc), 2u);  // read a moment apart
}

TEST(TimeConversion, UtcClockNeverSetsTheZone) {
    ScopedZone zone("<+0530>-5:30");
    isotime utc;
    EXPECT_EQ(sys_utc2iso(&utc), 1);
    EXPECT_EQ(utc.tzbias, 0);
    EXPECT_EQ(utc.flags, 0);
    EXPECT_TRUE(dat_isvalid(utc));
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    EXPECT_EQ(utc.year, tm.tm_year + 1900);

    // The local clock, brought to UTC, is the same moment.
    isotime local;
    EXPECT_EQ(sys_sys2iso(&local, nullptr), 1);
    EXPECT_EQ(local.tzbias, 330);
    EXPECT_LE(dat_seconds(utc, local) + dat_seconds(local, utc), 2u);
}

TEST(TimeConversion, DaylightSavingBiasIsTheOneInForceNow) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    EXPECT_EQ(sys_get_tzbias(), tm.tm_isdst > 0 ? 120 : 60);
}

TEST(TimeConversion, SystemTimeRoundTrips) {
    for (const char* zone : {"UTC0", "UTC-1", "EST5", "<-0330>3:30", "CET-1CEST,M3.5.0,M10.5.0/3",
                             "EST5EDT,M3.2.0,M11.1.0"}) {
        ScopedZone scoped(zone);
        for (std::int32_t seconds : {kJan5, kJul5, 1, 86399, 951782400, 2147483647}) {
            sysdate in = at(seconds);
            isotime t;
            ASSERT_EQ(sys_sys2iso(&t, &in), 1);
            sysdate out = at(0);
            EXPECT_EQ(sys_iso2sys(&out, &t), 1) << zone << " " << seconds;
            EXPECT_EQ(out.seconds, seconds) << zone;
            EXPECT_EQ(out.spare, 0u);
        }
    }
}

// Zones with daylight saving, both as self-contained rules and, where the machine has the
// zone database, by name. Whatever today's season is, one instant of each pair lies in the
// other one, so a bias taken from today instead of from the instant shows up.
TEST(TimeConversion, LocalRecordsCarryTheBiasOfTheirInstant) {
    struct Case {
        const char* zone;
        std::int32_t seconds;
        int bias;
        int year, month, day, hour, minute, second;
    };
    // 1719792000 = 2024-07-01 00:00:00 UTC, 1733011200 = 2024-12-01 00:00:00 UTC,
    // 1711846800 = 2024-03-31 01:00:00 UTC (the European spring change).
    const Case cases[] = {
        {"Europe/Paris", 1719792000, 120, 2024, 7, 1, 2, 0, 0},
        {"Europe/Paris", 1733011200, 60, 2024, 12, 1, 1, 0, 0},
        {"Europe/Paris", 1711846799, 60, 2024, 3, 31, 1, 59, 59},
        {"Europe/Paris", 1711846800, 120, 2024, 3, 31, 3, 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1719792000, 120, 2024, 7, 1, 2, 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1733011200, 60, 2024, 12, 1, 1, 0, 0},
        {"America/New_York", 1719792000, -240, 2024, 6, 30, 20, 0, 0},
        {"America/New_York", 1733011200, -300, 2024, 11, 30, 19, 0, 0},
        {"EST5EDT,M3.2.0,M11.1.0", 1719792000, -240, 2024, 6, 30, 20, 0, 0},
        {"EST5EDT,M3.2.0,M11.1.0", 1733011200, -300, 2024, 11, 30, 19, 0, 0},
        // Southern hemisphere: summer time in December.
        {"Australia/Sydney", 1719792000, 600, 2024, 7, 1, 10, 0, 0},
        {"Australia/Sydney", 1733011200, 660, 2024, 12, 1, 11, 0, 0},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1719792000, 600, 2024, 7, 1, 10, 0, 0},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1733011200, 660, 2024, 12, 1, 11, 0, 0},
    };
    for (const Case& c : cases) {
        // Rules hold a comma; a name needs the zone database.
        bool named = std::string_view(c.zone).find(',') == std::string_view::npos;
        if (named && !std::ifstream(std::string("/usr/share/zoneinfo/") + c.zone)) {
            std::cout << "zone database lacks " << c.zone << ", its rows are not run\n";
            continue;
        }
        ScopedZone zone(c.zone);
        sysdate in = at(c.seconds);
        isotime t;
        ASSERT_EQ(sys_sys2iso(&t, &in), 1);
        EXPECT_EQ(t.tzbias, c.bias) << c.zone << " " << c.seconds;
        EXPECT_EQ(t.flags, 1);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month) << c.zone << " " << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.zone << " " << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.zone << " " << c.seconds;
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);

        sysdate back = at(0);
        EXPECT_EQ(sys_iso2sys(&back, &t), 1);
        EXPECT_EQ(back.seconds, c.seconds) << c.zone;

        // The record names one moment wherever it is read back.
        for (const char* other : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3"}) {
            ScopedZone elsewhere(other);
            sysdate there = at(0);
            EXPECT_EQ(sys_iso2sys(&there, &t), 1);
            EXPECT_EQ(there.seconds, c.seconds) << c.zone << " read in " << other;
        }
    }
}

// A winter record written with a one-hour bias, as stored before and after, still reads as
// its moment in any season.
TEST(TimeConversion, StoredWinterRecordsReadUnchanged) {
    const isotime t = qk::test::make_isotime(2024, 12, 1, 1, 0, 0, 0, 60);
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
        ScopedZone scoped(zone);
        sysdate out;
        EXPECT_EQ(sys_iso2sys(&out, &t), 1);
        EXPECT_EQ(out.seconds, 1733011200) << zone;
    }
}

TEST(TimeConversion, RecordsOfOtherZonesConvertThroughTheLocalZone) {
    ScopedZone zone("UTC0");
    const isotime t = qk::test::make_isotime(2024, 1, 5, 11, 11, 12, 0, 60);
    sysdate out;
    EXPECT_EQ(sys_iso2sys(&out, &t), 1);
    EXPECT_EQ(out.seconds, kJan5);
}

TEST(TimeConversion, RecordsWithoutASystemTimeAreRefused) {
    ScopedZone zone("UTC0");
    sysdate out = at(12345);
    isotime null;
    EXPECT_EQ(sys_iso2sys(&out, &null), 0);
    EXPECT_EQ(out.seconds, 12345);

    isotime invalid;
    invalid.year = 2024;
    invalid.month = 13;
    invalid.day = 1;
    EXPECT_EQ(sys_iso2sys(&out, &invalid), 0);

    isotime late;  // beyond the 32-bit seconds
    late.year = 2040;
    late.month = 1;
    late.day = 1;
    EXPECT_EQ(sys_iso2sys(&out, &late), 0);
    EXPECT_EQ(out.seconds, 12345);
}

// A host that fixes the machine's bias gets records in that bias, each naming its moment.
TEST(TimeConversion, AFixedBiasSourceGivesItsBias) {
    ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    dat_set_tzbias_fp([] { return 90; });
    sysdate in = at(1719792000);  // 2024-07-01 00:00:00 UTC
    isotime t;
    EXPECT_EQ(sys_sys2iso(&t, &in), 1);
    dat_set_tzbias_fp(nullptr);
    EXPECT_EQ(t.tzbias, 90);
    EXPECT_EQ(t.flags, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 1);
    EXPECT_EQ(t.minute, 30);
    sysdate back;
    EXPECT_EQ(sys_iso2sys(&back, &t), 1);
    EXPECT_EQ(back.seconds, 1719792000);
}

TEST(TimeConversion, DateModuleUsesTheSystemBiasByDefault) {
    ScopedZone zone("UTC-1");
    dat_set_tzbias_fp(nullptr);
    EXPECT_EQ(dat_get_tzbias(), 60);
    isotime t;
    EXPECT_EQ(dat_lcltime(t), 1);
    EXPECT_EQ(t.tzbias, 60);
    EXPECT_EQ(t.flags, 1);
}

TEST(TimeConversion, WakeUpDoesNothing) {
    sysdate when = at(kJan5);
    EXPECT_EQ(sys_wakeup(&when), 1);
    EXPECT_EQ(sys_wakeup(nullptr), 1);
}

}  // namespace
