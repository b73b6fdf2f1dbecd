// The inner loops of the CRC-32 engines (polynomial 0x04C11DB7) over long blocks, for the
// engine calls and their tests; callers use core/crc.h.
//
// Each kernel takes the register `c`, runs it through `n` bytes and returns it, exactly as
// the byte-at-a-time table walk would: a reflected kernel takes each byte least
// significant bit first, an msb-first kernel most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qk::crc_kernels {

// The low `bits` bits of `value` in reverse order (bits from 0 to 32).
constexpr std::uint32_t reflect(std::uint32_t value, int bits) {
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) result = (result << 1) | ((value >> i) & 1u);
    return result;
}

// Entry `index` of the one-byte step table of a polynomial in the given bit order.
constexpr std::uint32_t table_entry(std::uint32_t index, bool reflected, std::uint32_t poly) {
    std::uint32_t r = (reflected ? reflect(index, 8) : index) << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ poly : r << 1;
    return reflected ? reflect(r, 32) : r;
}

// The one-byte step table of each bit order.
const std::uint32_t* byte_table(bool reflected);

// Byte-at-a-time walk through a 256-entry table of the given bit order.
std::uint32_t by_table(const std::uint32_t* table, bool reflected, std::uint32_t c,
                       const unsigned char* p, std::size_t n);

// Sixteen bytes per step through sixteen derived tables; runs on any processor.
std::uint32_t slice16(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n);

// 64 bytes per step by carry-less multiplication; only when fold_available().
std::uint32_t fold(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n);
bool fold_available();

// The same with 64-byte vector registers, 256 bytes per step, for the reflected order (the
// msb-first order takes fold); only when wide_fold_available() (AVX-512 with VPCLMULQDQ).
std::uint32_t wide_fold(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n);
bool wide_fold_available();

// The fastest kernel this processor runs.
std::uint32_t best(bool reflected, std::uint32_t c, const unsigned char* p, std::size_t n);

}  // namespace qk::crc_kernels
