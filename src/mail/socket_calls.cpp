// The private stand-in of the socket layer for the SMTP client (see socket_calls.h).
#include "mail/socket_calls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace mail::sock {

namespace {
// Thin wrappers that let the SMTP client use POSIX sockets through ints, char buffers and untyped
// descriptor sets. An address travels as 16 raw bytes: clntxxx_svcaddr lays them out and
// clntxxx_connect takes them apart, so the two must agree on the layout. A read set is cleared,
// filled one descriptor at a time and handed to clntxxx_select, which turns it into a poll list. A
// failing system call leaves its reason in errno, so fetch it before another call can change it.
constexpr int kSetWords = 32;

std::uint32_t* words(void* set) { return static_cast<std::uint32_t*>(set); }
}  // namespace

int clntxxx_startup(char*, int) { return 1; }

int clntxxx_socket(const char*) { return ::socket(AF_INET, SOCK_STREAM, 0); }

int clntxxx_svcaddr(char* buffer, int capacity, const char* host, const char*, int port) {
    if (capacity < 16 || host == nullptr) return 0;
    in_addr address{};
    // Dotted text is tried first, so a numeric address needs no name lookup.
    if (::inet_aton(host, &address) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
        // Only the first address found is used, and it is copied out before the list that holds it
        // is freed.
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    const std::uint32_t a = ntohl(address.s_addr);
    const auto p = static_cast<std::uint16_t>(port);
    const unsigned char bytes[16] = {
        AF_INET & 0xFF, 0, static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p),
        static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
        static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a)};
    std::memcpy(buffer, bytes, 16);
    return 16;
}

int clntxxx_connect(int sock, char* address, int length) {
    if (length < 16) return -1;
    const auto* b = reinterpret_cast<const unsigned char*>(address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Bytes 3 and 40 give 3 * 256 + 40 = 808 again, whatever the byte order of the machine.
    to.sin_port = htons(static_cast<std::uint16_t>(b[2] << 8 | b[3]));
    to.sin_addr.s_addr =
        htonl(static_cast<std::uint32_t>(b[4]) << 24 | static_cast<std::uint32_t>(b[5]) << 16 |
              static_cast<std::uint32_t>(b[6]) << 8 | b[7]);
    return ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void* clntxxx_fd_zero(void* set) {
    std::memset(set, 0, kSetWords * 4);
    return set;
}

void clntxxx_fd_set(int fd, void* set) {
    // Descriptor 40 is bit 8 of word 1. One outside 0 to 1023 is ignored, so the write stays
    // inside the set.
    if (fd >= 0 && fd < kSetWords * 32) words(set)[fd / 32] |= 1u << (fd % 32);
}

int clntxxx_select(int nfds, void* readset, void*, void*, int seconds) {
    errno = 0;
    std::vector<pollfd> fds;
    // As with select, nfds is one more than the highest descriptor to look at. The set is only
    // read and keeps its bits after the wait.
    for (int fd = 0; fd < nfds && fd < kSetWords * 32; ++fd)
        if (readset != nullptr && (words(readset)[fd / 32] >> (fd % 32) & 1u))
            fds.push_back({fd, POLLIN, 0});
    const int rc = ::poll(fds.data(), fds.size(), seconds * 1000);
    if (rc < 0 && errno == EINTR) return 0;
    return rc;
}

int clntxxx_recv(int sock, char* buffer, int length, int flags) {
    // Cleared so that after a result of 0, when the peer has closed, clntxxx_getlasterror does not
    // give an older error.
    errno = 0;
    return static_cast<int>(::recv(sock, buffer, static_cast<std::size_t>(length), flags));
}

int clntxxx_send(int sock, const char* buffer, int length, int flags) {
    errno = 0;
    return static_cast<int>(::send(sock, buffer, static_cast<std::size_t>(length), flags));
}

int clntxxx_close(int fd) { return ::close(fd); }

int clntxxx_gethostname(char* buffer, int size) {
    return ::gethostname(buffer, static_cast<std::size_t>(size));
}

int clntxxx_getlasterror() { return errno; }

const char* clntxxx_error() { return std::strerror(errno); }

}  // namespace mail::sock
