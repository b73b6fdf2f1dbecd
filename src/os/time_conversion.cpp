// Time conversion between the operating system's clock and the isotime record.
#include "os/time_conversion.h"

#include <climits>
#include <ctime>

// Reading the clock is the date module's own work (core); the OS layer's system time is a
// count of seconds that converts through it.
int sys_sys2iso(isotime* out, const sysdate* in) {
    if (in != nullptr && in->seconds == 0) {
        *out = NULL_ISOTIME;
        return 1;
    }
    return dat_seconds2iso(out, in != nullptr ? in->seconds : std::time(nullptr));
}

int sys_utc2iso(isotime* out) {
    return dat_utctime(out);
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
    return dat_system_tzbias();
}

int sys_wakeup(const sysdate* /*when*/) {
    return 1;
}
