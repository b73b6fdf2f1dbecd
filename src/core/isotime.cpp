// The dat_ module: zones, text forms, zone shifts, comparison and calendar arithmetic on
// isotime records.
#include "core/isotime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/precondition.h"

std::atomic<int> dat_timezone_bias{DAT_TZBIAS_UNKNOWN};

namespace {

constexpr int kMaxBias = 1440;  // a day, in minutes

// The date and time fields of a broken-down C library time.
void fill_date_time(isotime& out, const std::tm& tm) {
    out.year = static_cast<std::int16_t>(tm.tm_year + 1900);
    out.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out.day = static_cast<std::uint8_t>(tm.tm_mday);
    out.hour = static_cast<std::uint8_t>(tm.tm_hour);
    out.minute = static_cast<std::uint8_t>(tm.tm_min);
    out.second = static_cast<std::uint8_t>(tm.tm_sec);
}

// The bias source. Plain process-wide state in spirit; atomic so that a host replacing it
// never tears a pointer under a converting thread.
std::atomic<int (*)()> g_tzbiasSource{&dat_system_tzbias};

// Whether the C library must read the zone settings (TZ, the zone file) before the next
// conversion. tzset() reads them on every call, a stat of the zone file each time, which a
// walk converting two times per file cannot afford; the reentrant conversions use what was
// read last. So they are read again only when told (dat_zone_changed), when TZ's text is not
// the one last read, or when a second of the monotonic clock has begun since: a process that
// sets TZ sees its new zone at once, a replaced zone file within a second.
std::atomic<bool> g_zoneUnread{true};
std::atomic<std::uint64_t> g_zoneText{0};          // zone_text_key() when last read
std::atomic<std::int64_t> g_zoneSecond{INT64_MIN};  // the clock's second when last read

// TZ's text as a 64-bit FNV-1a hash; 0 when TZ is unset (an empty TZ hashes to non-zero).
std::uint64_t zone_text_key() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr) return 0;
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char* c = tz; *c != '\0'; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
    return hash != 0 ? hash : 1;
}

void read_zone_if_changed() {
    const std::uint64_t text = zone_text_key();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const bool told = g_zoneUnread.exchange(false, std::memory_order_acq_rel);
    if (told || text != g_zoneText.load(std::memory_order_acquire) ||
        now.tv_sec != g_zoneSecond.load(std::memory_order_acquire)) {
        tzset();
        g_zoneText.store(text, std::memory_order_release);
        g_zoneSecond.store(now.tv_sec, std::memory_order_release);
    }
}

constexpr tz_entry kZones[] = {
    {-600, "HST", "Hawaii Standard Time"},   {-540, "YST", "Yukon Standard Time"},
    {-480, "PST", "Pacific Standard Time"},  {-420, "MST", "Mountain Standard Time"},
    {-360, "CST", "Central Standard Time"},  {-300, "EST", "Eastern Standard Time"},
    {-240, "AST", "Atlantic Standard Time"}, {-210, "NST", "Newfoundland Standard Time"},
    {0, "GMT", "Greenwich Mean Time"},       {60, "WET", "Western Europe Time"},
    {120, "CET", "Central Europe Time"},     {180, "EET", "Eastern Europe Time"},
    {480, "SST", "Singapore Standard Time"}, {540, "JST", "Japan Standard Time"},
    {-210, "NZT", "New Zealand Time"},
};
constexpr int kZoneCount = static_cast<int>(sizeof kZones / sizeof kZones[0]);
static_assert(kZoneCount == 15);

constexpr const char* kMonthsUpper[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr const char* kMonthsMixed[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kMonthSearch[] = "JAN_FEB_MAR_APR_MAY_JUN_JUL_AUG_SEP_OCT_NOV_DEC";

constexpr char kNullNum[] = "00000000";
constexpr char kBadNum[] = "\?\?\?\?\?\?\?\?";

// Days before each month in a common year.
constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool zone_word_zero(const isotime& t) {
    return t.tzbias == 0 && t.flags == 0;
}

// Sets the zone word as every producer does: flags 1 exactly when the stored 12-bit bias
// is not 0.
void set_zone(isotime& t, int bias) {
    t.tzbias = static_cast<std::int16_t>(bias);
    t.flags = t.tzbias != 0 ? 1 : 0;
}

bool same_fields(const isotime& a, const isotime& b) {
    return a.tzbias == b.tzbias && a.flags == b.flags && a.year == b.year && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.hundredths == b.hundredths && a.tenthousandths == b.tenthousandths &&
           a.millionths == b.millionths && a.reserved == b.reserved;
}

// The record brought to UTC when its bias differs from the other's; an invalid record is
// left as it is (dat_adjtime then copies it unchanged).
void to_utc_if_zones_differ(isotime& a, isotime& b) {
    if (a.tzbias == b.tzbias) return;
    dat_adjtime(&a, &a, 0);
    dat_adjtime(&b, &b, 0);
}

// Day number with 1 January 1900 as day 0, divisions truncating toward zero.
int dat_day2jul(signed char day, signed char month, unsigned short year) {
    unsigned short y = month < 3 ? static_cast<unsigned short>(year - 1) : year;
    int m = month > 2 ? month - 3 : month + 9;
    return 1461 * (y - 1900) / 4 + (153 * m + 2) / 5 + day + 58;
}

// Calendar days since a fixed origin, month by month with the every-fourth-year leap rule
// (floor division, so every year counts alike).
long long calendar_days(int year, int month, int day) {
    long long y = month <= 2 ? year - 1 : year;
    int m = month <= 2 ? month + 9 : month - 3;
    long long leaps = y >= 0 ? y / 4 : -((-y + 3) / 4);
    return 365 * y + leaps + (153 * m + 2) / 5 + day;
}

int time_of_day_seconds(const isotime& t) {
    return 3600 * t.hour + 60 * t.minute + t.second;
}

// The record to format: a copy, shifted to the machine's bias when `local` is true.
isotime prepare(const isotime* t, bool local) {
    isotime copy = *t;
    if (local) dat_adjtime(&copy, t, dat_get_tzbias());
    return copy;
}

// Writes the null text for the null record (1), otherwise the invalid text (0).
int write_fallback(char* buffer, const isotime& copy, const char* nullText, const char* badText) {
    if (dat_isnull(copy)) {
        std::strcpy(buffer, nullText);
        return 1;
    }
    std::strcpy(buffer, badText);
    return 0;
}

}  // namespace

// ---- validity -----------------------------------------------------------------------------

bool dat_isnull(const isotime& t) {
    return same_fields(t, NULL_ISOTIME);
}

bool dat_isvalid(const isotime& t) {
    bool zoneOk =
        zone_word_zero(t) || (t.flags == 1 && t.tzbias >= -kMaxBias && t.tzbias <= kMaxBias);
    return zoneOk && t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= 31 && t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.hundredths <= 99 &&
           t.tenthousandths <= 99 && t.millionths <= 99;
}

// ---- zones --------------------------------------------------------------------------------

const tz_entry* dat_tzarr(int index) {
    if (index < 0 || index >= kZoneCount) return nullptr;
    return &kZones[index];
}

int dat_asc2tz(const char* tz) {
    if (tz == nullptr) return dat_timezone_bias.load();
    if (*tz == ' ') ++tz;
    if (tz[0] == '+' || tz[0] == '-') {
        bool digits = true;
        for (int i = 1; i <= 4 && digits; ++i) digits = tz[i] >= '0' && tz[i] <= '9';
        if (digits) {
            int hours = (tz[1] - '0') * 10 + (tz[2] - '0');
            int minutes = (tz[3] - '0') * 10 + (tz[4] - '0');
            int bias = hours * 60 + minutes;
            return tz[0] == '-' ? -bias : bias;
        }
    }
    for (const tz_entry& zone : kZones) {
        if (std::strncmp(tz, zone.abbr, 3) == 0) return zone.bias;
    }
    return dat_timezone_bias.load();
}

int dat_tz2asc(char* asc_tz, int bias) {
    qk::require(asc_tz != nullptr, "0 != asc_tz");
    char sign = bias < 0 ? '-' : '+';
    long magnitude = bias < 0 ? -static_cast<long>(bias) : bias;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld%02ld", sign, magnitude / 60, magnitude % 60);
    // Any 12-bit bias gives five characters; a larger value is cut to the same width.
    std::memcpy(asc_tz, text, DAT_TZ_SIZE - 1);
    asc_tz[DAT_TZ_SIZE - 1] = '\0';
    return 1;
}

void dat_zone_changed() {
    g_zoneUnread.store(true, std::memory_order_release);
}

int dat_system_tzbias() {
    read_zone_if_changed();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is the offset in force now (daylight saving included), in seconds east;
    // the system's own zone variables count seconds west.
    long secondsWest = -tm.tm_gmtoff;
    return static_cast<int>(secondsWest / -60);
}

void dat_set_tzbias_fp(int (*fp)()) {
    g_tzbiasSource.store(fp != nullptr ? fp : &dat_system_tzbias);
}

int dat_get_tzbias() {
    int bias = g_tzbiasSource.load()();
    if (bias == DAT_TZBIAS_UNKNOWN) bias = 0;
    dat_timezone_bias.store(bias);
    return bias;
}

// ---- current time -------------------------------------------------------------------------

int dat_seconds2iso(isotime* out, std::int64_t seconds) {
    qk::require(out != nullptr, "out != 0");
    std::time_t when = static_cast<std::time_t>(seconds);
    // The reentrant form does not re-read the zone settings: they are read once, and again
    // when the process is told the zone changed.
    read_zone_if_changed();
    std::tm local{};
    localtime_r(&when, &local);

    // The bias is the one in force at that instant, not today's: a summer time converted
    // in winter keeps its summer bias, so the record names the same moment. A bias source
    // that a host installed in place of the system's (one that disagrees with the system
    // now) fixes the bias of every record instead. Either way the fields are UTC moved by
    // that whole-minute bias, which keeps the record exact, also where the zone's offset
    // is not a whole number of minutes (old local mean times).
    int bias = static_cast<int>(local.tm_gmtoff / 60);
    if (g_tzbiasSource.load() == &dat_system_tzbias) {
        // The machine's bias is the system's own: nothing to compare, only to keep.
        const int machineBias = dat_system_tzbias();
        dat_timezone_bias.store(machineBias == DAT_TZBIAS_UNKNOWN ? 0 : machineBias);
    } else {
        const int machineBias = dat_get_tzbias();
        if (machineBias != dat_system_tzbias()) bias = machineBias;
    }
    *out = NULL_ISOTIME;
    set_zone(*out, bias);
    if (local.tm_gmtoff == static_cast<long>(bias) * 60) {
        // UTC moved by the bias is the local time itself.
        fill_date_time(*out, local);
        return 1;
    }
    std::time_t shifted = when + static_cast<std::time_t>(bias) * 60;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    fill_date_time(*out, tm);
    return 1;
}

int dat_lcltime(isotime* t) {
    qk::require(t != nullptr, "t != 0");
    return dat_seconds2iso(t, std::time(nullptr));
}
int dat_lcltime(isotime& t) {
    return dat_lcltime(&t);
}

int dat_utctime(isotime* t) {
    qk::require(t != nullptr, "t != 0");
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    *t = NULL_ISOTIME;
    fill_date_time(*t, tm);
    return 1;
}
int dat_utctime(isotime& t) {
    return dat_utctime(&t);
}

// ---- text forms ---------------------------------------------------------------------------

int dat_iso2asc(char* buffer, const isotime* t, bool local) {
    qk::require(buffer != nullptr && t != nullptr, "buffer != 0 && t != 0");
    isotime c = prepare(t, local);
    if (!dat_isvalid(c)) return write_fallback(buffer, c, NULL_ASCTIME, BAD_ASCTIME);
    char text[64];  // roomy: the fields are validated, the text fits its form
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d.%02d ", c.day,
                  kMonthsUpper[c.month - 1], c.year, c.hour, c.minute, c.second, c.hundredths);
    std::strcpy(buffer, text);
    dat_tz2asc(buffer + 24, c.tzbias);
    return 1;
}
int dat_iso2asc(char* buffer, const isotime& t, bool local) {
    return dat_iso2asc(buffer, &t, local);
}

int dat_iso2ascEx(char* buffer, const isotime* t, bool local) {
    qk::require(buffer != nullptr && t != nullptr, "buffer != 0 && t != 0");
    isotime c = prepare(t, local);
    if (!dat_isvalid(c)) return write_fallback(buffer, c, NULL_ASCTIME_EX, BAD_ASCTIME_EX);
    int millis = c.hundredths * 10 + c.tenthousandths / 10;
    char text[64];  // roomy: the fields are validated, the text fits its form
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d.%03d", c.day,
                  kMonthsUpper[c.month - 1], c.year, c.hour, c.minute, c.second, millis);
    std::strcpy(buffer, text);
    return 1;
}
int dat_iso2ascEx(char* buffer, const isotime& t, bool local) {
    return dat_iso2ascEx(buffer, &t, local);
}

int dat_iso2smtp(char* buffer, const isotime* t, bool local) {
    qk::require(buffer != nullptr && t != nullptr, "buffer != 0 && t != 0");
    isotime c = prepare(t, local);
    if (!dat_isvalid(c)) return write_fallback(buffer, c, NULL_ASCTIME, BAD_ASCTIME);
    std::uint32_t dow = dat_dow(static_cast<signed char>(c.day), static_cast<signed char>(c.month),
                                static_cast<unsigned short>(c.year));
    char text[64];  // roomy: the fields are validated, the text fits its form
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d ", kDays[dow], c.day,
                  kMonthsMixed[c.month - 1], c.year, c.hour, c.minute, c.second);
    std::strcpy(buffer, text);
    dat_tz2asc(buffer + 26, c.tzbias);
    return 1;
}
int dat_iso2smtp(char* buffer, const isotime& t, bool local) {
    return dat_iso2smtp(buffer, &t, local);
}

int dat_iso2num(char* buffer, const isotime* t) {
    qk::require(buffer != nullptr && t != nullptr, "buffer != 0 && t != 0");
    const isotime& c = *t;
    if (!dat_isvalid(c)) {
        write_fallback(buffer, c, kNullNum, kBadNum);
        return 0;  // also for the null time: no date is no number
    }
    char text[64];  // roomy: the fields are validated, the text fits its form
    std::snprintf(text, sizeof text, "%02d%02d%04d", c.month, c.day, c.year);
    std::strcpy(buffer, text);
    return 1;
}
int dat_iso2num(char* buffer, const isotime& t) {
    return dat_iso2num(buffer, &t);
}

int dat_iso2rfc(char* buffer, const isotime* t) {
    qk::require(buffer != nullptr && t != nullptr, "buffer != 0 && t != 0");
    isotime c = prepare(t, true);
    if (!dat_isvalid(c)) return write_fallback(buffer, c, NULL_ASCTIME, BAD_ASCTIME);
    int bias = c.tzbias;
    int magnitude = bias < 0 ? -bias : bias;
    char text[64];  // roomy: the fields are validated, the text fits its form
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02d%c%02d:%02d", c.year,
                  c.month, c.day, c.hour, c.minute, c.second, c.hundredths, bias < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    std::strcpy(buffer, text);
    return 1;
}
int dat_iso2rfc(char* buffer, const isotime& t) {
    return dat_iso2rfc(buffer, &t);
}

int dat_asc2iso(isotime* t, const char* text) {
    qk::require(t != nullptr && text != nullptr, "t != 0 && text != 0");
    *t = NULL_ISOTIME;
    if (std::strcmp(text, NULL_ASCTIME) == 0) return 1;

    // Cut the text at fixed positions into its pieces.
    char work[30] = {};
    std::strncpy(work, text, 29);
    for (int cut : {2, 6, 11, 14, 17, 20, 23, 29}) work[cut] = '\0';

    // Only a whole upper-case month name counts; a shorter or shifted piece such as "AN"
    // or "N_F" would otherwise be found inside the search text.
    const char* month = work + 3;
    const char* hit = std::strlen(month) == 3 ? std::strstr(kMonthSearch, month) : nullptr;
    if (hit == nullptr || (hit - kMonthSearch) % 4 != 0) return 0;

    t->month = static_cast<std::uint8_t>((hit - kMonthSearch) / 4 + 1);
    t->year = static_cast<std::int16_t>(std::atoi(work + 7));
    t->day = static_cast<std::uint8_t>(std::atoi(work + 0));
    t->hour = static_cast<std::uint8_t>(std::atoi(work + 12));
    t->minute = static_cast<std::uint8_t>(std::atoi(work + 15));
    t->second = static_cast<std::uint8_t>(std::atoi(work + 18));
    t->hundredths = static_cast<std::uint8_t>(std::atoi(work + 21));
    set_zone(*t, dat_asc2tz(work + 24));
    return 1;
}
int dat_asc2iso(isotime& t, const char* text) {
    return dat_asc2iso(&t, text);
}

int dat_iso2jul(char* buffer, const isotime* t) {
    qk::require(buffer != nullptr, "buffer != 0");
    isotime now;
    if (t == nullptr) {
        dat_lcltime(&now);
        t = &now;
    }
    int yearsSince1900 = static_cast<unsigned short>(t->year - 1900);
    int dayOfYear = t->day;
    if (t->month >= 1 && t->month <= 12) {
        dayOfYear += kDaysBefore[t->month - 1];
        if (t->month >= 3 && (t->year - 1900) % 4 == 0) ++dayOfYear;
    }
    char text[16];
    int n = std::snprintf(text, sizeof text, "%3d%3d", yearsSince1900, dayOfYear);
    for (int i = 0; i < n; ++i) {
        if (text[i] == ' ') text[i] = '0';
    }
    std::memcpy(buffer, text, static_cast<std::size_t>(n) + 1);
    return 1;
}
int dat_iso2jul(char* buffer, const isotime& t) {
    return dat_iso2jul(buffer, &t);
}

int dat_jul2iso(isotime* t, const char* text) {
    qk::require(t != nullptr, "t != 0");
    if (text == nullptr) return dat_lcltime(t);

    // Two numbers of three digits each: years since 1900 and the day of the year.
    int numbers[2] = {};
    for (int part = 0; part < 2; ++part) {
        for (int i = 0; i < 3; ++i) {
            char ch = text[part * 3 + i];
            if (ch < '0' || ch > '9') {
                *t = NULL_ISOTIME;
                return 0;
            }
            numbers[part] = numbers[part] * 10 + (ch - '0');
        }
    }
    int year = 1900 + numbers[0];
    int dayOfYear = numbers[1];
    bool leap = year % 4 == 0;
    if (dayOfYear < 1 || dayOfYear > (leap ? 366 : 365)) {
        *t = NULL_ISOTIME;
        return 0;
    }
    int month = 1;
    while (month < 12 &&
           dayOfYear > dat_monthsend(static_cast<signed char>(month), static_cast<short>(year))) {
        dayOfYear -= dat_monthsend(static_cast<signed char>(month), static_cast<short>(year));
        ++month;
    }
    *t = NULL_ISOTIME;
    t->year = static_cast<std::int16_t>(year);
    t->month = static_cast<std::uint8_t>(month);
    t->day = static_cast<std::uint8_t>(dayOfYear);
    set_zone(*t, dat_get_tzbias());
    return 1;
}
int dat_jul2iso(isotime& t, const char* text) {
    return dat_jul2iso(&t, text);
}

// ---- zone shift and comparison --------------------------------------------------------------

int dat_adjtime(isotime* target, const isotime* source, int newBias) {
    if (target == nullptr || source == nullptr) return 0;
    if (newBias < -kMaxBias || newBias > kMaxBias || !dat_isvalid(*source)) {
        *target = *source;
        return 0;
    }
    const isotime src = *source;  // the target may be the source
    int diff = newBias - src.tzbias;
    if (diff == 0) {
        *target = src;
        return 1;
    }

    int minute = src.minute + diff % 60;
    int hour = src.hour + diff / 60;
    if (minute > 59) {
        minute -= 60;
        ++hour;
    } else if (minute < 0) {
        minute += 60;
        --hour;
    }
    // Two biases may lie up to two days apart, so the hour can carry more than one day.
    int dayCarry = hour >= 0 ? hour / 24 : -((23 - hour) / 24);
    hour -= dayCarry * 24;

    int year = src.year;
    int month = src.month;
    int day = src.day;
    auto normalise = [&] {
        if (day < 1) {
            if (--month < 1) {
                month = 12;
                --year;
            }
            day = dat_monthsend(static_cast<signed char>(month), static_cast<short>(year));
        } else if (day > dat_monthsend(static_cast<signed char>(month), static_cast<short>(year))) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    };
    if (dayCarry == 0) normalise();
    for (; dayCarry > 0; --dayCarry) {
        ++day;
        normalise();
    }
    for (; dayCarry < 0; ++dayCarry) {
        --day;
        normalise();
    }

    isotime out;
    out.year = static_cast<std::int16_t>(year);
    out.month = static_cast<std::uint8_t>(month);
    out.day = static_cast<std::uint8_t>(day);
    out.hour = static_cast<std::uint8_t>(hour);
    out.minute = static_cast<std::uint8_t>(minute);
    out.second = src.second;
    out.hundredths = src.hundredths;
    out.tenthousandths = src.tenthousandths;
    out.millionths = src.millionths;
    if (newBias != 0) {
        out.tzbias = static_cast<std::int16_t>(newBias);
        out.flags = 1;
    }
    *target = out;
    return 1;
}
int dat_adjtime(isotime& target, const isotime& source, int newBias) {
    return dat_adjtime(&target, &source, newBias);
}

int dat_compare(const isotime* a, const isotime* b) {
    if (a == nullptr) return b != nullptr ? 1 : 0;
    if (b == nullptr) return -1;
    if (same_fields(*a, *b)) return 0;
    isotime x = *a;
    isotime y = *b;
    to_utc_if_zones_differ(x, y);
    const int fieldsA[] = {x.year,       x.month,          x.day,       x.hour, x.minute, x.second,
                           x.hundredths, x.tenthousandths, x.millionths};
    const int fieldsB[] = {y.year,       y.month,          y.day,       y.hour, y.minute, y.second,
                           y.hundredths, y.tenthousandths, y.millionths};
    for (std::size_t i = 0; i < sizeof fieldsA / sizeof fieldsA[0]; ++i) {
        if (fieldsA[i] != fieldsB[i]) return fieldsA[i] < fieldsB[i] ? 1 : -1;
    }
    return 0;
}
int dat_compare(const isotime& a, const isotime& b) {
    return dat_compare(&a, &b);
}

namespace csl {

bool CompareISOTIME::operator()(const isotime& a, const isotime& b) const {
    return dat_compare(&a, &b) == 1;
}

}  // namespace csl

// ---- differences and calendar arithmetic ----------------------------------------------------

std::uint32_t dat_deltadays(const isotime* a, const isotime* b) {
    qk::require(a != nullptr && b != nullptr, "a != 0 && b != 0");
    isotime x = *a;
    isotime y = *b;
    to_utc_if_zones_differ(x, y);
    const isotime& earlier = dat_compare(&x, &y) == 1 ? x : y;
    const isotime& later = &earlier == &x ? y : x;
    long long days = calendar_days(later.year, later.month, later.day) -
                     calendar_days(earlier.year, earlier.month, earlier.day);
    const int todLater[] = {later.hour,       later.minute,         later.second,
                            later.hundredths, later.tenthousandths, later.millionths};
    const int todEarlier[] = {earlier.hour,       earlier.minute,         earlier.second,
                              earlier.hundredths, earlier.tenthousandths, earlier.millionths};
    for (std::size_t i = 0; i < sizeof todLater / sizeof todLater[0]; ++i) {
        if (todLater[i] != todEarlier[i]) {
            if (todLater[i] > todEarlier[i]) ++days;  // a started day
            break;
        }
    }
    return static_cast<std::uint32_t>(days);
}
std::uint32_t dat_deltadays(const isotime& a, const isotime& b) {
    return dat_deltadays(&a, &b);
}

std::uint32_t dat_seconds(const isotime* a, const isotime* b) {
    qk::require(a != nullptr && b != nullptr, "a != 0 && b != 0");
    isotime x = *a;
    isotime y = *b;
    to_utc_if_zones_differ(x, y);
    if (dat_compare(&x, &y) == -1) return 0;
    auto jul = [](const isotime& t) {
        return dat_day2jul(static_cast<signed char>(t.day), static_cast<signed char>(t.month),
                           static_cast<unsigned short>(t.year));
    };
    long long seconds = static_cast<long long>(jul(y) - jul(x)) * 86400 + time_of_day_seconds(y) -
                        time_of_day_seconds(x);
    return static_cast<std::uint32_t>(seconds);
}
std::uint32_t dat_seconds(const isotime& a, const isotime& b) {
    return dat_seconds(&a, &b);
}

int dat_addsecs(isotime* t, std::uint32_t n) {
    qk::require(t != nullptr, "t != 0");
    if (n == 0) return 1;
    int second = t->second + static_cast<int>(n % 60);
    int minute = t->minute + static_cast<int>(n % 3600 / 60);
    int hour = t->hour + static_cast<int>(n % 86400 / 3600);
    long long day = t->day + static_cast<long long>(n / 86400);
    int month = t->month;
    int year = t->year;
    if (second > 59) {
        second -= 60;
        ++minute;
    }
    if (minute > 59) {
        minute -= 60;
        ++hour;
    }
    if (hour > 23) {
        hour %= 24;
        ++day;
    }
    for (int len;
         day > (len = dat_monthsend(static_cast<signed char>(month), static_cast<short>(year)));) {
        day -= len;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    t->second = static_cast<std::uint8_t>(second);
    t->minute = static_cast<std::uint8_t>(minute);
    t->hour = static_cast<std::uint8_t>(hour);
    t->day = static_cast<std::uint8_t>(day);
    t->month = static_cast<std::uint8_t>(month);
    t->year = static_cast<std::int16_t>(year);
    return 1;
}
int dat_addsecs(isotime& t, std::uint32_t n) {
    return dat_addsecs(&t, n);
}

int dat_subsecs(isotime* t, std::uint32_t n) {
    qk::require(t != nullptr, "t != 0");
    int second = t->second - static_cast<int>(n % 60);
    int minute = t->minute - static_cast<int>(n % 3600 / 60);
    int hour = t->hour - static_cast<int>(n % 86400 / 3600);
    long long daysToSubtract = n / 86400;
    int day = t->day;
    int month = t->month;
    int year = t->year;
    if (second < 0) {
        second += 60;
        --minute;
    }
    if (minute < 0) {
        minute += 60;
        --hour;
    }
    if (hour < 0) {
        hour += 24;
        ++daysToSubtract;
    }
    while (day <= daysToSubtract) {
        daysToSubtract -= day;
        if (--month < 1) {
            month = 12;
            --year;
        }
        day = dat_monthsend(static_cast<signed char>(month), static_cast<short>(year));
    }
    day -= static_cast<int>(daysToSubtract);
    t->second = static_cast<std::uint8_t>(second);
    t->minute = static_cast<std::uint8_t>(minute);
    t->hour = static_cast<std::uint8_t>(hour);
    t->day = static_cast<std::uint8_t>(day);
    t->month = static_cast<std::uint8_t>(month);
    t->year = static_cast<std::int16_t>(year);
    return 1;
}
int dat_subsecs(isotime& t, std::uint32_t n) {
    return dat_subsecs(&t, n);
}

std::uint32_t dat_dow(signed char day, signed char month, unsigned short year) {
    return static_cast<std::uint32_t>(dat_day2jul(day, month, year) + 1) % 7;
}

signed char dat_monthsend(signed char month, short year) {
    switch (month) {
        case 2:
            return year % 4 == 0 ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

int dat_elapsed(char* buffer, const isotime* a, const isotime* b) {
    qk::require(buffer != nullptr, "buffer != 0");
    unsigned long s = dat_seconds(a, b);
    unsigned long days = s / 86400;
    unsigned long rest = s % 86400;
    unsigned long hours = rest / 3600;
    unsigned long minutes = rest % 3600 / 60;
    unsigned long seconds = rest % 60;
    if (days > 0) {
        std::snprintf(buffer, DAT_ELAPSED_SIZE, "%lu %02lu:%02lu:%02lu", days, hours, minutes,
                      seconds);
    } else {
        std::snprintf(buffer, DAT_ELAPSED_SIZE, "%02lu:%02lu:%02lu", hours, minutes, seconds);
    }
    return 1;
}
int dat_elapsed(char* buffer, const isotime& a, const isotime& b) {
    return dat_elapsed(buffer, &a, &b);
}
