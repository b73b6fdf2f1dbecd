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
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/smtp_transport.h"
#include "tests/support/loopback_tcp_peer.h"

using qk::fuzz::check;

namespace {

constexpr char kPassword[] = "Pw7-fuzz-secret";

// The server's side: it sends a reply, waits (briefly) for the client's next line, sends the
// next reply, and after the last one closes its sending side and keeps what the client sends
// until the client closes.
void play(qk::test::PeerConnection& conn, const std::vector<std::string>& replies, std::string& received) {
    for (const std::string& reply : replies) {
        if (!conn.write(reply)) return;
        // The client's next line, or nothing when it waits for more of this reply.
        const std::size_t lines = std::count(received.begin(), received.end(), '\n');
        for (int i = 0; i < 5 && std::count(received.begin(), received.end(), '\n') ==
                                     static_cast<std::ptrdiff_t>(lines); ++i)
            received += conn.read(1, std::chrono::milliseconds(2));
    }
    ::shutdown(conn.fd(), SHUT_WR);
    for (std::string more = conn.read(1); !more.empty(); more = conn.read(1)) received += more;
}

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

    std::string sent;
    bool accepted = false;
    {
        qk::test::LoopbackTcpPeer server(
            [&](qk::test::PeerConnection& conn) { play(conn, replies, sent); });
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
    check(sent.find(kPassword) == std::string::npos, "the password crossed in the clear", sent);
    check(!accepted || after.find("235") != std::string::npos,
          "authentication succeeded without the server's 235");
    return 0;
}
