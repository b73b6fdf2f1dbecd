// The session client's clock and sleeps, replaceable for tests.
#include "session/session_clock.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "os/child_program.h"

namespace {

// Routes time readings and sleeps through replaceable functions, each held in a function-local
// static that starts empty. An empty one means the system's clock or sleep is used, so passing
// nullptr to a setter restores it. The holders are shared by the whole process and take no lock,
// so replace them before other threads read the time.
std::function<std::int64_t()>& clock_source() {
    static std::function<std::int64_t()> source;
    return source;
}

std::function<void(int)>& sleeper() {
    static std::function<void(int)> sleep;
    return sleep;
}

std::function<std::int64_t()>& monotonic_source() {
    static std::function<std::int64_t()> source;
    return source;
}

}  // namespace

std::int64_t ss_monotonic_us() {
    // The steady clock counts from an arbitrary start, so only differences between two readings
    // mean anything.
    if (monotonic_source()) return monotonic_source()();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ss_set_monotonic(std::function<std::int64_t()> now) { monotonic_source() = std::move(now); }

std::int64_t ss_time() {
    if (clock_source()) return clock_source()();
    return static_cast<std::int64_t>(std::time(nullptr));
}

int ss_lcltime(isotime* t) {
    if (clock_source()) return dat_seconds2iso(t, clock_source()());
    return dat_lcltime(t);
}

void ss_sleep(int seconds) {
    if (sleeper()) {
        sleeper()(seconds);
        return;
    }
    sys_sleep(seconds);
}

void ss_set_clock(std::function<std::int64_t()> now) { clock_source() = std::move(now); }
void ss_set_sleep(std::function<void(int)> sleep) { sleeper() = std::move(sleep); }
