// The packet layer's sleeps and send bound, with their test length of a second.
#include "net/packet_timing.h"

#include <thread>

#include "os/child_program.h"

namespace qk::net {

namespace {

std::chrono::milliseconds& second_length() {
    static std::chrono::milliseconds length{0};
    return length;
}

}  // namespace

void packet_sleep(int seconds) {
    if (seconds <= 0) return;
    if (second_length().count() == 0) {
        sys_sleep(seconds);
        return;
    }
    std::this_thread::sleep_for(second_length() * seconds);
}

std::chrono::milliseconds packet_seconds(int seconds) {
    const auto length = second_length().count() == 0 ? std::chrono::milliseconds(1000) : second_length();
    return length * seconds;
}

void set_packet_second(std::chrono::milliseconds length) { second_length() = length; }

}  // namespace qk::net
