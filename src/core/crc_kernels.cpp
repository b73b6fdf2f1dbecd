// The inner loops of the CRC-32 engines.
//
// Polynomials below are over GF(2), coefficients as bits. A reflected CRC takes the first
// bit of the message (bit 0 of the first byte) as its highest-degree coefficient; an
// msb-first CRC takes bit 7 of the first byte. All tables and constants are computed at
// compile time from the polynomial.
//
// Slicing by 16: table k maps a byte to the register change it causes when k zero bytes
// follow it, so sixteen look-ups replace sixteen byte steps.
//
// Folding: a 16-byte lane A = Ah*x^64 + Al (Ah, Al of 64 bits) that stands D bytes before a
// later lane B contributes A*x^(8D) to the message, which modulo P equals
// Ah*(x^(8D+64) mod P) + Al*(x^(8D) mod P): two carry-less products of 64 by 32 bits that
// fit one lane and are added (XOR) into B. Four lanes folded 64 bytes ahead give the main
// loop; at the end one lane remains, standing for 16 message bytes run from a zero
// register, and those bytes and any tail go through the byte table. The wide kernel folds
// the same way with four 16-byte lanes in each of four 64-byte registers (256 bytes per
// step, each lane folded 256 bytes ahead), then the registers into one (64 bytes apart) and
// its lanes into one (16 bytes apart), and ends as the 16-byte kernel. In the reflected
// order a lane holds its coefficients bit-reversed, and the product of two bit-reversed
// operands comes out one degree short; the reflected constants are therefore taken one
// power of x lower.
#include "core/crc_kernels.h"

#include <array>

#include "cipher/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qk::crc_kernels {
namespace {

constexpr std::uint32_t kPoly = 0x04C11DB7u;

using Table = std::array<std::uint32_t, 256>;
using SliceTables = std::array<Table, 16>;

constexpr SliceTables make_slices(bool reflected) {
    SliceTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) t[0][i] = table_entry(i, reflected, kPoly);
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = t[k - 1][i];
            t[k][i] = reflected ? (prev >> 8) ^ t[0][prev & 0xFF] : (prev << 8) ^ t[0][prev >> 24];
        }
    }
    return t;
}

constexpr SliceTables kReflected = make_slices(true);
constexpr SliceTables kMsbFirst = make_slices(false);

inline std::uint32_t load_le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint32_t load_be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

#if defined(__x86_64__)

// x^n mod P, msb-first coefficients (bit 31 = degree 31).
constexpr std::uint64_t xpow_mod(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPoly : r << 1;
    return r;
}

// x^(n-1) mod P bit-reversed into the upper half of a 64-bit operand.
constexpr std::uint64_t reflected_pow(unsigned n) {
    return std::uint64_t{reflect(static_cast<std::uint32_t>(xpow_mod(n - 1)), 32)} << 32;
}

// Multipliers for a fold of D bytes: the high and the low half of the lane (Ah, Al).
struct FoldConstants {
    std::uint64_t high;
    std::uint64_t low;
};

constexpr FoldConstants fold_constants(bool reflected, unsigned bytes) {
    const unsigned bits = 8 * bytes;
    return reflected ? FoldConstants{reflected_pow(bits + 64), reflected_pow(bits)}
                     : FoldConstants{xpow_mod(bits + 64), xpow_mod(bits)};
}

#define QK_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// A bit-reversed lane keeps Ah in its low 64 bits, an msb-first lane in its high 64 bits.
template <bool Reflected>
QK_FOLD_TARGET inline __m128i multipliers(FoldConstants k) {
    return Reflected
               ? _mm_set_epi64x(static_cast<long long>(k.low), static_cast<long long>(k.high))
               : _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

QK_FOLD_TARGET inline __m128i byte_swap_mask() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Sixteen message bytes as a lane: bit-reversed (as loaded) or msb-first (bytes reversed).
template <bool Reflected>
QK_FOLD_TARGET inline __m128i load_lane(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return Reflected ? v : _mm_shuffle_epi8(v, byte_swap_mask());
}

template <bool Reflected>
QK_FOLD_TARGET inline void store_lane(unsigned char* p, __m128i lane) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     Reflected ? lane : _mm_shuffle_epi8(lane, byte_swap_mask()));
}

QK_FOLD_TARGET inline __m128i fold_into(__m128i lane, __m128i k, __m128i later) {
    const __m128i a = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i b = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), later);
}

// The last lane, standing for the bytes before `p`, with the `n` bytes from `p`: whole lanes
// folded in, then the lane's bytes and the tail through the byte table.
template <bool Reflected>
QK_FOLD_TARGET std::uint32_t fold_tail(__m128i lane, const unsigned char* p, std::size_t n) {
    const __m128i k16 = multipliers<Reflected>(fold_constants(Reflected, 16));
    for (; n >= 16; p += 16, n -= 16) lane = fold_into(lane, k16, load_lane<Reflected>(p));
    alignas(16) unsigned char rest[16];
    store_lane<Reflected>(rest, lane);
    const std::uint32_t* table = byte_table(Reflected);
    return by_table(table, Reflected, by_table(table, Reflected, 0, rest, 16), p, n);
}

// Needs n >= 64.
template <bool Reflected>
QK_FOLD_TARGET std::uint32_t fold_lanes(std::uint32_t c, const unsigned char* p, std::size_t n) {
    const __m128i k64 = multipliers<Reflected>(fold_constants(Reflected, 64));
    const __m128i k16 = multipliers<Reflected>(fold_constants(Reflected, 16));

    // A register c over the message equals a zero register over the message with c added
    // to its first 32 bits.
    const __m128i reg = _mm_cvtsi32_si128(static_cast<int>(c));
    __m128i x0 = _mm_xor_si128(load_lane<Reflected>(p), Reflected ? reg : _mm_slli_si128(reg, 12));
    __m128i x1 = load_lane<Reflected>(p + 16);
    __m128i x2 = load_lane<Reflected>(p + 32);
    __m128i x3 = load_lane<Reflected>(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x0 = fold_into(x0, k64, load_lane<Reflected>(p));
        x1 = fold_into(x1, k64, load_lane<Reflected>(p + 16));
        x2 = fold_into(x2, k64, load_lane<Reflected>(p + 32));
        x3 = fold_into(x3, k64, load_lane<Reflected>(p + 48));
    }
    x1 = fold_into(x0, k16, x1);
    x2 = fold_into(x1, k16, x2);
    x3 = fold_into(x2, k16, x3);
    return fold_tail<Reflected>(x3, p, n);
}

#define QK_WIDE_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,ssse3")))

// The compiler's own headers fill the unused operand of a broadcast or an extraction with an
// "undefined" register that its warnings then report as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

QK_WIDE_TARGET inline __m512i wide_multipliers(FoldConstants k) {
    return _mm512_broadcast_i32x4(multipliers<true>(k));
}

QK_WIDE_TARGET inline __m512i wide_fold_into(__m512i lanes, __m512i k, __m512i later) {
    const __m512i a = _mm512_clmulepi64_epi128(lanes, k, 0x00);
    const __m512i b = _mm512_clmulepi64_epi128(lanes, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, later, 0x96);  // a ^ b ^ later
}

QK_WIDE_TARGET inline __m512i wide_load(const unsigned char* p) {
    return _mm512_loadu_si512(p);
}

// The reflected order only; needs n >= 256.
QK_WIDE_TARGET std::uint32_t wide_fold_reflected(std::uint32_t c, const unsigned char* p,
                                                 std::size_t n) {
    const __m512i k256 = wide_multipliers(fold_constants(true, 256));
    const __m512i k64 = wide_multipliers(fold_constants(true, 64));
    const __m512i reg =
        _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(c)), 0);
    __m512i x0 = _mm512_xor_si512(wide_load(p), reg);
    __m512i x1 = wide_load(p + 64);
    __m512i x2 = wide_load(p + 128);
    __m512i x3 = wide_load(p + 192);
    p += 256;
    n -= 256;
    for (; n >= 256; p += 256, n -= 256) {
        x0 = wide_fold_into(x0, k256, wide_load(p));
        x1 = wide_fold_into(x1, k256, wide_load(p + 64));
        x2 = wide_fold_into(x2, k256, wide_load(p + 128));
        x3 = wide_fold_into(x3, k256, wide_load(p + 192));
    }
    x1 = wide_fold_into(x0, k64, x1);
    x2 = wide_fold_into(x1, k64, x2);
    x3 = wide_fold_into(x2, k64, x3);
    for (; n >= 64; p += 64, n -= 64) x3 = wide_fold_into(x3, k64, wide_load(p));

    const __m128i k16 = multipliers<true>(fold_constants(true, 16));
    __m128i lane = _mm512_extracti32x4_epi32(x3, 0);
    lane = fold_into(lane, k16, _mm512_extracti32x4_epi32(x3, 1));
    lane = fold_into(lane, k16, _mm512_extracti32x4_epi32(x3, 2));
    lane = fold_into(lane, k16, _mm512_extracti32x4_epi32(x3, 3));
    return fold_tail<true>(lane, p, n);
}
#pragma GCC diagnostic pop

#endif  // __x86_64__

}  // namespace

const std::uint32_t* byte_table(bool reflected) {
    return reflected ? kReflected[0].data() : kMsbFirst[0].data();
}

std::uint32_t by_table(const std::uint32_t* table, bool reflected, std::uint32_t c,
                       const unsigned char* p, std::size_t n) {
    if (reflected) {
        for (; n > 0; --n) c = table[(*p++ ^ c) & 0xFF] ^ (c >> 8);
    } else {
        for (; n > 0; --n) c = table[(*p++ ^ (c >> 24)) & 0xFF] ^ (c << 8);
    }
    return c;
}

std::uint32_t slice16(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n) {
    if (reflected) {
        const SliceTables& t = kReflected;
        for (; n >= 16; n -= 16, p += 16) {
            const std::uint32_t a = load_le32(p) ^ c;
            const std::uint32_t b = load_le32(p + 4);
            const std::uint32_t d = load_le32(p + 8);
            const std::uint32_t e = load_le32(p + 12);
            c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
                t[12][a >> 24] ^ t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^
                t[8][b >> 24] ^ t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^
                t[4][d >> 24] ^ t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^
                t[0][e >> 24];
        }
        return by_table(t[0].data(), true, c, p, n);
    }
    const SliceTables& t = kMsbFirst;
    for (; n >= 16; n -= 16, p += 16) {
        const std::uint32_t a = load_be32(p) ^ c;
        const std::uint32_t b = load_be32(p + 4);
        const std::uint32_t d = load_be32(p + 8);
        const std::uint32_t e = load_be32(p + 12);
        c = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
            t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF] ^ t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF] ^
            t[7][d >> 24] ^ t[6][(d >> 16) & 0xFF] ^ t[5][(d >> 8) & 0xFF] ^ t[4][d & 0xFF] ^
            t[3][e >> 24] ^ t[2][(e >> 16) & 0xFF] ^ t[1][(e >> 8) & 0xFF] ^ t[0][e & 0xFF];
    }
    return by_table(t[0].data(), false, c, p, n);
}

bool fold_available() {
#if defined(__x86_64__)
    const qk::cpu::Features& cpu = qk::cpu::features();
    return cpu.pclmul && cpu.ssse3;
#else
    return false;
#endif
}

std::uint32_t fold(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n) {
#if defined(__x86_64__)
    if (n >= 64) return reflected ? fold_lanes<true>(c, p, n) : fold_lanes<false>(c, p, n);
#endif
    return slice16(reflected, c, p, n);
}

bool wide_fold_available() {
#if defined(__x86_64__)
    const qk::cpu::Features& cpu = qk::cpu::features();
    return cpu.avx512 && cpu.vpclmulqdq && cpu.pclmul && cpu.ssse3;
#else
    return false;
#endif
}

std::uint32_t wide_fold(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n) {
#if defined(__x86_64__)
    if (reflected && n >= 256) return wide_fold_reflected(c, p, n);
#endif
    return fold(reflected, c, p, n);
}

std::uint32_t best(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n) {
    // Read once: the choice is made per call, and most calls are short.
    static const bool wide = wide_fold_available();
    if (reflected && n >= 256 && wide) return wide_fold(reflected, c, p, n);
    if (n >= 64 && fold_available()) return fold(reflected, c, p, n);
    return slice16(reflected, c, p, n);
}

}  // namespace qk::crc_kernels
