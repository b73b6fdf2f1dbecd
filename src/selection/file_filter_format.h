// The file filter list file: a header record with the caller's description of the list,
// then the list's MD5 hashes in ascending order. Its reader and writer are
// cff::FileFilterArchiveHelper and cff::FileFilterArchiver.
//
// Integers are 32-bit, least significant byte first; texts are prefixed strings (a length in
// 7-bit groups, least significant first, 0x80 = more follow, then the bytes):
//
//   OFFSET  SIZE    FIELD
//   0       4       signature 0xCFFCCFFC (bytes FC CF FC CF)
//   4       4       format version, 1
//   8       4       number of hashes n
//   12      4       checksum of the hash bytes (below)
//   16      4       the caller's value
//   20      p1+t1   first caller text
//           p2+t2   second caller text
//           p3+t3   third caller text
//           16 * n  the hashes in list order, nothing between them
//
// Checksum: the reflected CRC-32 register of polynomial 0x04C11DB7 (crc_t kind 3) run over
// every hash byte in file order, starting at 0, with no final inversion. It covers the hash
// bytes only, not the header.
#pragma once

#include <cstdint>
#include <string>

namespace cff {

inline constexpr std::uint32_t kFilterFileSignature = 0xCFFCCFFCu;
inline constexpr std::uint32_t kFilterFileVersion = 1;
// Bytes of one stored hash: the whole MD5 digest.
inline constexpr unsigned kFilterHashSize = 16;
// A stored text is read into a buffer of this size: texts of this length or more are refused.
inline constexpr unsigned kFilterTextBufferSize = 4096;

// Errors of the file filter code: module "FLT ", thrown as VError pointers.
inline constexpr long kFilterModule = 96;
inline constexpr int kMsgWrongSignature = 5730;
inline constexpr int kMsgWrongVersion = 5731;
inline constexpr int kMsgNoCrcTable = 5732;
inline constexpr int kMsgChecksumMismatch = 5733;

// The header record of a list, as the caller describes it and the file holds it.
struct FilterSourceInfo {
    std::uint32_t version = 0;
    std::uint32_t checksum = 0;
    std::uint32_t numberOfHashes = 0;
    std::uint32_t value = 0;  // the caller's, carried unread
    std::string text1;        // the caller's three texts, carried unread
    std::string text2;
    std::string text3;

    bool operator==(const FilterSourceInfo&) const = default;
};

// Throws the filter module's error `msgId` as a VError pointer that the catcher owns.
[[noreturn]] void raise_filter_error(int msgId);

}  // namespace cff
