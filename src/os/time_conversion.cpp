// Time conversion between the operating system's clock and the isotime record.
#include "os/time_conversion.h"

#include <climits>
#include <ctime>

namespace {

void fill_date_time(isotime& out, const std::tm& tm) {
    out.year = static_cast<std::int16_t>(tm.tm_year + 1900);
    out.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out.day = static_cast<std::uint8_t>(tm.tm_mday);
    out.hour = static_cast<std::uint8_t>(tm.tm_hour);
    out.minute = static_cast<std::uint8_t>(tm.tm_min);
    out.second = static_cast<std::uint8_t>(tm.tm_sec);
}

}  // namespace

int sys_sys2iso(isotime* out, const sysdate* in) {
    if (in != nullptr && in->seconds == 0) {
        *out = NULL_ISOTIME;
        return 1;
    }
    std::time_t when = in != nullptr ? static_cast<std::time_t>(in->seconds) : std::time(nullptr);
    // The reentrant form does not promise to re-read the zone settings; localtime would.
    tzset();
    std::tm local{};
    localtime_r(&when, &local);

    // The bias is the one in force at that instant, not today's: a summer time converted
    // in winter keeps its summer bias, so the record names the same moment. A bias source
    // that a host installed in place of the system's (one that disagrees with the system
    // now) fixes the bias of every record instead. Either way the fields are UTC moved by
    // that whole-minute bias, which keeps the record exact, also where the zone's offset
    // is not a whole number of minutes (old local mean times).
    const int machineBias = dat_get_tzbias();
    int bias = static_cast<int>(local.tm_gmtoff / 60);
    if (machineBias != sys_get_tzbias()) bias = machineBias;
    std::time_t shifted = when + static_cast<std::time_t>(bias) * 60;
    std::tm tm{};
    gmtime_r(&shifted, &tm);

    *out = NULL_ISOTIME;
    out->tzbias = static_cast<std::int16_t>(bias);
    out->flags = out->tzbias != 0 ? 1 : 0;
    fill_date_time(*out, tm);
    return 1;
}

int sys_utc2iso(isotime* out) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    *out = NULL_ISOTIME;
    fill_date_time(*out, tm);
    return 1;
}

int sys_iso2sys(sysdate* out, const isotime* in) {
    isotime utc;
    // A record that cannot be shifted (not a valid time, the null time included) has no
    // system time. The record's own bias says which moment it names, so it is read through
    // UTC: a summer record converts right in winter and the local zone's rules play no part.
    if (dat_adjtime(&utc, in, 0) <= 0) return 0;

    std::tm tm{};
    tm.tm_year = utc.year - 1900;
    tm.tm_mon = utc.month - 1;
    tm.tm_mday = utc.day;
    tm.tm_hour = utc.hour;
    tm.tm_min = utc.minute;
    tm.tm_sec = utc.second;
    std::time_t seconds = timegm(&tm);
    // The record holds 32-bit seconds: a moment it cannot hold is not silently wrapped.
    if (seconds < INT32_MIN || seconds > INT32_MAX) return 0;

    *out = sysdate{};
    out->seconds = static_cast<std::int32_t>(seconds);
    return 1;
}

int sys_get_tzbias() {
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is the offset in force now (daylight saving included), in seconds east;
    // the system's own zone variables count seconds west.
    long secondsWest = -tm.tm_gmtoff;
    return static_cast<int>(secondsWest / -60);
}

int sys_wakeup(const sysdate* /*when*/) {
    return 1;
}
