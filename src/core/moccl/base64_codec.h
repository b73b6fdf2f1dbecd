// The Base64 codec on caller buffers (RFC 4648 standard alphabet, "=" padding): sizes
// reported when no output buffer is given, optional CR LF line breaks when encoding,
// optional stops at unexpected characters when decoding, and a result code with a fixed
// text per code.
#pragma once

#include <cstddef>

namespace b64 {

// Result codes; their texts come from b64_getErrorString.
enum B64_RC {
    B64_RC_OK = 0,
    B64_RC_INSUFFICIENT_BUFFER = 1,  // the output buffer is too small
    B64_RC_TRUNCATED_INPUT = 2,      // defined for callers; never produced here
    B64_RC_DATA_ERROR = 3,           // a character that the flags forbid
};

// Encoding flags, in the low four bits (values above 3 mean no line breaks).
inline constexpr unsigned B64_LINES_AS_GIVEN = 0;  // the line-length argument; negative: 64
inline constexpr unsigned B64_NO_LINES = 1;
inline constexpr unsigned B64_LINES_64 = 2;
inline constexpr unsigned B64_LINES_76 = 3;
// Decoding flags.
inline constexpr unsigned B64_STOP_ON_UNKNOWN = 0x100;  // any character outside the
                                                        // alphabet but "=", CR, LF, space,
                                                        // TAB, backspace and VT
inline constexpr unsigned B64_STOP_ON_SPACE = 0x200;    // space, TAB, backspace, VT

}  // namespace b64

// Encodes `srcSize` bytes. With a null `dest`: returns the size the text needs. With a
// `destLen` below that size: code 1 and 0. Otherwise writes the text (no NUL) and returns
// its size. Lines of L characters are separated by CR LF, none after the last line: the
// size is T + 2 * (ceil(T / L) - 1) for T = 4 * ceil(srcSize / 3) and L > 0. `rc` may be
// null.
std::size_t b64_encode2(const void* src, std::size_t srcSize, char* dest, std::size_t destLen,
                        unsigned flags, int lineLen, b64::B64_RC* rc);
// The same without line breaks or result code.
std::size_t b64_encode(const void* src, std::size_t srcSize, char* dest, std::size_t destLen);

// Decodes `srcLen` characters. With a null `dest`: returns the bound 3 * ceil(srcLen / 4).
// With a `destSize` below the bound: code 1 and 0. Otherwise writes the bytes and returns
// their count, or returns 0 with code 3 and `*badChar` at a character the flags forbid.
// CR and LF are always skipped, other characters outside the alphabet unless a flag stops
// at them; a group holding padding ends the input, an incomplete last group is dropped.
// `badChar` and `rc` may be null.
std::size_t b64_decode2(const char* src, std::size_t srcLen, void* dest, std::size_t destSize,
                        unsigned flags, const char** badChar, b64::B64_RC* rc);
// The same with flags 0, no bad-character pointer and no result code.
std::size_t b64_decode(const char* src, std::size_t srcLen, void* dest, std::size_t destSize);

// The text of a result code ("" for an unknown code) and its length.
const char* b64_getErrorString(b64::B64_RC code);
std::size_t b64_getErrorStringLength(b64::B64_RC code);
