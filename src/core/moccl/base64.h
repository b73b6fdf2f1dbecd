// moccl Base64: the Base64 codec wrapped for std::string and std::vector values, as free
// functions that report through a result code and as the class Base64 that reports by a
// bool.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/moccl/base64_codec.h"

namespace moccl {

// The text of `srcSize` bytes, with b64_encode2's flags and line length. Without `rc`, a
// failure to produce text for a non-empty input throws the integer 0.
std::string b64Encode(const void* src, std::size_t srcSize, unsigned flags, int lineLen,
                      b64::B64_RC* rc);

// The bytes of `srcLen` characters, with b64_decode2's flags; `badChar` and `rc` may be
// null. Without `rc`, a non-empty input that yields no byte throws the integer 0.
std::vector<signed char> b64Decode(const char* src, std::size_t srcLen, unsigned flags,
                                   const char** badChar, b64::B64_RC* rc);

class Base64 {
  public:
    static const unsigned base64EncodingFlags;  // 0: the line length decides
    static const int base64EncodingLineLen;     // 64
    static const unsigned base64DecodingFlags;  // stop at characters outside the alphabet

    // Encodes `in` into `out` with lines of `lineLen` characters: 0 none, a negative value
    // the class defaults. True when the encoding succeeded. The last argument is not used.
    static bool encode(const std::string& in, std::string& out, int lineLen, bool);
    // Encodes without line breaks. The last argument is not used.
    static bool encode(const std::vector<char>& in, std::vector<char>& out, bool);
    // Decodes `in` (stopping at characters outside the alphabet) and keeps the bytes up to
    // the first zero byte, as text. False, `out` empty, when the input is refused.
    static bool decode(const std::string& in, std::string& out, bool);
    // Decodes `in` into `out`, all bytes. False, `out` empty, when the input is refused.
    static bool decode(const std::vector<char>& in, std::vector<char>& out, bool);
};

}  // namespace moccl
