// Packets as the vault simulator reads and writes them (zlib's crc32).
#include "tests/support/vault_sim/sim_packet.h"

#include <zlib.h>

namespace qk::test::vault {

// Builds and parses packets of big-endian words: a 24-byte header, entries of 8 bytes, then the
// data. Both CRC words hold the complement of zlib's crc32. The header CRC covers the header and
// entries with its own field zero, so encode fills it in last and decode blanks it before
// comparing. decode checks the lengths before slicing and stops at the first failed check.
std::uint32_t sim_crc(const std::string& bytes) {
    const uLong c = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return ~static_cast<std::uint32_t>(c);
}

std::string encode(const SimPacket& p, bool corruptDataCrc) { return encode(p.number, p.entries, p.data, corruptDataCrc); }

std::string encode(std::int32_t number, const std::vector<std::pair<std::int32_t, std::int32_t>>& entries,
                   std::string_view data, bool corruptDataCrc) {
    // Two entries give 24 + 16 = 40; with 10 data bytes the leading length word is 50.
    const auto hdrLen = static_cast<std::uint32_t>(24 + 8 * entries.size());
    const uLong dataCrc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    std::string packet;
    packet.reserve(hdrLen + data.size());
    // Corruption flips bits of the data CRC before the header CRC is taken, so the header still
    // verifies and only the data check can fail.
    packet = be32(hdrLen + static_cast<std::uint32_t>(data.size())) + be32(hdrLen) +
             be32(static_cast<std::uint32_t>(number)) + be32(1) +
             be32(~static_cast<std::uint32_t>(dataCrc) ^ (corruptDataCrc ? 0x5A5A5A5Au : 0u)) + be32(0);
    for (const auto& [type, value] : entries)
        packet += be32(static_cast<std::uint32_t>(type)) + be32(static_cast<std::uint32_t>(value));
    const std::string crcWord = be32(sim_crc(packet));
    packet.replace(20, 4, crcWord);
    packet.append(data);
    return packet;
}

std::optional<SimPacket> decode(const std::string& bytes, std::string* why) {
    // The reason is written only on failure; a successful decode leaves why untouched.
    auto fail = [&](const char* reason) {
        if (why != nullptr) *why = reason;
        return std::optional<SimPacket>();
    };
    if (bytes.size() < 24) return fail("shorter than a header");
    const std::uint32_t total = get_be32(bytes, 0);
    const std::uint32_t hdrLen = get_be32(bytes, 4);
    if (total != bytes.size()) return fail("length word differs from the message");
    // A multiple of 8 past the fixed 24 bytes keeps the entry loop's reads at + 4 inside the
    // header.
    if (hdrLen < 24 || hdrLen > total || (hdrLen - 24) % 8 != 0) return fail("bad header length");
    if (get_be32(bytes, 12) != 1) return fail("no header marker");
    const std::string data = bytes.substr(hdrLen);
    const std::uint32_t dataCrc = get_be32(bytes, 16);
    // A zero word means no data CRC was sent and skips the check. Empty data from encode carries
    // 0xFFFFFFFF, so it is still compared.
    if (dataCrc != 0 && dataCrc != sim_crc(data)) return fail("data CRC");
    std::string header = bytes.substr(0, hdrLen);
    const std::uint32_t headerCrc = get_be32(header, 20);
    header.replace(20, 4, std::string(4, '\0'));
    if (headerCrc != sim_crc(header)) return fail("header CRC");
    SimPacket p;
    p.number = static_cast<std::int32_t>(get_be32(bytes, 8));
    for (std::uint32_t at = 24; at < hdrLen; at += 8)
        p.entries.emplace_back(static_cast<std::int32_t>(get_be32(bytes, at)),
                               static_cast<std::int32_t>(get_be32(bytes, at + 4)));
    p.data = data;
    p.headerOnly = total == hdrLen;
    return p;
}

}  // namespace qk::test::vault
