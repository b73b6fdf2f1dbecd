// What a benchmark side read, for checking that two sides delivered the same bytes: the byte
// count and a running sample of the first and last byte of every buffer.
#pragma once

#include <cstdint>

namespace qkbench {

struct BufferTally {
    std::uint64_t bytes = 0;
    std::uint64_t sample = 0;
    void add(const char* buffer, unsigned n)
    {
        bytes += n;
        if (n > 0)
            sample = sample * 31 + static_cast<unsigned char>(buffer[0]) +
                     static_cast<unsigned char>(buffer[n - 1]);
    }
    bool operator==(const BufferTally&) const = default;
};

}  // namespace qkbench
