// What the compression and decompression engines share of the stream layout: the head of an
// adaptive chunk and the copy of a block stored as it is.
#pragma once

#include <cstring>

namespace compression {

// Head of an adaptive stream chunk: the coder's byte and the count of zero pad bytes at its end.
inline constexpr unsigned kStreamHeader = 2;

// A block kept as it is: copied, its length answered.
inline unsigned copy_raw(const char* in, char* out, unsigned length) {
    if (length != 0) std::memcpy(out, in, length);
    return length;
}

}  // namespace compression
