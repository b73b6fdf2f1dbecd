// Built-in constants of the cipher family. Each is part of the definition of the ciphers
// that use it: data enciphered and stored in vaults, and messages exchanged with peers,
// depend on these exact values, so they are fixed once here and must never change.
//
// They are not secrets and give no protection by themselves. The fixed vector, the
// key-independent handling of short tails and the light ciphers (Qwik, VCrypt1) are weak
// by today's standards; they stay because stored data and the vault protocol rely on them.
#pragma once

#include <cstdint>

namespace Encryption {

// The built-in initialisation vector: every chained call of every cipher starts from it.
// AES and AES-256 use all 16 bytes (`default_cbc_iv`), the 64-bit-block ciphers
// (Blowfish 128, Triple DES, Blowfish 56) its first 8 (`cbc_iv`).
inline constexpr unsigned char default_cbc_iv[16] = {0x51, 0x87, 0x86, 0xAE, 0x6B, 0x25,
                                                     0x4C, 0xF8, 0x09, 0x99, 0xE0, 0x1B,
                                                     0x5A, 0x37, 0x03, 0xE0};
inline constexpr const unsigned char* cbc_iv = default_cbc_iv;
inline constexpr unsigned cbc_iv_size = 8;

// Three 8-byte DES keys. The DES pass-phrase derivation runs two-key Triple DES keyed with
// the first 16 bytes and starts from the first 8; the two- and three-key derivations use
// 16 and 24 bytes in the same way.
inline constexpr unsigned char Df_Key[24] = {0xDD, 0xFE, 0x44, 0x17, 0x27, 0x4C, 0x7D, 0xFB,
                                             0x69, 0xD5, 0xD8, 0x2A, 0xF3, 0xE8, 0xA6, 0xF5,
                                             0xCD, 0xFB, 0x4D, 0xA2, 0x36, 0x94, 0x74, 0xF2};

// VCrypt1's key-stream generator: the 31-bit multiplicative congruential generator
// s' = A * s mod M, computed with the split multiplication of constants Q = M div A and
// R = M mod A so that no 32-bit product overflows (A * Q and R * (M div Q) stay below 2^31).
inline constexpr int32_t vcrypt1_A = 16807;
inline constexpr int32_t vcrypt1_M = 2147483647;  // 2^31 - 1, a prime
inline constexpr int32_t vcrypt1_Q = vcrypt1_M / vcrypt1_A;  // 127773
inline constexpr int32_t vcrypt1_R = vcrypt1_M % vcrypt1_A;  // 2836
static_assert(int64_t{vcrypt1_A} * vcrypt1_Q < (int64_t{1} << 31));
static_assert(int64_t{vcrypt1_R} * (vcrypt1_M / vcrypt1_Q) < (int64_t{1} << 31));

}  // namespace Encryption
