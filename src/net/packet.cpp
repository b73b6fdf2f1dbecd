// Packet headers and packets: building, parsing and checking the wire form.
#include "net/packet.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>

#include "diag/message.h"
#include "diag/module_table.h"
#include "net/conn_error.h"

namespace {

using I18NMessage::SeverityError;
using I18NMessage::SeverityInfo;
using I18NMessage::SeverityWarning;

// Builds the wire header of packets to send and checks that of received ones, then ties each
// header to a block of packet bytes. Building computes the data CRC first and the header CRC last,
// since the latter covers the former. Parsing checks lengths before it reads through them, then
// the CRCs, and throws at the first failure. Blocks come from a pool when one is given and go back
// to it from the packet's destructor, so size, capacity and offsets are tracked separately.
constexpr int kHeaderMarker = 1;
constexpr int kMsgNegativeDataLength = 8135;
constexpr int kMsgAddHdrNotWords = 8136;
constexpr int kMsgShortPacket = 4825;
constexpr int kMsgLengthMismatch = 4826;
constexpr int kMsgBadHeaderLength = 4827;
constexpr int kMsgNegativeHeaderLength = 8137;
constexpr int kMsgHeaderBeyondPacket = 8138;
constexpr int kMsgDataCrc = 8139;
constexpr int kMsgNoMarker = 8140;
constexpr int kMsgHeaderCrc = 8141;

[[noreturn]] void refuse(const char* func, unsigned line, VI18NConnError error) {
    throw_conn_error(gl_TraceSourceFile, func, line, error);
}

void log_info(int id, I18NMessage::Parameter p1) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kPacketModule), SeverityInfo, p1);
}

void log_info(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kPacketModule), SeverityInfo, p1, p2);
}

}  // namespace


// ---- CRCMgr -----------------------------------------------------------------------------------

const crc* CRCMgr::Instance() {
    // The static is initialised once, even with several threads calling. A null result from
    // crc_create is kept too, so each later call throws again instead of trying anew.
    static const std::unique_ptr<crc, crc* (*)(crc*)> engine(crc_create(1), crc_destroy);
    if (!engine) throw std::bad_alloc();
    return engine.get();
}

std::uint32_t CRCMgr::packetCrc(const char* data, std::size_t len) {
    return crc_byte_calculate(Instance(), data, static_cast<std::uint32_t>(len), 0xFFFFFFFFu);
}

// ---- PacketHdr ----------------------------------------------------------------------------------

const int PacketHdr::defaultHdrLen = 24;
int PacketHdr::defaultSessionId = 0;

PacketHdr::PacketHdr(const char* data, int len, int packetNo, const char* addHdr, int addHdrLen) {
    // Must come before the cast to size_t below, which would turn a negative count into a huge
    // one.
    if (len < 0)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgNegativeDataLength, SeverityError));
    if (addHdrLen < 0 || addHdrLen % 4 != 0)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgAddHdrNotWords, SeverityError));
    build(CRCMgr::packetCrc(data, static_cast<std::size_t>(len)), len, packetNo, addHdr, addHdrLen);
}

// Takes the CRC as given and never sees the data, so a header can be rebuilt without reading the
// data again.
PacketHdr::PacketHdr(std::uint32_t dataCrc, int len, int packetNo) { build(dataCrc, len, packetNo, nullptr, 0); }

void PacketHdr::build(std::uint32_t dataCrc, int len, int packetNo, const char* addHdr, int addHdrLen) {
    m_length = defaultHdrLen + addHdrLen;
    // The zero fill matters: the word at 20 must still be 0 when the header CRC is computed over
    // these bytes.
    m_bytes.assign(static_cast<std::size_t>(m_length), 0);
    char* h = m_bytes.data();
    // With 8 bytes of additional header and 100 of data, the header length is 32 and the total
    // 132.
    qk::net::put_word(h, m_length + len);
    qk::net::put_word(h + 4, m_length);
    qk::net::put_word(h + 8, packetNo);
    qk::net::put_word(h + 12, kHeaderMarker);
    qk::net::put_word(h + 16, dataCrc);
    if (addHdrLen > 0) std::memcpy(h + defaultHdrLen, addHdr, static_cast<std::size_t>(addHdrLen));
    // Has to stay the last write, because the CRC covers all the other words and the additional
    // header.
    qk::net::put_word(h + 20, CRCMgr::packetCrc(h, m_bytes.size()));
}

PacketHdr::PacketHdr(const char* packet, int len) {
    // Guards the fixed reads below, which reach up to byte 23 of the packet.
    if (len < defaultHdrLen)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgShortPacket, SeverityInfo, len,
                              defaultHdrLen));
    const std::int32_t total = qk::net::get_signed_word(packet);
    const std::int32_t hdrLen = qk::net::get_signed_word(packet + 4);
    if (len != total)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgLengthMismatch, SeverityInfo, len,
                              total));
    if (hdrLen == 0)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgBadHeaderLength, SeverityInfo, hdrLen));
    if (hdrLen < 0) {
        log_info(kMsgBadHeaderLength, hdrLen);
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgNegativeHeaderLength, SeverityError,
                              hdrLen));
    }
    // Keeps total - hdrLen from going negative in the CRC call below. Equality passes and means a
    // packet without data.
    if (hdrLen > len) {
        log_info(kMsgLengthMismatch, len, hdrLen);
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgHeaderBeyondPacket, SeverityError));
    }
    const auto dataCrc = qk::net::get_word(packet + 16);
    // A stored CRC of 0 skips the check. Otherwise the CRC runs over what follows the header,
    // whose bounds are known by now.
    if (dataCrc != 0 &&
        CRCMgr::packetCrc(packet + hdrLen, static_cast<std::size_t>(total - hdrLen)) != dataCrc)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgDataCrc, SeverityWarning));
    if (qk::net::get_signed_word(packet + 12) == 0)
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgNoMarker, SeverityWarning));
    // Set before the header check, since isHeaderCRCOK takes the number of bytes to cover from
    // m_length. The copy below has at least 24 bytes even for a smaller hdrLen, because that check
    // touches the word at 20; len >= 24 ensures the source has them.
    m_length = hdrLen;
    // The check works on a copy: the received bytes stay as they are.
    m_bytes.assign(packet, packet + std::max(hdrLen, defaultHdrLen));
    if (!isHeaderCRCOK(m_bytes.data()))
        refuse("PacketHdr", __LINE__,
               VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgHeaderCrc, SeverityWarning));
}

// Writes to `packet` while it runs, so the bytes must be writable and not read by another thread
// meanwhile. Putting the word back leaves m_bytes in wire form for later readers.
bool PacketHdr::isHeaderCRCOK(char* packet) const {
    char saved[4];
    std::memcpy(saved, packet + 20, 4);
    const auto stored = qk::net::get_word(packet + 20);
    std::memset(packet + 20, 0, 4);
    const std::uint32_t computed = CRCMgr::packetCrc(packet, static_cast<std::size_t>(m_length));
    std::memcpy(packet + 20, saved, 4);
    return computed == stored;
}

// ---- packets ---------------------------------------------------------------------------------------

int Packet::addHdrLen() const { return std::max(0, m_header->length() - PacketHdr::defaultHdrLen); }

// ---- storage ---------------------------------------------------------------------------------------

std::unique_ptr<char[]> PacketStoragePool::take(int size, int& capacity) {
    // Smaller requests skip the search, as give() keeps no block below kSmallest.
    if (size >= kSmallest) {
        // A block that fits without wasting more than half of it.
        for (auto at = m_blocks.rbegin(); at != m_blocks.rend(); ++at) {
            // Searched from the block given last. For a size of 5000, a block of 8000 is taken
            // (4000 <= 5000) but one of 12000 is passed over (6000 > 5000).
            if (at->capacity >= size && at->capacity / 2 <= size) {
                std::unique_ptr<char[]> bytes = std::move(at->bytes);
                capacity = at->capacity;
                // erase needs a forward iterator: the base of the next reverse position is the
                // element `at` stands on. The bytes and capacity were taken out before, and the
                // loop ends here because `at` is no longer valid.
                m_blocks.erase(std::next(at).base());
                return bytes;
            }
        }
    }
    capacity = size;
    // The bytes are left uninitialised; the caller has to write them before they are read.
    return std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
}

void PacketStoragePool::give(std::unique_ptr<char[]> block, int capacity) {
    // A block that is not kept is freed when the parameter goes out of scope.
    if (capacity < kSmallest || m_blocks.size() >= m_keep) return;
    m_blocks.push_back({std::move(block), capacity});
}

// The packet's share in m_pool keeps the pool alive until the block is back. Without a pool,
// m_bytes frees the block itself.
Packet::~Packet() {
    if (m_pool && m_bytes) m_pool->give(std::move(m_bytes), m_capacity);
}

void Packet::allocate(int size, const std::shared_ptr<PacketStoragePool>& pool) {
    m_pool = pool;
    if (pool) {
        m_bytes = pool->take(size, m_capacity);
    } else {
        m_bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
        m_capacity = size;
    }
    // The size asked for, not the capacity, which may be larger with a reused block; dataLength()
    // counts from m_size.
    m_size = size;
}

// The header is parsed first, so a refused packet takes no storage. m_begin and m_dataOffset stay
// 0 as the block holds just the data.
RawPacket::RawPacket(const char* packet, int len, const std::shared_ptr<PacketStoragePool>& pool) {
    m_header = std::make_unique<PacketHdr>(packet, len);
    const int hdrLen = m_header->length();
    m_length = len - hdrLen;
    allocate(m_length, pool);
    if (m_length > 0) std::memcpy(m_bytes.get(), packet + hdrLen, static_cast<std::size_t>(m_length));
}

RawPacket::RawPacket(std::unique_ptr<char[]> block, int capacity, int len,
                     const std::shared_ptr<PacketStoragePool>& pool) {
    // Parsed while `block` still owns the bytes: if this throws, the block is freed and does not
    // return to the pool.
    m_header = std::make_unique<PacketHdr>(block.get(), len);
    const int hdrLen = m_header->length();
    m_length = len - hdrLen;
    m_begin = hdrLen;
    m_dataOffset = hdrLen;
    m_bytes = std::move(block);
    m_capacity = capacity;
    // Counts the header too, unlike in the copying constructor, so that m_size - m_dataOffset
    // gives the data length: 132 received bytes with a header of 32 leave 100.
    m_size = len;
    m_pool = pool;
}

CompositePacket::CompositePacket(const char* data, int len, int packetNo, const char* addHdr, int addHdrLen,
                                 const std::shared_ptr<PacketStoragePool>& pool) {
    m_header = std::make_unique<PacketHdr>(data, len, packetNo, addHdr, addHdrLen);
    const int hdrLen = m_header->length();
    m_length = hdrLen + len;
    m_dataOffset = hdrLen;
    // One copy of the data, into storage that is not cleared first.
    allocate(m_length, pool);
    std::memcpy(m_bytes.get(), m_header->bytes(), static_cast<std::size_t>(hdrLen));
    if (len > 0) std::memcpy(m_bytes.get() + hdrLen, data, static_cast<std::size_t>(len));
}

void CompositePacket::dropAdditionalHeader() {
    if (m_header->length() <= PacketHdr::defaultHdrLen) return;
    const int len = dataLength();
    // Reuses the stored data CRC. pckNo() reads the old header, which is replaced after the new
    // one is made.
    m_header = std::make_unique<PacketHdr>(qk::net::get_word(m_header->bytes() + 16), len, pckNo());
    // The shorter header ends where the data starts. With a header of 32 and 100 data bytes,
    // m_begin becomes 8, the header fills bytes 8 to 31 and m_length is 124; m_size stays 132, so
    // dataLength() is still 100.
    m_begin = m_dataOffset - PacketHdr::defaultHdrLen;
    std::memcpy(m_bytes.get() + m_begin, m_header->bytes(), static_cast<std::size_t>(PacketHdr::defaultHdrLen));
    m_length = PacketHdr::defaultHdrLen + len;
}
