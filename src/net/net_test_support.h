// Helpers of the network tests: hexadecimal texts, big-endian words written by hand, and the
// length of a second in the bounded waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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

// How long a second of the network layer lasts in a test. A peer that must answer gets
// real seconds: a loaded machine may keep the peer's thread from running for a good while,
// and a short second takes that for a silent peer (a failed call, a reconnection). A second
// is short only in a wait that the test makes run out itself: a peer that never answers, a
// reply it drops. A real second costs nothing where the answer comes in milliseconds.
inline constexpr int kRealSecondMs = 1000;
inline constexpr int kShortSecondMs = 10;

// Installs a wait that records the seconds asked for, and those of each wait that ran out;
// a second lasts `msPerSecond` milliseconds (real ones unless told). Read the records once
// the client's threads are done with the network.
class RecordedWaits {
  public:
    explicit RecordedWaits(int msPerSecond = kRealSecondMs) : msPerSecond_(msPerSecond) {
        set_poll_wait([this](pollfd* fds, nfds_t n, int seconds) {
            record(asked, seconds);
            std::function<bool(int fd)> silent;
            {
                std::lock_guard hold(lock_);
                silent = silent_;
            }
            if (silent && n > 0) return waitUnlessSilent(fds, n, seconds, silent);
            int rc = 0;
            if (shortTimeOuts_ > 0) {
                rc = ::poll(fds, n, seconds * kShortSecondMs);
                if (rc == 0) --shortTimeOuts_;
            } else {
                const int ms = seconds == shortWaitSeconds_ ? kShortSecondMs : msPerSecond_.load();
                rc = ::poll(fds, n, seconds * ms);
            }
            if (rc == 0) record(ranOut, seconds);
            return rc;
        });
    }
    ~RecordedWaits() { set_poll_wait(nullptr); }
    RecordedWaits(const RecordedWaits&) = delete;
    RecordedWaits& operator=(const RecordedWaits&) = delete;

    // A second lasts `msPerSecond` milliseconds from now on.
    void setSecond(int msPerSecond) { msPerSecond_ = msPerSecond; }
    // The next `count` waits that end with nothing ready take short seconds, every other
    // wait the usual ones: for a wait the test is about to make run out (a reply the peer
    // drops) before waits the peer must answer (the reconnection after it).
    void shortenNextTimeOuts(int count) { shortTimeOuts_ = count; }
    // Waits asked for exactly `seconds` seconds take short ones (0: none does): for waits
    // whose end only means "nothing yet, ask again" (a read-block call's), while the bounds
    // after which a connection counts as broken stay real.
    void shortenWaitsOf(int seconds) { shortWaitSeconds_ = seconds; }
    // Until called again with an empty function, a wait on a socket `fd` that finds nothing
    // ready ends, as one that ran out, once `silent(fd)` holds: the peer on that socket has
    // shown that it will not answer (it dropped the packet), however late a loaded machine
    // lets it show that. Until then the wait lasts its usual seconds.
    void endTimeOutsWhen(std::function<bool(int fd)> silent) {
        std::lock_guard hold(lock_);
        silent_ = std::move(silent);
    }

    std::vector<int> asked;
    std::vector<int> ranOut;

  private:
    // A session's reader thread waits beside the test's.
    void record(std::vector<int>& to, int seconds) {
        std::lock_guard hold(lock_);
        to.push_back(seconds);
    }

    int waitUnlessSilent(pollfd* fds, nfds_t n, int seconds, const std::function<bool(int)>& silent) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(seconds * msPerSecond_.load());
        for (;;) {
            const int rc = ::poll(fds, n, 20);
            if (rc != 0) return rc;
            if (silent(fds[0].fd) || std::chrono::steady_clock::now() >= until) {
                record(ranOut, seconds);
                return 0;
            }
        }
    }

    std::mutex lock_;
    std::atomic<int> msPerSecond_;
    std::atomic<int> shortTimeOuts_{0};
    std::atomic<int> shortWaitSeconds_{0};
    std::function<bool(int fd)> silent_;
};

// The IPv4 address of the peer of the socket `fd` ("" when it has none).
inline std::string peer_address(int fd) {
    sockaddr_in in{};
    socklen_t len = sizeof in;
    char text[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&in), &len) != 0 || in.sin_family != AF_INET ||
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) == nullptr)
        return {};
    return text;
}

// For a test whose every wait is one it makes run out itself: short seconds.
class ShortSeconds : public RecordedWaits {
  public:
    explicit ShortSeconds(int msPerSecond = kShortSecondMs) : RecordedWaits(msPerSecond) {}
};

// The packet layer's time in a test against a peer: its waits for sockets recorded
// (RecordedWaits: real seconds unless told), its sleeps recorded and not slept, its send
// bound real.
class PacketTime {
  public:
    PacketTime() {
        set_packet_sleep([this](int seconds) { slept.push_back(seconds); });
    }
    ~PacketTime() { set_packet_sleep(nullptr); }
    PacketTime(const PacketTime&) = delete;
    PacketTime& operator=(const PacketTime&) = delete;

    RecordedWaits waits;
    std::vector<int> slept;
};

}  // namespace qk::net::test
