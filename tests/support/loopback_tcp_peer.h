// A real TCP peer on the loopback interface for tests of network clients: it listens on
// 127.0.0.1 at a port the kernel picks, accepts connections on a thread of its own and
// runs the test's script for each. Every read waits at most a bounded time, so a client
// that misbehaves fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace qk::test {

// How long a peer waits for the client by default: long enough for a loaded machine to let
// the client's thread run; a script that goes as planned never waits it out.
inline constexpr std::chrono::milliseconds kPeerWait = std::chrono::seconds(30);

// One accepted connection, as the script sees it.
class PeerConnection {
  public:
    explicit PeerConnection(int fd) : fd_(fd) {}

    int fd() const { return fd_; }

    // Exactly `n` bytes, or fewer when the client closed or the limit ran out.
    std::string read(std::size_t n, std::chrono::milliseconds limit = kPeerWait) const {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            const std::size_t want = std::min(sizeof buf, n - out.size());
            const ssize_t got = ::recv(fd_, buf, want, 0);
            if (got <= 0) break;
            out.append(buf, static_cast<std::size_t>(got));
        }
        return out;
    }

    // A record whose first four bytes are its total length, big-endian, itself included.
    std::string readRecord(std::chrono::milliseconds limit = kPeerWait) const {
        std::string head = read(4, limit);
        if (head.size() < 4) return head;
        const std::uint32_t total = (std::uint32_t{static_cast<unsigned char>(head[0])} << 24) |
                                    (std::uint32_t{static_cast<unsigned char>(head[1])} << 16) |
                                    (std::uint32_t{static_cast<unsigned char>(head[2])} << 8) |
                                    std::uint32_t{static_cast<unsigned char>(head[3])};
        if (total <= 4 || total > (1u << 24)) return head;
        return head + read(total - 4, limit);
    }

    bool write(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Waits until the client closes its side (true) or the limit runs out (false); what the
    // client sends meanwhile is dropped. A reset counts as a close.
    bool waitClosed(std::chrono::milliseconds limit = kPeerWait) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            if (ready <= 0) continue;
            char buf[4096];
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got == 0) return true;
            if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
        }
    }

  private:
    int fd_;
};

class LoopbackTcpPeer {
  public:
    using Script = std::function<void(PeerConnection&)>;

    // Listens and serves up to `connections` clients one after the other with `script`;
    // each connection is closed when its script returns.
    explicit LoopbackTcpPeer(Script script, int connections = 1)
        : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(listener_);
            throw std::runtime_error("listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, connections] { serve(connections); });
    }

    ~LoopbackTcpPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    LoopbackTcpPeer(const LoopbackTcpPeer&) = delete;
    LoopbackTcpPeer& operator=(const LoopbackTcpPeer&) = delete;

    int port() const { return port_; }
    // How many connections were accepted so far.
    int accepted() const { return accepted_; }

  private:
    void serve(int connections) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int served = 0; served < connections && !stop_;) {
            if (std::chrono::steady_clock::now() > until) return;
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++accepted_;
            ++served;
            PeerConnection connection(fd);
            script_(connection);
            ::close(fd);
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace qk::test
