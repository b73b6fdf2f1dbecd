// A connected pair of TCP sockets on 127.0.0.1 for the benchmarks that measure a loopback
// exchange (the client's end first, then the server's), and whole sends and receives on a
// socket.
#pragma once

#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>
#include <utility>

namespace qkbench {

inline std::pair<int, int> loopback_pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("listen");
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {client, server};
}

// Sends or receives exactly `n` bytes; false when the socket fails or the peer closed.
inline bool exactly(int fd, char* buf, std::size_t n, bool sending) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = sending ? ::send(fd, buf + done, n - done, MSG_NOSIGNAL) : ::recv(fd, buf + done, n - done, 0);
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

// Sends all of `bytes`; false when the socket fails or the peer closed.
inline bool send_all(int fd, std::string_view bytes) {
    return exactly(fd, const_cast<char*>(bytes.data()), bytes.size(), true);  // send only reads
}

}  // namespace qkbench
