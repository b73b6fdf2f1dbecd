// Time conversion between the operating system's clock and the isotime record: the
// current local and UTC time, the system time (seconds since the epoch) and the local
// zone's bias.
#pragma once

#include <cstdint>

#include "core/isotime.h"

// A system time: seconds since 1970-01-01 00:00:00 UTC (0 = no date), then a word that is
// cleared on output and ignored on input.
struct sysdate {
    std::int32_t seconds = 0;
    std::uint32_t spare = 0;
};

// The system time as a local record with the bias the local zone had at that instant, or
// with the bias of a source a host installed with dat_set_tzbias_fp when that disagrees
// with the system's (flags 1 when the bias is not 0); null `in` means now, `in` with
// seconds 0 gives the null record. 1.
int sys_sys2iso(isotime* out, const sysdate* in);
// The current time in UTC, zone word 0. 1.
int sys_utc2iso(isotime* out);
// The moment the record names (its own bias taken into account) as a system time. 0 when
// the record is not a valid time or its moment does not fit the 32-bit seconds (out
// untouched), else 1.
int sys_iso2sys(sysdate* out, const isotime* in);
// The local zone's current bias in minutes east of UTC, daylight saving included.
int sys_get_tzbias();
// No timed wake-up on this platform: does nothing, 1.
int sys_wakeup(const sysdate* when);
