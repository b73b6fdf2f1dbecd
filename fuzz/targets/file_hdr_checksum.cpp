// The file header checksum record of a delta signature file in the layout of any format
// version: read from any bytes, checked against a reader written here from the layout table,
// then written in the current layout and read back unchanged.
//
// Input: the version (one byte), then the record's bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/binary_stream.h"
#include "diag/verror.h"
#include "formats/file_hdr_checksum.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int version = data[0] % 32;
    // One spare byte keeps the block's address valid when the record is empty.
    std::vector<signed char> storage(data + 1, data + size);
    storage.push_back(0);
    const std::span<signed char> bytes(storage.data(), storage.size() - 1);
    FileHdrChecksum c;
    try {
        VBinaryStream s;
        s.Open(bytes.data(), static_cast<unsigned>(bytes.size()), VBinaryStream::ReadMode);
        c.Read(s, version);
    } catch (VError* e) {
        delete e;
        check(bytes.size() < FileHdrChecksum::GetSize(version), "a whole record reads");
        return 0;
    }
    const std::size_t n = FileHdrChecksum::GetSize(version);
    check(bytes.size() >= n, "a short record is refused");
    // The words in the file order of the layout table, as the array constructor takes them.
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint32_t words[7] = {};
    for (std::size_t i = 0; i < n / 4; ++i) words[i] = le32(p + 4 * i);
    if (n == 25) words[6] = p[24];
    check(c == FileHdrChecksum(words, nullptr, version), "the reader follows the layout table");
    if (version < 10) {
        const std::uint8_t derived = (c.secHdrCRC ? 2 : 0) | (c.dataHdrCRC ? 1 : 0) |
                                     (c.eadataHdrCRC ? 8 : 0) | (c.altdataHdrCRC ? 4 : 0) |
                                     (c.otherStreamsHdrCRC ? 16 : 0);
        check(c.controlByte == derived, "an old record's control byte is derived");
    }

    signed char out[25] = {};
    VBinaryStream w;
    w.Open(out, sizeof out, VBinaryStream::WriteMode);
    check(c.Write(w) == 25, "the current layout is 25 bytes");
    w.Close();
    VBinaryStream r;
    r.Open(out, sizeof out, VBinaryStream::ReadMode);
    FileHdrChecksum back;
    back.Read(r, 23);
    check(back == c, "a written record reads back");
    check(back.DataHeaderMatch(c) && back.SecurityMatch(c) && back.AltDataHeaderMatch(c) &&
              back.EaDataHeaderMatch(c) && back.OtherStreamsMatch(c),
          "a record matches itself");
    return 0;
}
