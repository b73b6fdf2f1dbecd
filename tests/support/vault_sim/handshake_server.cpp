// The vault's side of the handshake in the simulator.
#include "tests/support/vault_sim/handshake_server.h"

#include <cstdio>
#include <random>

#include "net/handshake_messages.h"
#include "tests/support/rpc_record.h"
#include "tests/support/vault_sim/sim_packet.h"

namespace qk::test::vault {

namespace {

using rpc::XdrIn;

constexpr auto kWait = std::chrono::seconds(30);

std::string counted(const std::string& s) { return be32(static_cast<std::uint32_t>(s.size())) + s; }

// A whole message: its length word (itself included) and the fields.
std::string message(const std::string& fields) {
    return be32(static_cast<std::uint32_t>(fields.size() + 4)) + fields;
}

// The first four characters of the "%04u" text of a number.
std::string number4(unsigned n) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u", n);
    return std::string(text, 4);
}

// The fields of a received message (after its length word), read in order by the record
// codec: counted strings are its counted bytes, fixed fields its raw bytes.
XdrIn fields_of(const std::string& message) { return XdrIn(message.substr(4)); }

class Randoms {
  public:
    Randoms() : engine_(std::random_device{}()) {}
    // `n` bytes of 1 to 255.
    std::string text(std::size_t n) {
        std::uniform_int_distribution<int> byte(1, 255);
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(byte(engine_));
        return s;
    }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

  private:
    std::mt19937 engine_;
};

}  // namespace

std::string sim_secret_key(const std::string& random1) {
    return std::string(kHandshakeKeyText) + random1.substr(8, 12);
}

SimCipher session_cipher(int mode, const std::string& key) {
    if (mode == 1) return blowfish128_cipher(key);
    if (mode == 2) return aes128_cipher(key);
    return nullptr;
}

HandshakeRecord serve_handshake(SimConnection& conn, const std::string& message1, const HandshakeOptions& options) {
    HandshakeRecord record;
    Randoms randoms;
    const auto stop = [&](const std::string& why) {
        record.failure = why;
        conn.close();
        return record;
    };

    // Message1, in clear: a counted string of 30 bytes.
    record.message1 = message1;
    XdrIn m1 = fields_of(message1);
    const std::string random1 = m1.text();
    if (m1.failed() || random1.size() != 30) return stop("Message1 does not hold a 30-byte text");
    if (options.fault == HandshakeFault::CloseAfterMessage1) return stop("closed after Message1 (fault)");
    if (options.fault == HandshakeFault::SilentAfterMessage1) {
        conn.readMessage(kWait);  // whatever comes, until the client gives up
        return stop("silent after Message1 (fault)");
    }

    if (options.answerAfter.count() > 0 && !conn.pause(options.answerAfter)) return stop("stopped before Message2");

    // Message2 and Message3 under the secret key.
    record.secretKey = sim_secret_key(random1);
    conn.setCipher(blowfish128_cipher(record.secretKey));
    if (!conn.write(message(counted(options.vaultVersion)))) return stop("Message2 not written");
    const std::optional<std::string> m3 = conn.readMessage(kWait);
    if (!m3) return stop("no Message3");
    record.message3 = *m3;
    XdrIn r3 = fields_of(*m3);
    record.version = r3.text();
    record.address = r3.text();
    record.account = r3.text();
    record.user = r3.text();
    record.passwordField = r3.text();
    record.random3 = r3.text();
    record.number3 = r3.raw(4);
    record.mode3 = r3.text();
    if (r3.failed() || r3.remaining() != 0) return stop("Message3 does not have its fields");

    // Message4 under the user's password.
    record.random4 = randoms.text(static_cast<std::size_t>(randoms.between(10, 30)));
    record.sessionKey = options.sessionKey.empty() ? randoms.text(50) : options.sessionKey;
    std::string fields4;
    if (options.fault == HandshakeFault::Message4BadLength)
        fields4 = be32(400) + record.random4;
    else
        fields4 = counted(record.random4) +
                  counted(options.fault == HandshakeFault::EmptySessionKey ? std::string() : record.sessionKey);
    if (options.fault != HandshakeFault::Message4NoNumber && options.fault != HandshakeFault::Message4BadLength)
        fields4 += number4(static_cast<unsigned>(randoms.between(60000, 120000)));
    const std::string password =
        options.fault == HandshakeFault::WrongPasswordKey ? options.password + "-not" : options.password;
    conn.setCipher(blowfish128_cipher(password));
    if (!conn.write(message(fields4))) return stop("Message4 not written");

    // Message5 and Message6 under the session key.
    conn.setCipher(blowfish128_cipher(record.sessionKey));
    const std::optional<std::string> m5 = conn.readMessage(kWait);
    if (!m5) return stop("no Message5");
    record.message5 = *m5;
    XdrIn r5 = fields_of(*m5);
    const std::string echo = r5.text();
    if (r5.failed() || echo != record.random4) return stop("Message5 does not send back the random text of Message4");
    if (options.fault == HandshakeFault::CloseAfterMessage5) return stop("closed after Message5 (fault)");

    const int mode = options.sessionMode ? *options.sessionMode : std::atoi(record.mode3.c_str());
    std::string back = record.random3;
    if (options.fault == HandshakeFault::WrongEcho) {
        char& c = back[back.size() / 2];
        c = c == 'A' ? 'B' : 'A';  // one byte changed, never to 0
    }
    std::string fields6 = counted(back);
    if (options.fault != HandshakeFault::Message6NoMode) fields6 += number4(static_cast<unsigned>(mode));
    if (!conn.write(message(fields6))) return stop("Message6 not written");
    record.agreedMode = mode;
    if (options.fault != HandshakeFault::None) return stop("fault played");  // the client refuses; it hangs up
    conn.setCipher(session_cipher(mode, record.sessionKey));
    record.completed = true;
    return record;
}

}  // namespace qk::test::vault
