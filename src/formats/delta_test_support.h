// Helpers of the delta file and checksum tests: reference CRCs computed with zlib (the
// reflected CRC with start value 0 and no final inversion, and the most-significant-bit-first
// one through bit reversal), MD5 from OpenSSL, and little files read back as bytes.
#pragma once

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace delta_test {

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// zlib's crc32 inverts the register before and after; starting it from 0xFFFFFFFF and
// inverting its result gives the plain register run from 0.
inline std::uint32_t reflected_crc0(const void* data, std::size_t n) {
    return ~static_cast<std::uint32_t>(
        crc32(0xFFFFFFFFul, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

inline std::uint8_t reverse8(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

inline std::uint32_t reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

// The msb-first CRC of the same polynomial, start 0, no final step: the reflected CRC of the
// bit-reversed bytes, itself reversed.
inline std::uint32_t msb_crc0(const void* data, std::size_t n) {
    Bytes reversed(n);
    for (std::size_t i = 0; i < n; ++i) reversed[i] = reverse8(static_cast<const std::uint8_t*>(data)[i]);
    return reverse32(reflected_crc0(reversed.data(), n));
}

// zlib's CRC-32 (the delta files' block CRC: start 0xFFFFFFFF, final inversion).
inline std::uint32_t zlib_crc(const void* data, std::size_t n) {
    return static_cast<std::uint32_t>(
        crc32(0ul, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

inline std::array<unsigned char, 16> md5_of(const void* data, std::size_t n) {
    std::array<unsigned char, 16> d{};
    unsigned int length = 0;
    EVP_Digest(data, n, d.data(), &length, EVP_md5(), nullptr);
    return d;
}

inline void put_le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put_be32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace delta_test
