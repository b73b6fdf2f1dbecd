// The ciphers of the simulated vault's connections, written on OpenSSL so that they check the
// client's cipher family instead of sharing it. Both are keyed from a key text up to its
// first NUL, as a pass phrase is, and every message starts again from the built-in vector:
//   Blowfish 128 (the handshake's messages and session mode 1): tests/support/blowfish128.h;
//   AES (session mode 2): the key is the MD5 digest of the key text (AES-128); whole 16-byte
//     blocks run in CBC mode, and a shorter tail has the bits of each byte rotated, left by
//     5 to encipher and by 3 to decipher, whatever the key.
#pragma once

#include <functional>
#include <string>

namespace qk::test::vault {

// Enciphers (true) or deciphers what follows a message's length word, in place.
using SimCipher = std::function<void(std::string& body, bool encipher)>;

// AES of the session under `keyText`, in place.
void sim_aes128(std::string& bytes, const std::string& keyText, bool encipher);

// A cipher keyed with `keyText`: Blowfish 128 or AES.
SimCipher blowfish128_cipher(const std::string& keyText);
SimCipher aes128_cipher(const std::string& keyText);

}  // namespace qk::test::vault
