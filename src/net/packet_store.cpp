// Packet stores and their window.
#include "net/packet_store.h"

#include <algorithm>

#include "diag/i18n_error.h"
#include "diag/motrace.h"
#include "job/parameter_store.h"
#include "net/conn_error.h"
#include "net/socket_layer.h"
#include "os/host_settings.h"

namespace {

// Keeps packets by number in a bounded window and accepts them strictly in sequence. The first
// store made fixes the window size for the process, and each store's pool keeps at most that many
// blocks. store() moves m_tos forward, erase() and a full map remove packets from the low end, and
// contains() relies on this to answer from m_tos and the map size alone. Removed packets give
// their blocks to the pool, from which construct() and storageFor() draw.
constexpr int kStoreBufferSizeKey = 10330;  // "Server%.BufferSize" of slot 0
constexpr int kMsgStoreFailed = 8143;
constexpr int kMsgOutOfSequence = 8144;

}  // namespace

int PacketFactory::PacketMap::m_maxSize = -1;

// The map is ordered, so begin() is the lowest number: with a window of 225 holding 1 to 225,
// inserting 226 drops 1. On false the pointer still belongs to the caller.
bool PacketFactory::PacketMap::insert(const std::pair<const int, Packet*>& entry) {
    if (m_maxSize >= 0 && m_map.size() >= static_cast<std::size_t>(m_maxSize) && !m_map.empty())
        m_map.erase(m_map.begin());
    if (m_map.count(entry.first) != 0) return false;
    m_map.emplace(entry.first, std::unique_ptr<Packet>(entry.second));
    return true;
}

std::size_t PacketFactory::PacketMap::erase(const int& key) { return m_map.erase(key); }

void PacketFactory::PacketMap::erase(iterator first, iterator last) { m_map.erase(first, last); }

PacketFactory::PacketFactory() {
    if (PacketMap::m_maxSize == -1) PacketMap::m_maxSize = windowFor(configuredWindowBytes());
    m_pool = std::make_shared<PacketStoragePool>(static_cast<std::size_t>(PacketMap::m_maxSize));
}

PacketFactory::~PacketFactory() { reset(); }

int PacketFactory::windowFor(unsigned w) {
    // The division drops the remainder before multiplying: 524288 gives 15 * 15 = 225, and 531008
    // gives 16 * 15 = 240.
    return static_cast<int>(std::max(225u, (w / 33188u) * 15u));
}

unsigned PacketFactory::configuredWindowBytes() {
    const int slot = clntxxx_server_slot();
    unsigned w = 0;
    // A negative slot or a result below 1 falls through to the host setting.
    if (slot >= 0 && prs_getnumber(kStoreBufferSizeKey + slot, &w) >= 1) return w;
    sys_getconfignum(host_setting::kAgentTcpWindowSize, &w, host_setting::kAgentTcpWindowSizeDefault);
    return w;
}

void PacketFactory::store(std::unique_ptr<Packet>& pck, int pckNo) {
    if (pckNo == m_tos + 1) {
        // Piggy-back entries belong to the moment of sending: a packet sent again carries none.
        if (pck->pckHdrLen() > PacketHdr::defaultHdrLen)
            if (auto* composite = dynamic_cast<CompositePacket*>(pck.get())) composite->dropAdditionalHeader();
        if (!m_map.insert({pckNo, pck.get()}))
            throw csl::MoTrace::TraceObject(gl_TraceSourceFile, "store", __LINE__,
                                            VI18NError(kPacketModule, kMsgStoreFailed, I18NMessage::SeverityError));
        // Released only after the insertion, as the map now owns the packet; if store() throws,
        // the caller still does.
        pck.release();
        m_tos = pckNo;
        return;
    }
    if (pckNo == m_tos) return;
    throw_conn_error(gl_TraceSourceFile, "store", __LINE__,
                     VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgOutOfSequence,
                                    I18NMessage::SeverityError, pckNo, m_tos + 1));
}

// The packet `toPckNo` itself stays: with 3 to 7 held, erase(5) deletes 3 and 4.
void PacketFactory::erase(const int toPckNo) {
    const auto at = m_map.find(toPckNo);
    if (at == m_map.end()) return;
    m_map.erase(m_map.begin(), at);
}

bool PacketFactory::contains(const int pckNo) const {
    // Computed in 64 bits so it cannot overflow. With m_tos 10 and 4 packets the window is 7 to
    // 10; an empty map gives low = m_tos + 1, so no number matches.
    const long long low = static_cast<long long>(m_tos) - static_cast<long long>(m_map.size()) + 1;
    return low <= pckNo && pckNo <= m_tos;
}

void PacketFactory::reset() {
    m_map.clear();
    // The next number accepted is 1 again.
    m_tos = 0;
}

// The store keeps ownership; the pointer is valid until the packet leaves the map.
const Packet* PacketFactory::find(int pckNo) {
    const auto at = m_map.find(pckNo);
    return at == m_map.end() ? nullptr : at->second.get();
}

std::unique_ptr<char[]> PacketFactory::storageFor(int len, int& capacity) { return m_pool->take(len, capacity); }

// `capacity` must be the value storageFor() set, since the block returns to the pool under it.
std::unique_ptr<Packet> PacketFactory::adopt(std::unique_ptr<char[]> bytes, int capacity, int len) {
    return std::make_unique<RawPacket>(std::move(bytes), capacity, len, m_pool);
}

// The packet number is read from the received header, so the other arguments are ignored.
std::unique_ptr<Packet> RawPacketFactory::construct(const char* data, int len, int, const char*, int) {
    return std::make_unique<RawPacket>(data, len, m_pool);
}

std::unique_ptr<Packet> CompositePacketFactory::construct(const char* data, int len, int packetNo,
                                                          const char* addHdr, int addHdrLen) {
    return std::make_unique<CompositePacket>(data, len, packetNo, addHdr, addHdrLen, m_pool);
}
