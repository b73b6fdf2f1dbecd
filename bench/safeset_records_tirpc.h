// The reference side of safeset_records_bench: catalog-entry file replies coded with
// libtirpc's XDR routines over its memory stream, in a translation unit of their own (the
// library's XDR declarations share names with the project's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkbench::tirpc {

// One catalog entry of a file reply from version 3, as plain fields.
struct Entry {
    std::string name;
    std::int32_t nameSpace = 0;
    std::uint8_t fileType = 0;
    std::int16_t tzbias = 0;
    std::uint16_t flags = 0;
    std::int16_t year = 0;
    std::uint8_t bytes[8] = {};  // month, day, hour, minute, second, sub-second fields
    std::uint32_t last = 0;
    std::uint32_t sizes[8] = {};  // original, stream, compressed, delta: low then high word
    std::uint32_t attributes = 0;

    bool operator==(const Entry&) const = default;
};

// Encodes `replies` (each a count and its entries) one after the other into `buffer`; the
// bytes written, or 0 when they do not fit.
std::size_t encode(const std::vector<std::vector<Entry>>& replies, std::vector<char>& buffer);
// Decodes `count` replies from the first `length` bytes of `buffer`; false on a failure.
bool decode(std::vector<char>& buffer, std::size_t length, std::size_t count,
            std::vector<std::vector<Entry>>& replies);

}  // namespace qkbench::tirpc
