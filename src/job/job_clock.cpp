// The job layer's clock.
#include "job/job_clock.h"

#include <sys/time.h>

#include <atomic>

namespace job {

namespace {

std::int64_t system_microseconds() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

std::atomic<ClockSource> g_clock{nullptr};

}  // namespace

void set_clock(ClockSource source) { g_clock.store(source); }

std::int64_t now_microseconds() {
    const ClockSource source = g_clock.load();
    return source != nullptr ? source() : system_microseconds();
}

void now_local(isotime* t) {
    const std::int64_t us = now_microseconds();
    // Whole seconds rounded down, also before the epoch.
    std::int64_t seconds = us / 1000000;
    if (us % 1000000 < 0) --seconds;
    dat_seconds2iso(t, seconds);
}

}  // namespace job
