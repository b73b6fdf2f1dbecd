// Table-driven CRC-32 engines (polynomial 0x04C11DB7), reflected or most significant bit
// first, and the one-shot and running calculations over them.
//
// The engine kind names its user, not a different CRC:
//
//   kind  bit order          users
//   1     reflected          packet headers, delta-file block CRCs
//   2     msb first          none
//   3     reflected          header checksums, file-filter hash lists
//   4     reflected          the record stream codec, the restore stream CRC
//   5     msb first          header checksums, restore of file headers
//
// Published equivalents, "123456789" as check text:
//   crc_calculate,      init 0xFFFFFFFF: reflected = CRC-32 (zlib's crc32), 0xCBF43926;
//                                        msb first = CRC-32/BZIP2, 0xFC891918
//   crc_byte_calculate, from 0xFFFFFFFF: reflected = CRC-32/JAMCRC, 0x340BC6D9;
//                                        msb first = CRC-32/MPEG-2, 0x0376E6E7
//   crc_calculate,      init 0:          reflected 0x2DFD2D88, msb first 0x89A1897F
//
// Stored checksums depend on these exact values: the initial value doubles as the final
// XOR of crc_calculate, and crc_byte_calculate returns the register with no final step.
#pragma once

#include <cstdint>

// Engine kind, 1 to 5 (see the table above).
using crc_t = int;

// The engine record: allocated by crc_create as one block, immutable afterwards, so any
// number of threads may calculate with one record.
struct crc {
    std::uint32_t polynomial;  // always 0x04C11DB7
    std::uint32_t reflected;   // 1: least significant bit first; 0: most significant first
    std::uint32_t table[256];  // the byte-step table of that bit order
};
static_assert(sizeof(crc) == 1032, "two words and 256 table entries");

inline constexpr std::uint32_t CRC_POLYNOMIAL = 0x04C11DB7u;

// A new record for the kind, or null for a kind other than 1-5 (nothing logged) or when
// memory runs out (logged as a fatal out-of-memory message of the CRC module).
crc* crc_create(crc_t kind);

// Frees the record (null is allowed); returns null.
crc* crc_destroy(crc* engine);

// CRC of `length` bytes: the register starts at `init`, takes every byte and is XORed with
// `init`. Zero bytes give 0 when init is 0xFFFFFFFF and `init` itself otherwise.
std::uint32_t crc_calculate(const crc* engine, const char* data, std::uint32_t length,
                            std::uint32_t init);

// Running update: the register starts at `value`, takes every byte and is returned as it
// is. Chaining calls over consecutive blocks gives the register of the whole.
std::uint32_t crc_byte_calculate(const crc* engine, const char* data, std::uint32_t length,
                                 std::uint32_t value);

// The low `bits` bits of `value` in reverse order, higher bits 0; 0 for bits <= 0.
std::uint32_t crc_reflect(std::uint32_t value, int bits);

// Fills the table from the record's polynomial and reflected flag.
void crc_inittab(crc* engine);
