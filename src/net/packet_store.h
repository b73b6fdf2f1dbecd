// Packet stores: the connection manager keeps the packets it sent (to send them again after
// a broken connection) and those it received (to recognise duplicates and report the last
// one). A store is a map from packet number to packet, bounded by a window of
// PacketMap::m_maxSize packets, with the number of the last packet accepted (`m_tos`). It
// is also the factory of its kind of packet: the send store makes CompositePackets, the
// receive store RawPackets.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "net/packet.h"

class PacketFactory {
public:
    class PacketMap {
    public:
        using Map = std::map<int, std::unique_ptr<Packet>>;
        using iterator = Map::iterator;

        // The window: -1 until the first store of the process computes it, then fixed.
        static int m_maxSize;

        // Drops the lowest-numbered packet when the map is full, then inserts (taking the
        // packet when the insertion takes place). Whether it took place.
        bool insert(const std::pair<const int, Packet*>& entry);
        // Deletes the packet of `key`; the number of entries removed (0 or 1).
        std::size_t erase(const int& key);
        void erase(iterator first, iterator last);

        iterator begin() { return m_map.begin(); }
        iterator end() { return m_map.end(); }
        iterator find(int key) { return m_map.find(key); }
        std::size_t size() const { return m_map.size(); }
        void clear() { m_map.clear(); }

    private:
        Map m_map;
    };

    PacketFactory();
    virtual ~PacketFactory();
    PacketFactory(const PacketFactory&) = delete;
    PacketFactory& operator=(const PacketFactory&) = delete;

    // A new packet of the store's kind: data, its count, packet number, additional header
    // and its count (a received packet's factory takes only the first two).
    virtual std::unique_ptr<Packet> construct(const char* data, int len, int packetNo, const char* addHdr,
                                              int addHdrLen) = 0;
    // Storage from the store's pool for a received packet of `len` bytes (`capacity` set to
    // the block's size), and the received packet made of it once it holds the bytes: the
    // packet keeps the block as it stands (the checks of a received packet apply).
    std::unique_ptr<char[]> storageFor(int len, int& capacity);
    std::unique_ptr<Packet> adopt(std::unique_ptr<char[]> bytes, int capacity, int len);

    // Accepts `pck` as packet `pckNo`: the next number (m_tos + 1) is stored (the store takes
    // the packet, without piggy-back entries); the number m_tos is left with the caller;
    // any other number fails with message 8144 (PCKHDR_INITIAL_ERRVAL).
    void store(std::unique_ptr<Packet>& pck, int pckNo);
    // Deletes every packet below `toPckNo` when that packet is held; else nothing.
    void erase(const int toPckNo);
    // Whether m_tos - size + 1 <= pckNo <= m_tos (a window test, not a look-up).
    bool contains(const int pckNo) const;
    void reset();
    std::size_t mapSize() const { return m_map.size(); }
    int tos() const { return m_tos; }
    // The packet of that number, or null.
    const Packet* find(int pckNo);
    // The storage kept from the packets the store let go.
    const PacketStoragePool& storage() const { return *m_pool; }

    // The window of a buffer size of `w` bytes: max(225, (w / 33188) * 15).
    static int windowFor(unsigned w);
    // The buffer size the window is computed from: the current vault slot's
    // "Server%.BufferSize", else the host setting "AgentTcpWindowSize" (default 524288).
    static unsigned configuredWindowBytes();

protected:
    // The storage of the packets the store lets go, for the packets construct makes next.
    // Declared before the map, so that the map's packets give their storage back before the
    // pool goes (the pool is shared with them in any case).
    std::shared_ptr<PacketStoragePool> m_pool;
    PacketMap m_map;
    int m_tos = 0;
};

class RawPacketFactory : public PacketFactory {
public:
    std::unique_ptr<Packet> construct(const char* data, int len, int, const char*, int) override;
};

class CompositePacketFactory : public PacketFactory {
public:
    std::unique_ptr<Packet> construct(const char* data, int len, int packetNo, const char* addHdr,
                                      int addHdrLen) override;
};
