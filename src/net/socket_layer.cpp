// The socket layer over the POSIX socket interface. Waits use poll (net/poll_wait.h), never
// select and never a signal.
#include "net/socket_layer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "job/parameter_store.h"
#include "net/net_trace.h"
#include "net/poll_wait.h"

namespace {

using qk::net::net_trace;
using qk::net::net_trace_enter;
using Kind = csl::TraceRecordKind;

// Descriptors 0 to 1023 fit a set, as 32 words of 32 bits. The set helpers ignore numbers outside
// that range, and clntxxx_select cuts nfds down to it.
constexpr int kFdWidth = 1024;
constexpr int kDefaultSocketBuffer = 0x80000;
// A configured size below this is raised to it, so a setting of 4096 gives 8192.
constexpr int kSmallestSocketBuffer = 8192;
constexpr int kBufferSizeKey = 10330;  // "Server%.BufferSize" of slot 0
constexpr int kLocalRpcPort = 1029;

// The sockets this process opened. The system opens and closes them from one thread at a
// time; the lock only keeps a test's peer thread from tearing the list.
struct SocketList {
    std::mutex lock;
    std::vector<int> fds;
};

// The list is built on first use, so a call made during static initialization in another source
// still finds it ready.
SocketList& sockets() {
    static SocketList list;
    return list;
}

// Starts out empty, and clntxxx_server_slot reports -1 as long as it is.
std::function<int()>& server_number_source() {
    static std::function<int()> source;
    return source;
}

// Writes the IPv4 record: family, port and address as given (network order), 8 zeros.
void put_ipv4(char* buf, std::uint16_t netPort, std::uint32_t netAddr) {
    // The braces zero the whole record, which supplies the 8 trailing zeros. It is copied bytewise
    // because buf is plain char storage with no promise of sockaddr_in alignment.
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = netPort;
    in.sin_addr.s_addr = netAddr;
    std::memcpy(buf, &in, sizeof in);
}

// The first IPv4 address of `host`: a dotted text as it stands, else a name look-up.
bool host_address(const char* host, std::uint32_t* netAddr) {
    if (host == nullptr) return false;
    in_addr parsed{};
    // inet_pton takes only the full four-part form. Other text goes on to the resolver, and
    // *netAddr stays untouched unless an address is found.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        *netAddr = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    bool ok = false;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *netAddr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            ok = true;
            // Leaves by break, not return, so that the resolver's list is freed on this path too.
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

// Traces a call's failure with its result and errno, which the trace leaves as it was.
void trace_failure(const char* func, const char* what, int rc) {
    // Saved before tracing, because writing the trace can itself change errno, and callers look at
    // errno after the failed call returns.
    const int err = errno;
    net_trace(Kind::Detail, gl_TraceSourceFile, func, __LINE__, [&](std::ostream& out) {
        out << what << "rc [" << rc << "] errno [" << err << "]";
    });
    errno = err;
}

std::uint32_t* set_words(void* set) { return static_cast<std::uint32_t*>(set); }

}  // namespace

// POSIX sockets need no library start-up, so both arguments are ignored and 1 is returned at once.
int clntxxx_startup(char*, int) { return 1; }
int clntxxx_cleanup() { return 0; }

// The transport must be all lower or all upper case to match; a null, "Udp" or unknown name gets a
// stream socket. On failure the result is negative, errno is set and nothing enters the list.
int clntxxx_socket(const char* transport) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_socket", __LINE__);
    const std::string name = transport != nullptr ? transport : "";
    int fd;
    if (name == "udp" || name == "UDP")
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    else if (name == "raw" || name == "RAW")
        fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    else
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0) {
        std::lock_guard guard(sockets().lock);
        sockets().fds.push_back(fd);
    }
    return fd;
}

int clntxxx_close(int fd) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_close", __LINE__);
    {
        // Off the list before the close: once closed, the number can be given to a new socket, and
        // erasing it afterwards could drop that socket's entry. A descriptor that is not listed,
        // such as an accepted one, is still closed.
        std::lock_guard guard(sockets().lock);
        auto& fds = sockets().fds;
        if (auto at = std::find(fds.begin(), fds.end(), fd); at != fds.end()) fds.erase(at);
    }
    return ::close(fd);
}

// Shuts down both directions of each listed socket but closes none, so the descriptors stay valid
// and listed until clntxxx_close is called for them. Results are ignored, since a socket that was
// never connected simply refuses.
void clntxxx_abort() {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_abort", __LINE__);
    std::lock_guard guard(sockets().lock);
    for (int fd : sockets().fds) ::shutdown(fd, SHUT_RDWR);
}

int clntxxx_listed(int fd) {
    std::lock_guard guard(sockets().lock);
    return static_cast<int>(std::count(sockets().fds.begin(), sockets().fds.end(), fd));
}

// Fills buf and returns kSockAddrSize, or returns 0 with buf unwritten. A non-zero port wins and
// service is then not looked at; with port 0 the service name is looked up for tcp.
int clntxxx_svcaddr(char* buf, int capacity, const char* host, const char* service, int port) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_svcaddr", __LINE__);
    if (buf == nullptr || capacity < kSockAddrSize) return 0;
    std::uint16_t netPort = htons(static_cast<std::uint16_t>(port));
    if (port == 0) {
        servent entry{};
        servent* found = nullptr;
        char scratch[1024];
        if (service == nullptr ||
            getservbyname_r(service, "tcp", &entry, scratch, sizeof scratch, &found) != 0 ||
            found == nullptr)
            return 0;
        // s_port is already in network order, so it must not go through htons again.
        netPort = static_cast<std::uint16_t>(found->s_port);
    }
    std::uint32_t netAddr = 0;
    if (!host_address(host, &netAddr)) return 0;
    put_ipv4(buf, netPort, netAddr);
    return kSockAddrSize;
}

// The capacity and the last argument are not used: buf must have room for kSockAddrSize bytes.
// INADDR_ANY makes the record stand for every local interface.
int clntxxx_bindaddr(char* buf, int, int port, char*) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_bindaddr", __LINE__);
    put_ipv4(buf, htons(static_cast<std::uint16_t>(port)), htonl(INADDR_ANY));
    return kSockAddrSize;
}

// Same record as clntxxx_bindaddr with the fixed local port. len is output only; its incoming
// value is not read as a capacity.
int clntxxx_rpclcl(char* buf, int* len) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_rpclcl", __LINE__);
    put_ipv4(buf, htons(kLocalRpcPort), htonl(INADDR_ANY));
    if (len != nullptr) *len = kSockAddrSize;
    return kSockAddrSize;
}

int clntxxx_rpcrmt(char*, int*) { return 0; }

int clntxxx_clntaddr(int sock, char* buf, int len) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_clntaddr", __LINE__);
    // A negative len counts as no room; cast straight to the unsigned socklen_t it would become a
    // huge size.
    socklen_t size = static_cast<socklen_t>(std::max(len, 0));
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(buf), &size) != 0) return 0;
    return static_cast<int>(size);
}

int clntxxx_connect(int sock, const char* addr, int len) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_connect", __LINE__);
    return ::connect(sock, reinterpret_cast<const sockaddr*>(addr), static_cast<socklen_t>(len));
}

int clntxxx_bind(int sock, const char* addr, int len) {
    return ::bind(sock, reinterpret_cast<const sockaddr*>(addr), static_cast<socklen_t>(len));
}

int clntxxx_listen(int sock, int backlog) { return ::listen(sock, backlog); }

// On entry *len is the room in addr, on success the size of the peer's address; on failure it is
// left alone. The new descriptor is not put on the list, so clntxxx_abort does not reach it.
int clntxxx_accept(int sock, char* addr, int* len) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_accept", __LINE__);
    socklen_t size = len != nullptr ? static_cast<socklen_t>(std::max(*len, 0)) : 0;
    const int fd = ::accept(sock, reinterpret_cast<sockaddr*>(addr), len != nullptr ? &size : nullptr);
    if (fd >= 0 && len != nullptr) *len = static_cast<int>(size);
    return fd;
}

int clntxxx_shutdown(int sock, int how) { return ::shutdown(sock, how); }

int clntxxx_getsockname(int sock, sockaddr* addr, int* len) {
    // getsockname needs a length pointer even when the caller gave none, so size is always passed.
    socklen_t size = len != nullptr ? static_cast<socklen_t>(std::max(*len, 0)) : 0;
    const int rc = ::getsockname(sock, addr, &size);
    if (rc == 0 && len != nullptr) *len = static_cast<int>(size);
    return rc;
}

int clntxxx_setsockopt(int sock, int level, int option, const char* value, int len) {
    return ::setsockopt(sock, level, option, value, static_cast<socklen_t>(len));
}

int clntxxx_sendto(int sock, const char* buf, int len, int flags, const char* addr, int addrlen) {
    return static_cast<int>(::sendto(sock, buf, static_cast<std::size_t>(std::max(len, 0)), flags,
                                     reinterpret_cast<const sockaddr*>(addr),
                                     static_cast<socklen_t>(addrlen)));
}

// Like clntxxx_accept, *addrlen carries the room in and the address size out, and changes only on
// success.
int clntxxx_recvfrom(int sock, char* buf, int len, int flags, char* addr, int* addrlen) {
    socklen_t size = addrlen != nullptr ? static_cast<socklen_t>(std::max(*addrlen, 0)) : 0;
    const auto rc = ::recvfrom(sock, buf, static_cast<std::size_t>(std::max(len, 0)), flags,
                               reinterpret_cast<sockaddr*>(addr), addrlen != nullptr ? &size : nullptr);
    if (rc >= 0 && addrlen != nullptr) *addrlen = static_cast<int>(size);
    return static_cast<int>(rc);
}

int clntxxx_gethostname(char* buf, int size) {
    return ::gethostname(buf, static_cast<std::size_t>(std::max(size, 0)));
}

hostent* clntxxx_gethostbyname(const char* name) { return ::gethostbyname(name); }

hostent* clntxxx_gethostbyaddr(const char* addr, int len, int type) {
    return ::gethostbyaddr(addr, static_cast<socklen_t>(len), type);
}

std::uint32_t clntxxx_inet_addr(const char* text) { return ::inet_addr(text); }

int clntxxx_recv(int sock, char* buf, int len, int flags) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_recv", __LINE__);
    // Cleared so that the trace can tell the two cases below 1 apart: an orderly close by the peer
    // shows rc 0 with errno 0, a failure shows -1 with its errno.
    errno = 0;
    const int rc =
        static_cast<int>(::recv(sock, buf, static_cast<std::size_t>(std::max(len, 0)), flags));
    if (rc < 1) trace_failure("clntxxx_recv", "recv error ", rc);
    return rc;
}

// Reads without blocking, whatever mode the socket is in. kNothingWaiting means an empty but live
// connection and is not traced; 0 still means the peer has closed.
int clntxxx_recv_waiting(int sock, char* buf, int len) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_recv_waiting", __LINE__);
    errno = 0;
    const int rc = static_cast<int>(::recv(sock, buf, static_cast<std::size_t>(std::max(len, 0)), MSG_DONTWAIT));
    if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingWaiting;
    if (rc < 1) trace_failure("clntxxx_recv_waiting", "recv error ", rc);
    return rc;
}

// May take fewer bytes than len; the result is the number accepted, and the caller must send the
// rest.
int clntxxx_send(int sock, const char* buf, int len, int flags) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_send", __LINE__);
    errno = 0;
    // A peer that has gone must show as a failed send, not end the process by SIGPIPE.
    const int rc = static_cast<int>(
        ::send(sock, buf, static_cast<std::size_t>(std::max(len, 0)), flags | MSG_NOSIGNAL));
    if (rc < 1) trace_failure("clntxxx_send", "send error ", rc);
    return rc;
}

int clntxxx_receivebytes(int fd) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_receivebytes", __LINE__);
    int count = 0;
    if (::ioctl(fd, FIONREAD, &count) != 0) return -1;
    // A count that turned negative is taken as too large for an int and reported as INT_MAX, which
    // keeps -1 for a failed ioctl.
    return count < 0 ? INT_MAX : count;
}

// Turns the three sets into one poll list, waits, then writes the outcome back into the same sets.
// The result counts set bits, not descriptors: one that is both readable and writable adds 2.
// Callers must refill the sets before each call.
int clntxxx_select(int nfds, void* readset, void* writeset, void* errorset, int seconds) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_select", __LINE__);
    errno = 0;
    void* sets[3] = {readset, writeset, errorset};
    const short events[3] = {POLLIN, POLLOUT, POLLPRI};
    std::vector<pollfd> fds;
    const int width = std::clamp(nfds, 0, kFdWidth);
    for (int fd = 0; fd < width; ++fd) {
        short wanted = 0;
        for (int s = 0; s < 3; ++s)
            if (sets[s] != nullptr && clntxxx_fd_isset(fd, sets[s])) wanted |= events[s];
        if (wanted != 0) fds.push_back({fd, wanted, 0});
    }
    int rc = qk::net::poll_wait(fds.data(), fds.size(), seconds);
    // An interrupted wait is treated as a timeout, so it also takes the branch that empties the
    // sets.
    if (rc < 0 && errno == EINTR) rc = 0;
    if (rc > 0) {
        // As select reports: an end of file or an error counts as readable and writable.
        rc = 0;
        // Looks for invalid descriptors before any set is changed, so on EBADF the caller's sets
        // are still as passed in.
        for (const pollfd& p : fds) {
            if (p.revents & POLLNVAL) {
                errno = EBADF;
                rc = -1;
                break;
            }
        }
        if (rc == 0) {
            // The sets have already been read into fds, so they can be cleared here and rebuilt
            // with only the ready descriptors.
            for (int s = 0; s < 3; ++s)
                if (sets[s] != nullptr)
                    for (int fd = 0; fd < width; ++fd) clntxxx_fd_clr(fd, sets[s]);
            for (const pollfd& p : fds) {
                // poll reports POLLHUP and POLLERR without being asked, so the events tests below
                // keep a descriptor out of sets it was not in.
                const bool broken = (p.revents & (POLLHUP | POLLERR)) != 0;
                const bool ready[3] = {(p.events & POLLIN) && ((p.revents & POLLIN) || broken),
                                       (p.events & POLLOUT) && ((p.revents & POLLOUT) || broken),
                                       (p.events & POLLPRI) && (p.revents & POLLPRI)};
                for (int s = 0; s < 3; ++s)
                    if (ready[s]) {
                        clntxxx_fd_set(p.fd, sets[s]);
                        ++rc;
                    }
            }
        }
    } else if (rc == 0) {
        for (void* set : sets)
            if (set != nullptr) clntxxx_fd_zero(set);
    }
    // An empty or failed wait of one second or less leaves no trace line.
    if (rc < 1 && seconds > 1) trace_failure("clntxxx_select", "select error ", rc);
    return rc;
}

// Returns 1 when ready, 0 on timeout or interruption, -1 on error. A hang-up or socket error also
// gives 1, so the read or write that follows is what reports it.
int clntxxx_wait(int fd, int seconds, bool forWrite) {
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    errno = 0;
    const int rc = qk::net::poll_wait(&p, 1, seconds);
    if (rc < 0) return errno == EINTR ? 0 : -1;
    if (rc == 0) return 0;
    if (p.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    return 1;
}

// Waits for data on fd or a signal on wakeUp; a negative wakeUp means a plain wait. Nothing is
// read from wakeUp here, so it keeps reporting until someone drains it. If both are ready the
// result is 1, and the wake-up shows on a later call.
int clntxxx_wait_or_wake(int fd, int wakeUp, int seconds) {
    if (wakeUp < 0) return clntxxx_wait(fd, seconds);
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeUp, POLLIN, 0}};
    errno = 0;
    const int rc = qk::net::poll_wait(p, 2, seconds);
    if (rc < 0) return errno == EINTR ? 0 : -1;
    if (rc == 0) return 0;
    if ((p[0].revents | p[1].revents) & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // What the socket holds is taken first.
    if (p[0].revents != 0) return 1;
    return kClntxxxWoken;
}

void* clntxxx_fd_zero(void* set) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_fd_zero", __LINE__);
    std::memset(set, 0, kFdSetBytes);
    return set;
}

void* clntxxx_fd_copy(void* dst, void* src) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_fd_copy", __LINE__);
    std::memcpy(dst, src, kFdSetBytes);
    return dst;
}

// Word fd / 32, bit fd % 32: descriptor 35 is bit 3 of word 1, mask 0x8. clntxxx_fd_clr and
// clntxxx_fd_isset use the same layout, so the three must change together.
void clntxxx_fd_set(int fd, void* set) {
    if (fd < 0 || fd >= kFdWidth) return;
    set_words(set)[fd / 32] |= std::uint32_t{1} << (fd % 32);
}

void clntxxx_fd_clr(int fd, void* set) {
    if (fd < 0 || fd >= kFdWidth) return;
    set_words(set)[fd / 32] &= ~(std::uint32_t{1} << (fd % 32));
}

int clntxxx_fd_isset(int fd, void* set) {
    if (fd < 0 || fd >= kFdWidth) return 0;
    return (set_words(set)[fd / 32] >> (fd % 32)) & 1u;
}

int clntxxx_fd_width() { return kFdWidth; }

void clntxxx_set_server_number_source(std::function<int()> source) {
    server_number_source() = std::move(source);
}

int clntxxx_server_slot() {
    const auto& source = server_number_source();
    return source ? source() : -1;
}

// Each slot has its own key, counted up from slot 0: slot 2 reads 10332. A missing value or one
// below 1 gives the default of 524288 bytes.
int clntxxx_socket_buffer_size() {
    const int slot = clntxxx_server_slot();
    int size = 0;
    // Without a chosen slot the key would name another slot's setting.
    if (slot < 0 || prs_getnumber(kBufferSizeKey + slot, &size) < 1 || size < 1)
        size = kDefaultSocketBuffer;
    return std::max(size, kSmallestSocketBuffer);
}

// Null outputs are skipped. Stops with 0 at the first option that cannot be read, leaving the
// outputs before it already filled.
int clntxxx_getbufsiz(int sock, int* first, int* rcv, int* snd) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_getbufsiz", __LINE__);
    // The datagram size is the socket's send buffer: this platform has no UDP-level option.
    const std::pair<int*, int> reads[3] = {{first, SO_SNDBUF}, {rcv, SO_RCVBUF}, {snd, SO_SNDBUF}};
    for (const auto& [out, option] : reads) {
        if (out == nullptr) continue;
        socklen_t size = sizeof(int);
        if (::getsockopt(sock, SOL_SOCKET, option, out, &size) != 0) return 0;
    }
    return 1;
}

// rcv and snd are only switches: non-zero means set that buffer, and the size comes from
// clntxxx_socket_buffer_size. A failure on the send side leaves the receive buffer already
// changed.
int clntxxx_setbufsiz(int sock, int rcv, int snd) {
    net_trace_enter(gl_TraceSourceFile, "clntxxx_setbufsiz", __LINE__);
    const int size = clntxxx_socket_buffer_size();
    if (rcv != 0 && ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) return 0;
    if (snd != 0 && ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return 0;
    int rcvNow = 0;
    int sndNow = 0;
    // Read back because the system may not keep the size as asked; Linux, for one, doubles it and
    // applies a limit. The result is not checked: values still 0 just skip the trace, and the call
    // succeeds either way.
    clntxxx_getbufsiz(sock, nullptr, &rcvNow, &sndNow);
    if (rcvNow != 0 && sndNow != 0)
        net_trace(Kind::Detail, gl_TraceSourceFile, "clntxxx_setbufsiz", __LINE__, [&](std::ostream& out) {
            out << "Agent network buffer sizes rcv [" << rcvNow << "] snd [" << sndNow << "]";
        });
    return 1;
}

// These report the calling thread's errno, so ask right after the failed call, before another one
// overwrites it.
int clntxxx_errno() { return errno; }
int clntxxx_getlasterror() { return errno; }
const char* clntxxx_error() { return std::strerror(errno); }
// Copies the text into a string, since the buffer behind strerror may be reused by a later call.
I18NMessage::Parameter I18N_clntxxx_error() { return I18NMessage::Parameter(std::string(clntxxx_error())); }

std::uint32_t clntxxx_htonl(std::uint32_t v) { return htonl(v); }
std::uint32_t clntxxx_ntohl(std::uint32_t v) { return ntohl(v); }
// On a little-endian machine 0x0102 becomes 0x0201; on a big-endian one the value is unchanged.
std::uint16_t clntxxx_htons(std::uint16_t v) { return htons(v); }
std::uint16_t clntxxx_ntohs(std::uint16_t v) { return ntohs(v); }
