// The job layer's clock: every "now" of the job log, its time-stamped names, the flush
// rhythm and the bandwidth window is read here, so tests can set the time. Production reads
// the system clock.
#pragma once

#include <cstdint>

#include "core/isotime.h"

namespace job {

// Microseconds since 1970-01-01 00:00:00 UTC.
using ClockSource = std::int64_t (*)();

// Replaces the clock; null restores the system clock.
void set_clock(ClockSource source);

// The current time in microseconds since the epoch.
std::int64_t now_microseconds();
// The current local time as a record with the machine's bias (as dat_lcltime gives it).
void now_local(isotime* t);

}  // namespace job
