// Helpers of the network tests: hexadecimal texts, big-endian words written by hand, and a
// short second for the bounded waits.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/packet_timing.h"
#include "net/poll_wait.h"

namespace qk::net::test {

inline std::string hex(const char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

inline std::string hex(const std::string& bytes) { return hex(bytes.data(), bytes.size()); }

inline std::string unhex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// A 32-bit word, most significant byte first.
inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// A counted text: its length word and its bytes.
inline std::string counted(const std::string& s) {
    return be32(static_cast<std::uint32_t>(s.size())) + s;
}

// Installs a wait that records the seconds asked for and lets a few milliseconds stand for
// a second.
class ShortSeconds {
  public:
    explicit ShortSeconds(int msPerSecond = 10) : msPerSecond_(msPerSecond) {
        set_poll_wait([this](pollfd* fds, nfds_t n, int seconds) {
            asked.push_back(seconds);
            return ::poll(fds, n, seconds * msPerSecond_);
        });
    }
    ~ShortSeconds() { set_poll_wait(nullptr); }
    ShortSeconds(const ShortSeconds&) = delete;
    ShortSeconds& operator=(const ShortSeconds&) = delete;

    // A second lasts `msPerSecond` milliseconds from now on.
    void setSecond(int msPerSecond) { msPerSecond_ = msPerSecond; }

    std::vector<int> asked;

  private:
    std::atomic<int> msPerSecond_;
};

// The packet layer's seconds made short: waits for sockets through ShortSeconds, the send
// bound a few milliseconds a second, and sleeps recorded (and not slept).
class ShortPacketTime {
  public:
    explicit ShortPacketTime(int msPerSecond = 10) : waits(msPerSecond) {
        set_packet_second(std::chrono::milliseconds(msPerSecond));
        set_packet_sleep([this](int seconds) { slept.push_back(seconds); });
    }
    // The waits for sockets and the send bound take `msPerSecond` milliseconds a second from
    // now on (sleeps stay recorded).
    void setSecond(int msPerSecond) {
        waits.setSecond(msPerSecond);
        set_packet_second(std::chrono::milliseconds(msPerSecond));
    }
    ~ShortPacketTime() {
        set_packet_second(std::chrono::milliseconds(0));
        set_packet_sleep(nullptr);
    }
    ShortPacketTime(const ShortPacketTime&) = delete;
    ShortPacketTime& operator=(const ShortPacketTime&) = delete;

    ShortSeconds waits;
    std::vector<int> slept;
};

}  // namespace qk::net::test
