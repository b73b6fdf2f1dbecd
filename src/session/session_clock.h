// The session client's clock: "now" in seconds since 1970 and as a local date-time, and
// its sleeps of whole seconds (the connect's retry waits). Production reads the system
// clock and sleeps with sys_sleep; tests replace both so that waits take no time.
#pragma once

#include <cstdint>
#include <functional>

#include "core/isotime.h"

// Seconds since 1970.
std::int64_t ss_time();
// The current local time; positive on success.
int ss_lcltime(isotime* t);
void ss_sleep(int seconds);
// A monotonic reading in microseconds: the writer's timing of its hand-overs.
std::int64_t ss_monotonic_us();

// For tests: `now` gives the seconds since 1970 (the local time follows from it) and
// `sleep` takes the sleeps; an empty function puts the system's back.
void ss_set_clock(std::function<std::int64_t()> now);
void ss_set_sleep(std::function<void(int seconds)> sleep);
// For tests: the monotonic reading in microseconds; an empty function puts the system's back.
void ss_set_monotonic(std::function<std::int64_t()> now);
