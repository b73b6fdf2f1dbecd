// Small helpers shared by the cipher tests: hex conversion, random buffers and the check of
// a pass-phrase cipher against fixed vectors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/algorithm.h"

namespace qk::cipher::test {

using Bytes = std::vector<unsigned char>;

inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

template <typename Byte>
std::string to_hex(const Byte* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

template <typename Container>
std::string to_hex(const Container& c) {
  return to_hex(c.data(), c.size());
}

inline Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

inline signed char* sc(Bytes& b) { return reinterpret_cast<signed char*>(b.data()); }
inline unsigned len(const Bytes& b) { return static_cast<unsigned>(b.size()); }

// The text that the fixed vectors of the pass-phrase ciphers encipher in part: 5 bytes are
// a tail only, 16 two blocks, 43 five blocks and a tail.
inline constexpr char kVectorPlain[] = "The quick brown fox jumps over the lazy dog";
// A pass phrase of the vectors longer than a digest.
inline constexpr const char* kLong = "a much longer pass phrase, past sixteen characters";

struct PassPhraseVector {
  const char* phrase;
  size_t length;       // bytes of kVectorPlain
  const char* cipher;  // what the cipher makes of them, in hex
};

// Keys the cipher with each phrase, enciphers the first `length` bytes of kVectorPlain,
// expects the vector's bytes and deciphers them back.
inline void expect_vectors(Encryption::Algorithm& cipher,
                           std::initializer_list<PassPhraseVector> vectors) {
  for (const PassPhraseVector& v : vectors) {
    const Bytes plain(kVectorPlain, kVectorPlain + v.length);
    Bytes data = plain;
    ASSERT_EQ(cipher.setKey(true, v.phrase), 1);
    ASSERT_EQ(cipher.crypt(sc(data), len(data)), 1);
    EXPECT_EQ(to_hex(data), v.cipher) << v.phrase << " " << v.length;
    ASSERT_EQ(cipher.decrypt(sc(data), len(data)), 1);
    EXPECT_EQ(data, plain) << v.phrase << " " << v.length;
  }
}

}  // namespace qk::cipher::test
