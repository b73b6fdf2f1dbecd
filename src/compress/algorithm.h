// The one-byte compression code: its families, the bytes each coder accepts, and the deflate
// level and window rules shared by the coders and the adaptive engine.
//
//   byte        family    parameters
//   0x00        none      stored as is
//   0x1C, 0x1F  LZW       maximum code width 12 or 15 bits (the low nibble)
//   0x20-0x2F   deflate   bits 2-3 level code (0: 1, 1: 6, 2: 9, 3: 1), bits 0-1 window code
//                         (window bits 12 + code); 0x2C-0x2F are only ever decoded
//   0x41        LZO       LZO1X-1
//   0xFE        adaptive  every stored block names its own coder (engines only)
//
// Every other byte is refused by the coder pools.
#pragma once

#include <cstdint>

namespace compression {

using Algorithm = std::uint8_t;

// Selects the adaptive engine's strategy table; only the numbers are fixed by the stored data.
using Bias = int;

inline constexpr Algorithm kAlgorithmNone = 0x00;
inline constexpr Algorithm kAlgorithmLZW12 = 0x1C;
inline constexpr Algorithm kAlgorithmLZW15 = 0x1F;
inline constexpr Algorithm kAlgorithmDeflate = 0x20;  // the lowest deflate byte: level 1, window 12
inline constexpr Algorithm kAlgorithmLZO = 0x41;
inline constexpr Algorithm kAlgorithmAdaptive = 0xFE;

// The family of a byte is its high nibble.
inline constexpr Algorithm kFamilyMask = 0xF0;
inline constexpr Algorithm kFamilyNone = 0x00;
inline constexpr Algorithm kFamilyLZW = 0x10;
inline constexpr Algorithm kFamilyDeflate = 0x20;
inline constexpr Algorithm kFamilyLZO = 0x40;

inline constexpr Algorithm family_of(Algorithm a) {
    return a & kFamilyMask;
}

// Strategy tables, by bias (the names are ours; the stored bytes know only the numbers).
inline constexpr Bias kBiasAlwaysCompress = -9;     // never skip; deflate 6 at full load
inline constexpr Bias kBiasPreferCompression = -1;  // skip only on nearly incompressible data
inline constexpr Bias kBiasBalanced = 0;
inline constexpr Bias kBiasPreferSpeed = 9;     // skip unless the data shrinks well
inline constexpr Bias kBiasNoCompression = 10;  // store everything raw

// The zlib level of a deflate byte by its level code: 0 gives 1, 1 gives 6, 2 gives 9 and 3
// gives 1 again.
int GetDeflatePeformanceLevel(Algorithm a);

// Window code (0-3) of a deflate window size in bits: 12 or less, 13, 14, 15 or more.
int deflate_window_code(int windowBits);

// The deflate byte that names a zlib level and a window code: 0x20 + window code, plus 4 for
// levels 4 to 6 and 8 for levels above 6.
Algorithm deflate_algorithm(int level, int windowCode);

}  // namespace compression
