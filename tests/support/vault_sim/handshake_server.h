// The vault's side of the six-message handshake, written from the message layouts and not
// from the client's code: it reads Message1, Message3 and Message5 and writes Message2,
// Message4 and Message6, deciphering and enciphering with its own Blowfish 128 on OpenSSL
// (sim_cipher.h) under the keys the protocol names (the secret key from the shared
// handshake key text, the user's password, the session key). After a completed handshake
// the connection carries the agreed session mode: 1 enciphers with Blowfish 128, 2 with
// AES, both under the session key; any other mode is plain.
//
// Each refusal of a real vault has a fault that plays it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/vault_sim/sim_connection.h"

namespace qk::test::vault {

enum class HandshakeFault {
    None,
    CloseAfterMessage1,    // the vault hangs up before answering
    SilentAfterMessage1,   // the vault answers nothing (the client's wait runs out)
    WrongPasswordKey,      // Message4 enciphered under another password
    Message4BadLength,     // the random text's length word runs past the message
    Message4NoNumber,      // Message4 without its 4-character number
    EmptySessionKey,       // Message4 with an empty session key
    WrongEcho,             // Message6 sends back the random text of Message3 with one byte changed
    Message6NoMode,        // Message6 without its mode field
    CloseAfterMessage5,    // the vault hangs up instead of sending Message6
};

struct HandshakeOptions {
    std::string vaultVersion = "6.10.0000";
    // The password the vault knows for the user: Message4 travels under it.
    std::string password = "secret";
    // The mode to agree; none answers the mode the client asked for in Message3.
    std::optional<int> sessionMode;
    // The 50-character session key; empty: 50 random bytes (1 to 255).
    std::string sessionKey;
    HandshakeFault fault = HandshakeFault::None;
    // How long the vault takes before it answers Message1 (a busy vault).
    std::chrono::milliseconds answerAfter{0};
};

// What one handshake carried, for the tests to check byte by byte.
struct HandshakeRecord {
    std::string message1;       // as received (in clear)
    std::string message3;       // deciphered (length word and fields)
    std::string message5;       // deciphered
    std::string secretKey;      // the key of Message2 and Message3
    std::string sessionKey;
    std::string random4;        // the random text the vault sent in Message4
    // Message3's counted fields: version, address, account, user, password field, random text.
    std::string version, address, account, user, passwordField, random3;
    std::string number3;        // its 4-character number
    std::string mode3;          // its counted mode text ("%04u")
    int agreedMode = -1;        // the mode sent in Message6; -1 when it was not sent
    bool completed = false;     // Message6 was sent and the echo of Message5 matched
    std::string failure;        // why the vault stopped, in words
};

// The key text of Message2 and Message3: the shared handshake key text and the 12
// characters at positions 9 to 20 (1-based) of the random text of Message1.
std::string sim_secret_key(const std::string& random1);

// Runs the vault's side on a new connection whose first message is `message1`. On success
// the connection's cipher is set for the agreed mode.
HandshakeRecord serve_handshake(SimConnection& conn, const std::string& message1,
                                const HandshakeOptions& options);

// A cipher of the agreed session mode keyed with `key`, or none for a plain mode.
SimCipher session_cipher(int mode, const std::string& key);

}  // namespace qk::test::vault
