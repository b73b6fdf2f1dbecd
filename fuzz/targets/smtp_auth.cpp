// SMTP authentication against a server that answers with any bytes: after a greeting and an
// EHLO reply that offers PLAIN, LOGIN and CRAM-MD5, the client tries the mechanisms the input
// picks, in its order, reading the server's prompts and challenges (Base64 texts after the
// code, a CRAM-MD5 challenge in quotes or not). The exchange ends with an answer or a failure,
// never a hang past the server's close; the password never crosses the connection in the
// clear; and success needs the server's 235.
//
// Input: a byte whose bit pairs (low first) name up to four mechanisms to try (0 none, 1
// PLAIN, 2 LOGIN, 3 CRAM-MD5), then the server's replies after its EHLO reply, separated by
// NUL bytes: the server sends one, then waits (briefly) for the client's next line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/smtp_transport.h"

using qk::fuzz::check;

namespace {

constexpr char kPassword[] = "Pw7-fuzz-secret";

// A loopback server for one connection that answers in step: it sends a reply, waits
// (briefly) for the client's next line, sends the next reply, and after the last one closes
// its sending side and keeps what the client sends until the client closes.
class LockstepServer {
  public:
    explicit LockstepServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LockstepServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    const std::string& received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }

  private:
    // Reads what comes within `ms`; false when the client closed.
    bool read_some(int fd, int ms) {
        pollfd q{fd, POLLIN, 0};
        if (::poll(&q, 1, ms) != 1) return true;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void run() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) return;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        bool open = true;
        for (const std::string& reply : replies_) {
            if (!open) break;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            // The client's next line (or nothing, when it waits for more of this reply).
            const std::size_t lines = std::count(received_.begin(), received_.end(), '\n');
            for (int i = 0; i < 20 && open && std::count(received_.begin(), received_.end(), '\n') == static_cast<std::ptrdiff_t>(lines); ++i)
                open = read_some(fd, 10);
        }
        ::shutdown(fd, SHUT_WR);
        while (open) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 5000) != 1) break;
            open = read_some(fd, 0);
        }
        ::close(fd);
    }

    std::vector<std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::string received_;
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t picks = in.byte();
    std::vector<int> kinds;
    for (int i = 0; i < 4; ++i)
        if (const int kind = (picks >> (2 * i)) & 3; kind != 0) kinds.push_back(kind);
    // Beyond the transport's reply limit nothing new is reached; a shorter input keeps the
    // server's send within the socket buffers.
    const std::string after(in.take(64 * 1024));
    std::vector<std::string> replies = {"220 fuzz ESMTP\r\n", "250-fuzz\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n"};
    for (std::size_t at = 0; at < after.size();) {
        std::size_t end = after.find('\0', at);
        if (end == std::string::npos) end = after.size();
        replies.push_back(after.substr(at, end - at));
        at = end + 1;
    }

    LockstepServer server(replies);
    bool accepted = false;
    {
        mail::SMTPTransport client;
        try {
            if (client.connect("127.0.0.1", server.port())) {
                if (!kinds.empty()) {
                    client.m_override = true;
                    client.m_overrideList.clear();
                    for (const int kind : kinds)
                        client.m_overrideList.push_back(static_cast<mail::SMTPTransport::SMTPAUTH_TYPE>(kind));
                }
                accepted = client.authenticate("fuzzuser", kPassword);
            }
        } catch (const mail::SMTPTransport::SMTPError&) {
        }
        client.closeSocket();
    }
    const std::string& sent = server.received();
    check(sent.find(kPassword) == std::string::npos, "the password crossed in the clear", sent);
    check(!accepted || after.find("235") != std::string::npos,
          "authentication succeeded without the server's 235");
    return 0;
}
