// Listener and framed connections of the vault simulator.
#include "tests/support/vault_sim/sim_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "tests/support/vault_sim/sim_packet.h"

namespace qk::test::vault {

namespace {
constexpr std::uint32_t kLargestMessage = 1u << 20;
constexpr int kSliceMs = 20;
}  // namespace

SimConnection::~SimConnection() { close(); }

void SimConnection::close() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
}

bool SimConnection::readExactly(std::size_t n, std::string& out, std::chrono::steady_clock::time_point until) {
    while (n > 0) {
        if (fd_ < 0 || stop_->load() || std::chrono::steady_clock::now() > until) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        char buf[65536];
        const ssize_t got = ::recv(fd_, buf, std::min(n, sizeof buf), 0);
        if (got <= 0) return false;
        record_(buf, static_cast<std::size_t>(got));
        out.append(buf, static_cast<std::size_t>(got));
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool SimConnection::readable(std::chrono::milliseconds limit) {
    if (fd_ < 0 || stop_->load()) return true;  // the read that follows finds the end
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

bool SimConnection::pause(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_->load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kSliceMs)));
    }
    return !stop_->load();
}

std::optional<std::string> SimConnection::readMessage(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string message;
    if (!readExactly(4, message, until)) return std::nullopt;
    const std::uint32_t total = get_be32(message, 0);
    if (total < 5 || total > kLargestMessage) return std::nullopt;
    if (!readExactly(total - 4, message, until)) return std::nullopt;
    if (cipher_) {
        std::string body = message.substr(4);
        cipher_(body, false);
        message.replace(4, std::string::npos, body);
    }
    return message;
}

bool SimConnection::write(std::string bytes) {
    if (cipher_ && bytes.size() > 4) {
        std::string body = bytes.substr(4);
        cipher_(body, true);
        bytes.replace(4, std::string::npos, body);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (fd_ < 0 || stop_->load()) return false;
        // The send is tried first; the wait, in slices that heed the stop flag, only when
        // the socket is full.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, kSliceMs);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

SimListener::SimListener(const std::string& address, int port) : address_(address) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        throw std::runtime_error("vault simulator: bad listening address " + address);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("vault simulator: socket");
    // Several simulators in one test bind the same port on different addresses, one after
    // another; a port left in TIME_WAIT by an earlier test must not stop them.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd_);
        throw std::runtime_error("vault simulator: listen on " + address);
    }
    port_ = ntohs(addr.sin_port);
}

SimListener::~SimListener() { ::close(fd_); }

int SimListener::accept(std::chrono::milliseconds limit, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!stop.load() && std::chrono::steady_clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        const int fd = ::accept(fd_, nullptr, nullptr);
        if (fd < 0) continue;
        // Each packet is one write and an answer can take several; under Nagle's rule a packet
        // written while an earlier one is unacknowledged waits for the client's delayed
        // acknowledgement, a wait of the simulator's own that would swamp what is measured.
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
    return -1;
}

}  // namespace qk::test::vault
