// Helpers of the SIDF codec tests: an owned codec, tables written into byte vectors, and
// the table CRC computed independently of the codec with zlib's crc32.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "formats/sidf_codec.h"

namespace sidf_test {

using Bytes = std::vector<unsigned char>;

class Codec {
public:
    Codec() : s_(sidf_create(false)) {}
    ~Codec() { sidf_destroy(s_); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    sidf* operator->() const { return s_; }
    sidf* get() const { return s_; }

private:
    sidf* s_;
};

inline char* chars(Bytes& b) { return reinterpret_cast<char*>(b.data()); }

// Writes table `id` into a buffer of `size` bytes; the bytes taken, or a failure.
inline Bytes write_table(sidf* s, unsigned id, unsigned size = 65536, int expect = 1) {
    Bytes buffer(size, 0xEE);
    sidf_set_buffer(s, chars(buffer), size);
    unsigned written = 0;
    const int result = sidf_put_fldtbl(s, id, &written);
    EXPECT_EQ(result, expect) << std::hex << "table " << id;
    buffer.resize(written);
    return buffer;
}

// Reads one table from `bytes` (copied, since the reader rewrites immediate bytes).
inline int read_table(sidf* s, Bytes bytes, unsigned* id, unsigned* consumed = nullptr) {
    sidf_set_buffer(s, chars(bytes), static_cast<unsigned>(bytes.size()));
    return sidf_get_fldtbl(s, id, consumed);
}

// One field's contribution to the table CRC, as the format computes it: the CRC of the
// field's bytes taken with the previous value as initial value and final XOR. zlib's crc32
// keeps its register complemented, hence the complements.
inline std::uint32_t chain(std::uint32_t previous, const Bytes& field) {
    const auto raw = static_cast<std::uint32_t>(
        ~crc32(~previous & 0xFFFFFFFFu, field.data(), static_cast<uInt>(field.size())));
    return raw ^ previous;
}

inline std::uint32_t table_crc(std::initializer_list<Bytes> fields) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const Bytes& f : fields) c = chain(c, f);
    return c;
}

// The closing field of a table: the id's bytes and the CRC in the fewest bytes, written by
// the size-byte rules (immediate for a one-byte value below 0x40, 00 for 0).
inline Bytes closing(Bytes id, std::uint32_t crc) {
    unsigned n = crc > 0xFFFFFF ? 4 : crc > 0xFFFF ? 3 : crc > 0xFF ? 2 : 1;
    if (n == 1 && crc <= 0x3F) {
        id.push_back(static_cast<unsigned char>(crc == 0 ? 0 : 0xC0 | crc));
        return id;
    }
    id.push_back(static_cast<unsigned char>(n));
    for (unsigned i = 0; i < n; ++i) id.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    return id;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace sidf_test
