// The protocol's 128-bit Blowfish, written on OpenSSL for the test peers so that they check
// the client's cipher instead of sharing it: the key is the MD5 digest of the key text, whole
// 8-byte blocks are enciphered in CBC mode from a fixed vector, and a shorter tail in 64-bit
// CFB mode, continuing from the last block.
#pragma once

#include <string>

namespace qk::test {

// Enciphers or deciphers `bytes` in place under `keyText`.
void blowfish128(std::string& bytes, const std::string& keyText, bool encipher);

}  // namespace qk::test
