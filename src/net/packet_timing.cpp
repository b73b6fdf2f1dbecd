// The packet layer's sleeps and send bound, with their test length of a second.
#include "net/packet_timing.h"

#include <thread>
#include <utility>

#include "os/child_program.h"

namespace qk::net {

namespace {

// Zero stands for the real second; packet_sleep and packet_seconds both test for it.
std::chrono::milliseconds& second_length() {
    static std::chrono::milliseconds length{0};
    return length;
}

std::function<void(int)>& installed_sleep() {
    static std::function<void(int)> sleep;
    return sleep;
}

}  // namespace

void packet_sleep(int seconds) {
    if (seconds <= 0) return;
    // An installed sleep wins over a shortened second and receives the unscaled count.
    if (installed_sleep()) {
        installed_sleep()(seconds);
        return;
    }
    if (second_length().count() == 0) {
        sys_sleep(seconds);
        return;
    }
    std::this_thread::sleep_for(second_length() * seconds);
}

std::chrono::milliseconds packet_seconds(int seconds) {
    // With a second of 10 ms, 120 seconds last 1200 ms; with zero they last 120000 ms. An
    // installed sleep has no effect here.
    const auto length = second_length().count() == 0 ? std::chrono::milliseconds(1000) : second_length();
    return length * seconds;
}

void set_packet_second(std::chrono::milliseconds length) { second_length() = length; }

void set_packet_sleep(std::function<void(int seconds)> sleep) { installed_sleep() = std::move(sleep); }

}  // namespace qk::net
