// The vault simulator's own reading and writing of packets, written from the wire format
// and not from the client's code: six big-endian words (total length, header length,
// number, marker 1, data CRC, header CRC), piggy-back entries as pairs of words, then the
// data. Both CRCs are the complement of zlib's crc32 of the same bytes (the header's with
// its CRC word zero).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/rpc_record.h"

namespace qk::test::vault {

struct SimPacket {
    std::int32_t number = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> entries;  // type, value
    std::string data;
    bool headerOnly = false;  // total length equal to the header length (no data)
};

// The protocol's big-endian words, as the test peers write them.
using qk::test::rpc::be32;
using qk::test::rpc::get_be32;

std::uint32_t sim_crc(const std::string& bytes);

// The wire bytes of `p`; with `corruptDataCrc` the data CRC word is wrong (the header CRC
// is computed over the wrong word, as a faulty sender would).
std::string encode(const SimPacket& p, bool corruptDataCrc = false);
// The same from the packet's parts, without a copy of the data beside the packet's own.
std::string encode(std::int32_t number, const std::vector<std::pair<std::int32_t, std::int32_t>>& entries,
                   std::string_view data, bool corruptDataCrc = false);

// The packet of `bytes` (one whole message), or none with the reason in `why`.
std::optional<SimPacket> decode(const std::string& bytes, std::string* why);

}  // namespace qk::test::vault
