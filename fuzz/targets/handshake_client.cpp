// The client's whole handshake over a socket pair against a vault whose answers come from
// the input: Message2, Message4 and Message6 carry any fields, framed by their length word and
// enciphered under the keys the protocol names (the secret key from Message1, the password,
// the session key found in Message4), so the bytes reach the engine's checks after each
// message and not only the message parser. The handshake ends with 1, 0 or -1, never a hang;
// it completes only when Message6 sends back the random text of Message3, and then it holds
// the session key of Message4.
//
// Input: a flag byte (bits 0-1: the mode the client asks; bit 2: Message2 is the counted text
// of its part; bit 3: Message4 is the counted random text, the counted 50-byte session key
// (both from its part) and a number; bit 4: Message6 starts with the counted random text of
// Message3, its part following; bit 5: Message4 under another password), then three parts,
// each a two-byte little-endian length and its bytes: Message2's, Message4's, Message6's.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cipher/algorithm.h"
#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "net/handshake_engine.h"
#include "net/handshake_messages.h"
#include "net/vault_transport.h"
#include "tests/support/captured_messages.h"
#include "tests/support/vault_sim/sim_cipher.h"
#include "tests/support/vault_sim/sim_connection.h"
#include "tests/support/vault_sim/sim_packet.h"

using qk::fuzz::check;
using qk::test::vault::be32;
using qk::test::vault::get_be32;

namespace {

constexpr char kPassword[] = "pass-word1";
constexpr auto kWait = std::chrono::milliseconds(2000);

std::string counted(std::string_view s) { return be32(static_cast<std::uint32_t>(s.size())) + std::string(s); }
std::string message(const std::string& fields) { return be32(static_cast<std::uint32_t>(fields.size() + 4)) + fields; }

// The counted fields of a message in order from `at`; nullopt once one runs past the end.
std::optional<std::string> next_counted(const std::string& m, std::size_t& at) {
    if (at + 4 > m.size()) return std::nullopt;
    const std::uint32_t n = get_be32(m, at);
    if (n > m.size() - at - 4) return std::nullopt;
    std::string s = m.substr(at + 4, n);
    at += 4 + n;
    return s;
}

// The simulated vault's side enciphers with OpenSSL, apart from the client's cipher family.
qk::test::vault::SimCipher blowfish(const std::string& key) {
    return qk::test::vault::blowfish128_cipher(key);
}

struct VaultSide {
    std::string random3;      // the random text of Message3, as received
    std::string sessionKey;   // the session key Message4 carried, when it had one
    std::string echo6;        // the first counted field of Message6 as sent
    bool sentMessage6 = false;
};

void serve(int fd, std::uint8_t flags, std::string_view part2, std::string_view part4,
           std::string_view part6, const std::atomic<bool>& stop, VaultSide& side) {
    qk::test::vault::SimConnection conn(fd, [](const char*, std::size_t) {}, &stop);
    const std::optional<std::string> m1 = conn.readMessage(kWait);
    if (!m1) return;
    std::size_t at = 4;
    const std::optional<std::string> random1 = next_counted(*m1, at);
    if (!random1 || random1->size() < 20) return;
    conn.setCipher(blowfish(std::string(kHandshakeKeyText) + random1->substr(8, 12)));
    if (!conn.write(message((flags & 4) ? counted(part2) : std::string(part2)))) return;

    const std::optional<std::string> m3 = conn.readMessage(kWait);
    if (!m3) return;
    at = 4;
    for (int field = 0; field < 6; ++field) {
        const std::optional<std::string> f = next_counted(*m3, at);
        if (!f) return;
        if (field == 5) side.random3 = *f;
    }

    std::string fields4;
    if (flags & 8) {
        const std::string_view random4 = part4.substr(0, std::min<std::size_t>(part4.size(), 30));
        const std::string_view key = part4.substr(random4.size(), 50);
        fields4 = counted(random4) + counted(key) + "0042";
    } else {
        fields4 = std::string(part4);
    }
    at = 0;
    if (next_counted(fields4, at)) {
        if (const std::optional<std::string> key = next_counted(fields4, at)) side.sessionKey = *key;
    }
    conn.setCipher(blowfish((flags & 32) ? std::string(kPassword) + "-not" : kPassword));
    if (!conn.write(message(fields4))) return;

    conn.setCipher(blowfish(side.sessionKey));
    if (!conn.readMessage(kWait)) return;
    const std::string fields6 = (flags & 16) ? counted(side.random3) + std::string(part6) : std::string(part6);
    at = 0;
    if (const std::optional<std::string> echo = next_counted(fields6, at)) side.echo6 = *echo;
    side.sentMessage6 = conn.write(message(fields6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const std::string_view part2 = in.counted16(), part4 = in.counted16(), part6 = in.counted16();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    std::atomic<bool> stop{false};
    VaultSide side;
    std::thread vault([&] { serve(pair[1], flags, part2, part4, part6, stop, side); });

    qk::test::CapturedMessages messages;  // the refusals' messages stay out of the output
    HSAuthResultType result = HS_AUTH_FAILED;
    std::string sessionKey;
    {
        VaultTransport chain(pair[0]);  // owns the client's end from here
        ClientInfo info(kClientHandshakeVersion, "127.0.0.1", "ACCOUNT", "user1", kPassword, flags & 3);
        ClientHSContext context;
        chain.fillContext(context);
        context.clientInfo = &info;
        ClientHandShake handshake(&context);
        try {
            result = handshake.authenticate();
        } catch (VError* e) {
            delete e;
        }
        sessionKey = handshake.getSessionKey();
    }
    stop = true;
    vault.join();
    check(result == HS_AUTH_CONTINUE || result == HS_AUTH_REFUSED || result == HS_AUTH_FAILED,
          "the handshake answered outside 1, 0 and -1");
    if (result == HS_AUTH_CONTINUE) {
        // The protocol's texts end at a NUL byte: compared as the engine reads them.
        check(side.sentMessage6 && std::string(side.echo6.c_str()) == side.random3,
              "a handshake completed without the vault sending back Message3's random text");
        check(sessionKey == std::string(side.sessionKey.c_str()),
              "a completed handshake holds another session key");
    }
    return 0;
}
