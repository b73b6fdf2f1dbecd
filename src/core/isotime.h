// isotime: the 16-byte date-time record of the whole system, and the dat_ module that
// works on it: current time, zone bias and the named-zone table, the text forms and the
// parser of the day-month-year text, zone shifts, comparison, differences and calendar
// arithmetic.
//
// The record is held in memory only; stored and wire forms are written field by field by
// their encoders and never depend on how the compiler lays out the zone bit-fields.
//
// Calendar rules used by every function here: a leap year is a year divisible by 4 (no
// century rule: 2100 is a leap year); day numbers count from 1 January 1900 (day 0).
//
// Functions work on records and character buffers that the caller supplies and return 1
// for success and 0 for failure unless stated otherwise. Each one that takes a record
// pointer also has a reference form that forwards to it.
#pragma once

#include <atomic>
#include <cstdint>

struct isotime {
    // Zone bias in minutes: local time = UTC + bias (one hour east of Greenwich is +60).
    std::int16_t tzbias : 12 = 0;
    // 1 = the bias is recorded. flags 0 with bias 0 is a time without a zone, taken as
    // UTC; any other combination makes the record invalid.
    std::uint16_t flags : 4 = 0;
    std::int16_t year = 0;
    std::uint8_t month = 0;           // 1..12
    std::uint8_t day = 0;             // 1..31
    std::uint8_t hour = 0;            // 0..23
    std::uint8_t minute = 0;          // 0..59
    std::uint8_t second = 0;          // 0..59
    std::uint8_t hundredths = 0;      // 1/100 s, 0..99
    std::uint8_t tenthousandths = 0;  // the next two digits of the fraction, 0..99
    std::uint8_t millionths = 0;      // the next two digits, 0..99
    std::uint32_t reserved = 0;       // carried by copies and stored forms, never read here
};
static_assert(sizeof(isotime) == 16, "isotime is a 16-byte record");

// The null time, all fields zero: the absence of a date.
inline constexpr isotime NULL_ISOTIME{};

// True when every field is zero.
bool dat_isnull(const isotime& t);
// The validity rule of the text conversions and the zone shift: year 1..9999, month 1..12,
// day 1..31 (not checked against the month), hour 0..23, minute 0..59, second 0..59, each
// sub-second field 0..99, and either a zone word of 0 or flags 1 with a bias in -1440..1440.
bool dat_isvalid(const isotime& t);

// ---- zones ------------------------------------------------------------------------------

// One named zone of the table.
struct tz_entry {
    std::int32_t bias;  // minutes
    char abbr[5];       // three letters, NUL-padded
    char name[35];      // NUL-padded
};

// The bias that marks "not obtained yet" (and that a bias source may return when it cannot
// tell; it then counts as 0).
inline constexpr int DAT_TZBIAS_UNKNOWN = -2047;

// The bias that dat_get_tzbias obtained last; DAT_TZBIAS_UNKNOWN before the first call.
extern std::atomic<int> dat_timezone_bias;

// Entry `index` (0..14) of the zone table; null outside that range.
const tz_entry* dat_tzarr(int index);
// The bias of a zone text: "+hhmm" or "-hhmm" (one leading blank allowed), else the first
// table entry whose abbreviation equals the first three characters. Null or unknown text
// gives dat_timezone_bias.
int dat_asc2tz(const char* tz);
// Writes the 5-character zone text ("-0330", "+0000"); 1.
int dat_tz2asc(char* asc_tz, int bias);
// The local zone's current bias as the C library's clock gives it, in minutes east of UTC,
// daylight saving included: the default bias source.
int dat_system_tzbias();
// Tells the date module that the local zone changed: the zone settings are read again at
// the next conversion. Without it they are read again when TZ's text changes (at once) or
// the zone file is replaced (within a second), so a caller needs it only for a change that
// must show within the second.
void dat_zone_changed();
// Replaces the machine's bias source; null restores the default (dat_system_tzbias).
void dat_set_tzbias_fp(int (*fp)());
// The machine's bias in minutes (DAT_TZBIAS_UNKNOWN counts as 0), also kept in
// dat_timezone_bias.
int dat_get_tzbias();

// ---- current time -----------------------------------------------------------------------

// The moment `seconds` after 1970-01-01 00:00:00 UTC as a local record with the machine's
// bias (flags 1 when the bias is not 0). 1.
int dat_seconds2iso(isotime* out, std::int64_t seconds);
int dat_lcltime(isotime* t);  // local time with the machine's bias
int dat_lcltime(isotime& t);
int dat_utctime(isotime* t);  // UTC, zone word 0
int dat_utctime(isotime& t);

// ---- text forms -------------------------------------------------------------------------

// Text constants of the null and the invalid record.
inline constexpr char NULL_ASCTIME[] = "00-000-0000 00:00:00 +0000";
// (The question marks are escaped so that no "??x" sequence reads as a trigraph.)
inline constexpr char BAD_ASCTIME[] = "\?\?-\?\?\?-\?\?\?\? \?\?:\?\?:\?\? +\?\?\?\?";
inline constexpr char NULL_ASCTIME_EX[] = "00-000-0000 00:00:00.000";
inline constexpr char BAD_ASCTIME_EX[] = "\?\?-\?\?\?-\?\?\?\? \?\?:\?\?:\?\?.\?\?\?";

// Minimum buffer sizes of the text forms, terminating NUL included.
inline constexpr int DAT_ASC_SIZE = 30;      // dat_iso2asc
inline constexpr int DAT_ASC_EX_SIZE = 25;   // dat_iso2ascEx
inline constexpr int DAT_SMTP_SIZE = 32;     // dat_iso2smtp
inline constexpr int DAT_NUM_SIZE = 9;       // dat_iso2num
inline constexpr int DAT_RFC_SIZE = 29;      // dat_iso2rfc
inline constexpr int DAT_TZ_SIZE = 6;        // dat_tz2asc
inline constexpr int DAT_JUL_SIZE = 9;       // dat_iso2jul (6 digits for years 1900..2899)
inline constexpr int DAT_ELAPSED_SIZE = 20;  // dat_elapsed

// With `local` true the record is first shifted to the machine's bias. An invalid record
// gives the invalid text and 0; the null record the null text and 1 (0 from dat_iso2num).

// "05-JAN-2024 10:11:12.34 +0100"
int dat_iso2asc(char* buffer, const isotime* t, bool local);
int dat_iso2asc(char* buffer, const isotime& t, bool local);
// "05-JAN-2024 10:11:12.340" (milliseconds, no zone)
int dat_iso2ascEx(char* buffer, const isotime* t, bool local);
int dat_iso2ascEx(char* buffer, const isotime& t, bool local);
// "Fri, 05 Jan 2024 10:11:12 +0100"
int dat_iso2smtp(char* buffer, const isotime* t, bool local);
int dat_iso2smtp(char* buffer, const isotime& t, bool local);
// "01052024" (month, day, year)
int dat_iso2num(char* buffer, const isotime* t);
int dat_iso2num(char* buffer, const isotime& t);
// "2024-01-05T10:11:12.34+01:00", always in the machine's zone
int dat_iso2rfc(char* buffer, const isotime* t);
int dat_iso2rfc(char* buffer, const isotime& t);

// Parses the day-month-year text at fixed positions; 0 (and the null record) only when the
// month is not one of "JAN".."DEC". The null text gives the null record and 1.
int dat_asc2iso(isotime* t, const char* text);
int dat_asc2iso(isotime& t, const char* text);

// "124005": year - 1900 (as an unsigned 16-bit number) and the day of the year, at least
// three digits each; null = now.
int dat_iso2jul(char* buffer, const isotime* t);
int dat_iso2jul(char* buffer, const isotime& t);
// Reverse of dat_iso2jul for six-digit texts: the date 1900 + the first number and the
// day of the year, midnight, with the machine's bias. 0 and the null record for a text
// that is not two three-digit numbers or a day outside the year; null text = now.
int dat_jul2iso(isotime* t, const char* text);
int dat_jul2iso(isotime& t, const char* text);

// ---- zone shift and comparison ----------------------------------------------------------

// Writes the source moment expressed in `newBias` (-1440..1440) into the target, which may
// be the source itself. 0 for a null pointer (nothing written), and for a bias out of
// range or an invalid source (the target then gets an unchanged copy).
int dat_adjtime(isotime* target, const isotime* source, int newBias);
int dat_adjtime(isotime& target, const isotime& source, int newBias);

// 1 when a is earlier than b, -1 when later, 0 when equal (moments in different zones
// are compared in UTC). A null pointer is earlier than any record.
int dat_compare(const isotime* a, const isotime* b);
int dat_compare(const isotime& a, const isotime& b);

// ---- differences and calendar arithmetic ------------------------------------------------

// Started days from the earlier to the later record (either order).
std::uint32_t dat_deltadays(const isotime* a, const isotime* b);
std::uint32_t dat_deltadays(const isotime& a, const isotime& b);
// Whole seconds from a to b; 0 when a is later than b.
std::uint32_t dat_seconds(const isotime* a, const isotime* b);
std::uint32_t dat_seconds(const isotime& a, const isotime& b);
// Move the record forward or back by whole seconds with calendar carries; the zone and the
// sub-second fields are untouched and nothing is validated. 1.
int dat_addsecs(isotime* t, std::uint32_t seconds);
int dat_addsecs(isotime& t, std::uint32_t seconds);
int dat_subsecs(isotime* t, std::uint32_t seconds);
int dat_subsecs(isotime& t, std::uint32_t seconds);

// Day of the week, 0 = Sunday.
std::uint32_t dat_dow(signed char day, signed char month, unsigned short year);
// Days in the month (29 in February of every fourth year; 31 for months outside 1..12).
signed char dat_monthsend(signed char month, short year);

// "1 01:01:01" or "00:00:59": the time from a to b; 1.
int dat_elapsed(char* buffer, const isotime* a, const isotime* b);
int dat_elapsed(char* buffer, const isotime& a, const isotime& b);

namespace csl {

// Strict ascending order of records for ordered containers (dat_compare gives 1).
struct CompareISOTIME {
    bool operator()(const isotime& a, const isotime& b) const;
};

}  // namespace csl
