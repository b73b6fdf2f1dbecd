// Small helpers shared by the cipher tests: hex conversion and random buffers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qk::cipher::test {

using Bytes = std::vector<unsigned char>;

// Each pair of digits becomes one byte, high digit first. The bound i + 1 < size leaves out an odd
// last digit, so "abc" gives the single byte 0xab. The input must hold hex digits only.
inline Bytes from_hex(std::string_view hex) {
  Bytes out;
  // Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10.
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
    // Without this cast a signed byte such as -1 would shift to a negative index; as 255 it gives
    // "ff".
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

}  // namespace qk::cipher::test
