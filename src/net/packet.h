// Packets of the vault packet protocol: the header (`PacketHdr`), the CRC engine they share
// (`CRCMgr`) and the packets built for sending (`CompositePacket`) or parsed from received
// bytes (`RawPacket`).
//
// Wire form, every word 32-bit big-endian and signed:
//   0 total length (header + data)   4 header length (24 + additional header)
//   8 packet number                  12 header marker (1)
//   16 data CRC (0: not checked)     20 header CRC (over the header bytes, this word 0)
//   24 additional header: piggy-back entries, 8 bytes each; then the data.
// Both CRCs are the reflected CRC-32 register run from 0xFFFFFFFF with no final complement
// (the complement of the common CRC-32; 0xFFFFFFFF for no bytes).
//
// Every validation failure is a VI18NConnError of code PCKHDR_INITIAL_ERRVAL, module 79.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "diag/module_table.h"
#include "core/crc.h"
#include "net/wire_words.h"

inline constexpr long kPacketModule = 79;  // "BRTP"

// Control packet numbers of the reconnection exchange.
inline constexpr int PCKNO_EXCEPTION = -1;
inline constexpr int PCKNO_SEND_SYNCH = -2;
inline constexpr int PCKNO_RECV_SYNCH = -3;

// The process-wide CRC engine of the packets (kind 1), made on first use.
class CRCMgr {
public:
    // Throws std::bad_alloc when the engine cannot be made.
    static const crc* Instance();
    // The packet CRC of `len` bytes.
    static std::uint32_t packetCrc(const char* data, std::size_t len);
};

class PacketHdr {
public:
    static const int defaultHdrLen;  // 24
    static int defaultSessionId;     // kept for the process; not carried by the header

    // A header for sending `len` data bytes as packet `packetNo` with `addHdrLen` bytes of
    // additional header.
    PacketHdr(const char* data, int len, int packetNo, const char* addHdr, int addHdrLen);
    // A header without additional header for `len` data bytes whose CRC is `dataCrc`.
    PacketHdr(std::uint32_t dataCrc, int len, int packetNo);
    // Parses and checks a received packet of `len` bytes and keeps its header bytes.
    PacketHdr(const char* packet, int len);
    virtual ~PacketHdr() = default;

    // Whether the header CRC of `packet` (this header's length) matches its stored value;
    // the CRC word is zeroed for the calculation and put back.
    bool isHeaderCRCOK(char* packet) const;

    static void setDefaultSessionIdFromSock(const int&) { defaultSessionId = 0; }
    static void setDefaultSessionIdFromPort(const unsigned short& port) { defaultSessionId = port; }

    const char* bytes() const { return m_bytes.data(); }
    int length() const { return m_length; }
    std::int32_t word(int index) const { return qk::net::get_signed_word(m_bytes.data() + 4 * index); }

private:
    void build(std::uint32_t dataCrc, int len, int packetNo, const char* addHdr, int addHdrLen);

    std::vector<char> m_bytes;  // exactly the header length, in wire form
    int m_length = 0;
};

// Storage of packets that a store has let go, kept for the packets its factory makes next:
// a connection that streams data reuses the same blocks instead of asking the allocator, and
// through it the system, for fresh memory for every packet. Small packets are not kept (the
// allocator serves them well), nor more blocks than the store's window holds, so the memory
// kept never exceeds what a full store held. One thread at a time, as the stores.
class PacketStoragePool {
public:
    static constexpr int kSmallest = 4096;  // bytes: smaller blocks go back to the allocator

    explicit PacketStoragePool(std::size_t keep) : m_keep(keep) {}
    // A block of at least `size` bytes (`capacity` set to its size), kept or new.
    std::unique_ptr<char[]> take(int size, int& capacity);
    void give(std::unique_ptr<char[]> block, int capacity);
    std::size_t kept() const { return m_blocks.size(); }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        int capacity;
    };
    std::vector<Block> m_blocks;
    std::size_t m_keep;
};

class Packet {
public:
    virtual ~Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    int pckNo() const { return m_header->word(2); }
    int pckLen() const { return m_header->word(0); }
    int pckHdrLen() const { return m_header->word(1); }

    const PacketHdr& header() const { return *m_header; }
    // The piggy-back entries' bytes behind the 24 default header bytes, and their count.
    const char* addHdr() const { return m_header->bytes() + PacketHdr::defaultHdrLen; }
    int addHdrLen() const;
    const char* bytes() const { return m_bytes.get() + m_begin; }
    int length() const { return m_length; }
    // The data bytes (behind the header in a composite packet) and their count.
    const char* data() const { return m_bytes.get() + m_dataOffset; }
    int dataLength() const { return m_size - m_dataOffset; }

protected:
    Packet() = default;
    // Storage of `size` bytes that the caller fills in full, from `pool` when one is given
    // (the block goes back there with the packet).
    void allocate(int size, const std::shared_ptr<PacketStoragePool>& pool = nullptr);

    int m_begin = 0;  // where `bytes` starts in m_bytes
    int m_dataOffset = 0;
    std::unique_ptr<PacketHdr> m_header;
    std::unique_ptr<char[]> m_bytes;
    int m_size = 0;  // bytes of m_bytes in use
    int m_capacity = 0;
    std::shared_ptr<PacketStoragePool> m_pool;
    int m_length = 0;
};

// A received packet: `bytes` holds only the data.
class RawPacket : public Packet {
public:
    RawPacket(const char* packet, int len, const std::shared_ptr<PacketStoragePool>& pool = nullptr);
    // The packet of the `len` bytes received into `block` (`capacity` bytes, from `pool` or
    // the allocator), which it keeps without a copy: the data stays behind the header.
    RawPacket(std::unique_ptr<char[]> block, int capacity, int len, const std::shared_ptr<PacketStoragePool>& pool);
};

// A packet to send: `bytes` holds the whole packet in wire form.
class CompositePacket : public Packet {
public:
    CompositePacket(const char* data, int len, int packetNo, const char* addHdr, int addHdrLen,
                    const std::shared_ptr<PacketStoragePool>& pool = nullptr);
    // The same packet without its piggy-back entries: the header is rebuilt in place in front
    // of the data, whose bytes and CRC stay as they are.
    void dropAdditionalHeader();
};
