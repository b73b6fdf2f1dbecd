// Packets: the wire form against bytes written from the format and against the test
// vault's own encoder (zlib's CRC), and every check of a received packet.
#include "net/packet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "net/net_test_support.h"
#include "net/packet_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/vault_sim/sim_packet.h"

namespace {

using qk::net::test::be32;
using qk::net::test::conn_failure;
using qk::net::test::hex;
namespace vault = qk::test::vault;

// The complement of zlib's CRC-32. zlib gives 0 for no bytes, so the CRC of empty data is
// 0xFFFFFFFF, the value the header-only test writes in its fifth word.
std::uint32_t jam(const std::string& bytes) {
    return ~static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Takes length() bytes from bytes(). For a CompositePacket that is the whole wire form; a
// RawPacket gives only its data through the same two calls, so this helper would lose its header.
std::string wire(const Packet& p) { return std::string(p.bytes(), static_cast<std::size_t>(p.length())); }

TEST(PacketTest, HeaderOnlyPacketIsTwentyFourBytesWithTheEmptyDataCrc) {
    CompositePacket p(nullptr, 0, 1, nullptr, 0);
    // Six words: total length, header length, packet number, marker, data CRC and header CRC. The
    // header CRC is taken over all 24 bytes while its own word, at offset 20, is still zero, and
    // is then written there.
    std::string expected = be32(24) + be32(24) + be32(1) + be32(1) + be32(0xFFFFFFFF) + be32(0);
    expected.replace(20, 4, be32(jam(expected)));
    EXPECT_EQ(hex(wire(p)), hex(expected));
    EXPECT_EQ(p.pckLen(), 24);
    EXPECT_EQ(p.pckHdrLen(), 24);
    EXPECT_EQ(p.dataLength(), 0);
    // JAMCRC check value of the published catalogue.
    EXPECT_EQ(CRCMgr::packetCrc("123456789", 9), 0x340BC6D9u);
}

TEST(PacketTest, BuiltBytesEqualTheTestVaultsEncoding) {
    const std::string data = "record bytes \x01\x02\xff";
    // Two entries of eight bytes each, so the header is 24 + 16 = 40 bytes. 0xFFFFFFFD is -3 in
    // two's complement, matching the second entry given to the simulator below.
    const std::string entries = be32(1) + be32(75) + be32(2) + be32(0xFFFFFFFD);
    for (int number : {1, 7, PCKNO_EXCEPTION, PCKNO_RECV_SYNCH}) {
        CompositePacket p(data.data(), static_cast<int>(data.size()), number, entries.data(), 16);
        vault::SimPacket sim;
        sim.number = number;
        sim.entries = {{1, 75}, {2, -3}};
        sim.data = data;
        EXPECT_EQ(hex(wire(p)), hex(vault::encode(sim))) << number;
        EXPECT_EQ(p.pckNo(), number);
        EXPECT_EQ(p.pckHdrLen(), 40);
        EXPECT_EQ(p.addHdrLen(), 16);
        EXPECT_EQ(std::string(p.data(), static_cast<std::size_t>(p.dataLength())), data);
    }
}

TEST(PacketTest, ReceivedPacketGivesItsDataAndEntries) {
    vault::SimPacket sim;
    sim.number = 42;
    sim.entries = {{3, 0}};
    sim.data = std::string(1000, 'x');
    const std::string bytes = vault::encode(sim);
    RawPacket p(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(p.pckNo(), 42);
    EXPECT_EQ(p.pckLen(), static_cast<int>(bytes.size()));
    // Only the data counts here: pckLen() is 24 + 8 + 1000 = 1032, the header and its one entry
    // included, while length() is 1000.
    EXPECT_EQ(p.length(), 1000);
    EXPECT_EQ(std::string(p.bytes(), 1000), sim.data);
    EXPECT_EQ(hex(p.addHdr(), 8), hex(be32(3) + be32(0)));
}

TEST(PacketTest, BuildingRefusesNegativeDataAndOddAdditionalHeaders) {
    const auto negative = conn_failure([] { CompositePacket(nullptr, -1, 1, nullptr, 0); });
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->id, 8135);
    EXPECT_EQ(negative->code, PCKHDR_INITIAL_ERRVAL);
    EXPECT_EQ(negative->module, 79);
    // Six bytes cannot hold even one eight-byte entry. The data is empty and its length valid, so
    // the refusal comes from the additional header alone.
    const char six[6] = {};
    const auto odd = conn_failure([&] { CompositePacket(nullptr, 0, 1, six, 6); });
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->id, 8136);
}

// A packet's words set by hand; both CRCs recomputed unless told.
std::string crafted(std::int32_t total, std::int32_t hdrLen, std::int32_t marker, const std::string& data,
                    std::optional<std::uint32_t> dataCrc = std::nullopt) {
    // The packet number is fixed at 5. The lengths and the marker go in unchecked, so a case can
    // state values that contradict the bytes that follow, and the last word stays zero until the
    // header CRC is known.
    std::string h = be32(static_cast<std::uint32_t>(total)) + be32(static_cast<std::uint32_t>(hdrLen)) + be32(5) +
                    be32(static_cast<std::uint32_t>(marker)) + be32(dataCrc ? *dataCrc : jam(data)) + be32(0);
    h.replace(20, 4, be32(jam(h)));
    return h + data;
}

TEST(PacketTest, ReceivedPacketChecksInOrder) {
    qk::test::CapturedMessages log;
    struct Case {
        const char* what;
        std::string bytes;
        int id;
        I18NMessage::MessageSeverity severity;
        std::vector<std::string> parameters;
    };
    // Byte 26 is the third data byte, behind the 24-byte header. Both CRC words stay as computed,
    // so the header still checks out and only the data CRC fails.
    std::string badData = crafted(28, 24, 1, "abcd");
    badData[26] ^= 1;
    std::string badHeader = crafted(28, 24, 1, "abcd");
    badHeader[9] ^= 1;  // the packet number
    // Where the length word is right it is 24 + 4 = 28. Each entry passes the checks of the
    // entries before it, so the ids also fix the order: the data CRC comes before the marker, and
    // the marker before the header CRC.
    const std::vector<Case> cases = {
        {"23 bytes", std::string(23, '\0'), 4825, I18NMessage::SeverityInfo, {"23", "24"}},
        {"length word differs", crafted(30, 24, 1, "abcd"), 4826, I18NMessage::SeverityInfo, {"28", "30"}},
        {"header length 0", crafted(28, 0, 1, "abcd"), 4827, I18NMessage::SeverityInfo, {"0"}},
        {"negative header length", crafted(28, -8, 1, "abcd"), 8137, I18NMessage::SeverityError, {"-8"}},
        {"header beyond the packet", crafted(28, 32, 1, "abcd"), 8138, I18NMessage::SeverityError, {}},
        {"data CRC", badData, 8139, I18NMessage::SeverityWarning, {}},
        {"no marker", crafted(28, 24, 0, "abcd"), 8140, I18NMessage::SeverityWarning, {}},
        {"header CRC", badHeader, 8141, I18NMessage::SeverityWarning, {}},
    };
    for (const Case& c : cases) {
        const auto failure = conn_failure([&] { RawPacket(c.bytes.data(), static_cast<int>(c.bytes.size())); });
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->id, c.id) << c.what;
        EXPECT_EQ(failure->code, PCKHDR_INITIAL_ERRVAL) << c.what;
        EXPECT_EQ(failure->severity, c.severity) << c.what;
        EXPECT_EQ(failure->parameters, c.parameters) << c.what;
    }
    // The refusals of a negative or too long header length are logged first.
    EXPECT_EQ(log.count(4827, "BRTP", 'I', "-8"), 1u);
    // The logged 32 is the header length of the "header beyond the packet" case, whose thrown
    // error carries no parameters.
    EXPECT_EQ(log.count(4826, "BRTP", 'I', "32"), 1u);
}

TEST(PacketTest, ZeroDataCrcIsNotCheckedAndEveryHeaderByteIsCovered) {
    // "abcd" does not have a CRC of 0, so acceptance shows that the zero word switches the data
    // check off. The header CRC is computed with that zero in place and still has to match.
    const std::string unchecked = crafted(28, 24, 1, "abcd", 0u);
    EXPECT_FALSE(conn_failure([&] { RawPacket(unchecked.data(), 28); }));

    vault::SimPacket sim;
    sim.number = 3;
    sim.entries = {{1, 9}};
    sim.data = "data";
    const std::string good = vault::encode(sim);
    // The header is 24 + 8 = 32 bytes. Bytes 0 to 7 are left out because they hold the two
    // lengths, which have checks of their own. A change in bytes 16 to 19 is met first by the data
    // CRC check, hence 8139; the number, the header CRC and the entry give 8141.
    for (std::size_t at = 8; at < 32; ++at) {
        if (at >= 12 && at < 16) continue;  // the marker: its own check
        std::string bad = good;
        bad[at] ^= 0x10;
        const auto failure = conn_failure([&] { RawPacket(bad.data(), static_cast<int>(bad.size())); });
        ASSERT_TRUE(failure) << at;
        EXPECT_EQ(failure->id, at >= 16 && at < 20 ? 8139 : 8141) << at;
    }
}

}  // namespace
