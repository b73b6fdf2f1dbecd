// Piggy-back entries and the connection state.
#include "net/conn_mgr.h"

#include <algorithm>

#include "net/conn_error.h"
#include "net/packet_timing.h"

namespace {

// Runs the exchange of acknowledgements that lets both ends free stored packets. A received header
// enters through createRecvPBHdr, whose new OOBHandler copies the entries and calls back into its
// ConnMgr to pause the sender and trim the stores. Before the next send, createSendPBHdr replaces
// those entries with their answers in the same channel slot and may add a request of its own. A
// slot is thus input first and output afterwards.
constexpr int kMsgBadReplyHeaderLength = 8137;

}  // namespace

// ---- OOBHandler -------------------------------------------------------------------------------

OOBHandler::OOBHandler(ConnMgr* owner, const int addHdrLen, const char* addHdr) : m_owner(owner) {
    // Checked before the loop because m_entries holds just 16 bytes. Three entries make 24 bytes
    // and are refused; the message then reports the whole header, 24 + 24 = 48.
    if (addHdrLen > kEntrySize * kMaxEntries)
        throw_conn_error(gl_TraceSourceFile, "OOBHandler", __LINE__,
                         VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgBadReplyHeaderLength,
                                        I18NMessage::SeverityError, addHdrLen + PacketHdr::defaultHdrLen));
    // Only whole entries are read: a length of 12 gives one entry and the last 4 bytes are
    // ignored.
    for (int at = 0; at + kEntrySize <= addHdrLen; at += kEntrySize) {
        const std::int32_t type = qk::net::get_signed_word(addHdr + at);
        const std::int32_t value = qk::net::get_signed_word(addHdr + at + 4);
        // The bytes are kept in wire form whatever their type, so createSendPBHdr can look at them
        // later.
        std::copy(addHdr + at, addHdr + at + kEntrySize, m_entries + m_len);
        m_len += kEntrySize;
        if (type == PB_ACK) {
            m_owner->waitStates(static_cast<std::uint32_t>(value));
            m_owner->cleanSendMap(static_cast<std::uint32_t>(value));
        } else if (type == PB_RELEASE) {
            m_owner->cleanRecvMap();
        }
    }
}

// A false result leaves the entries untouched; createSendPBHdr relies on it to put off its request
// when the room is full.
bool OOBHandler::setAddHdrInfo(const unsigned long type, const unsigned long value) {
    if (type == 0 || m_len >= kEntrySize * kMaxEntries) return false;
    qk::net::put_word(m_entries + m_len, static_cast<std::uint32_t>(type));
    qk::net::put_word(m_entries + m_len + 4, static_cast<std::uint32_t>(value));
    m_len += kEntrySize;
    return true;
}

void OOBHandler::getPiggybackInfo(int* count, OOBInfo* out) const {
    *count = m_len / kEntrySize;
    for (int i = 0; i < *count; ++i) {
        out[i].type = qk::net::get_signed_word(m_entries + i * kEntrySize);
        out[i].value = qk::net::get_signed_word(m_entries + i * kEntrySize + 4);
    }
}

// ---- ConnMgr ------------------------------------------------------------------------------------

ConnMgr::ConnMgr()
    : m_sendMap(std::make_unique<CompositePacketFactory>()), m_recvMap(std::make_unique<RawPacketFactory>()) {}

ConnMgr::~ConnMgr() = default;

// The channel slots and m_skipAckRequest are not touched here.
void ConnMgr::resetState() {
    m_sendMap->reset();
    m_recvMap->reset();
    m_noPiggyback = false;
}

void ConnMgr::createSendPBHdr(bool* expectReply, const int index) {
    // This return comes before the flag is written, so with entries off *expectReply keeps the
    // caller's value.
    if (m_noPiggyback) return;
    if (expectReply != nullptr) *expectReply = false;
    std::unique_ptr<OOBHandler>& slot = m_pbHdr[index];
    if (slot) {
        int count = 0;
        OOBHandler::OOBInfo received[OOBHandler::kMaxEntries];
        slot->getPiggybackInfo(&count, received);
        // Replacing the handler destroys the received entries, which is why they were copied out
        // first. The new one starts empty and takes only answers.
        slot = std::make_unique<OOBHandler>(this);
        for (int i = 0; i < count; ++i) {
            // An answer is the next type in the cycle: 1 gives 2, 2 gives 3, and 3 gives 0, which
            // ends the exchange.
            const int answer = (received[i].type + 1) & 3;
            // Only requests and acknowledgements are answered; other types were only kept.
            if (answer == PB_ACK) {
                // The answer carries our own receive top, not the number in the request: a request
                // with 40 is answered with 12 when 12 is the last packet stored.
                slot->setAddHdrInfo(PB_ACK, static_cast<std::uint32_t>(m_recvMap->tos()));
                if (expectReply != nullptr) *expectReply = true;
            } else if (answer == PB_RELEASE) {
                slot->setAddHdrInfo(PB_RELEASE, 0);
            }
        }
        if (slot->length() == 0) slot.reset();
    }
    const auto window = static_cast<unsigned>(PacketFactory::PacketMap::m_maxSize);
    // With a window of 225 the threshold is 75 packets: 74 send no request, 75 do.
    if (m_sendMap->mapSize() < window / 3) return;
    // The flag works once: it suppresses one request that is due and is cleared, so the next
    // packet asks again. Answers already in the slot still go out.
    if (m_skipAckRequest) {
        m_skipAckRequest = false;
        return;
    }
    if (!slot) slot = std::make_unique<OOBHandler>(this);
    int count = 0;
    OOBHandler::OOBInfo held[OOBHandler::kMaxEntries];
    slot->getPiggybackInfo(&count, held);
    const bool requested = std::any_of(held, held + count, [](const auto& e) { return e.type == PB_ACK_REQUEST; });
    // With both places taken by answers the request waits for the next packet, which still
    // finds the store a third full.
    if (!requested && !slot->setAddHdrInfo(PB_ACK_REQUEST, static_cast<std::uint32_t>(m_sendMap->tos()))) return;
    if (expectReply != nullptr) *expectReply = true;
}

void ConnMgr::createRecvPBHdr(const Packet* pck, const int index) {
    if (m_noPiggyback || pck->pckHdrLen() <= PacketHdr::defaultHdrLen) return;
    // The old handler goes first because the constructor can throw; the slot is then empty and
    // stale entries are not answered a second time.
    m_pbHdr[index].reset();
    m_pbHdr[index] = std::make_unique<OOBHandler>(this, pck->addHdrLen(), pck->addHdr());
}

void ConnMgr::waitStates(const unsigned long pckNo) const {
    const int number = static_cast<int>(pckNo);
    if (m_sendMap->contains(number)) {
        // Each packet of lag counts 20 ms, and the division drops part seconds: 49 behind is 980
        // ms and no pause, 50 behind is one second. The wide type keeps the product from
        // overflowing.
        const long long lagMs = (static_cast<long long>(m_sendMap->tos()) - number) * 20;
        if (lagMs > 0) qk::net::packet_sleep(static_cast<int>(lagMs / 1000));
    } else {
        // A number not in the store gives no usable lag, so the pause follows the window: 225 * 10
        // / 1000 is 2 seconds.
        qk::net::packet_sleep(PacketFactory::PacketMap::m_maxSize * 10 / 1000);
    }
}

int ConnMgr::cutPoint(const PacketFactory& store) {
    const int third = PacketFactory::PacketMap::m_maxSize / 3;
    // This is one below the oldest packet held. With top 200, 200 packets and a window of 225 it
    // is 0, so a is 75 and b is 149, and b is chosen. With top 100 and 100 packets b is not held
    // and a is used; with 50 neither is, giving 0.
    const int first = store.tos() - static_cast<int>(store.mapSize());
    const int a = first + third;
    const int b = a + third - 1;
    if (store.contains(b)) return b;
    if (store.contains(a)) return a;
    return 0;
}

void ConnMgr::cleanSendMap(const unsigned long pckNo) {
    const auto c = static_cast<std::uint32_t>(cutPoint(*m_sendMap));
    // The smallest bound wins, so nothing beyond what the peer confirmed is freed. For a confirmed
    // 100, top 200 and cut 149 the bound is 100, and packet 100 itself stays. A missing cut point
    // makes the bound 0.
    const auto to = std::min({static_cast<std::uint32_t>(pckNo), static_cast<std::uint32_t>(m_sendMap->tos()), c});
    m_sendMap->erase(static_cast<int>(to));
}

void ConnMgr::cleanRecvMap() {
    // A release carries no usable number, so only the top and the cut point limit the erase: with
    // 150 packets from 1 the bound is 149, and 149 and 150 stay.
    m_recvMap->erase(std::min(m_recvMap->tos(), cutPoint(*m_recvMap)));
}

// A release entry is passed over, so a slot holding only that gives 0, just as an empty slot does.
int ConnMgr::getPBHdrStat(const int index) const {
    const OOBHandler* slot = m_pbHdr[index].get();
    if (slot == nullptr) return 0;
    int count = 0;
    OOBHandler::OOBInfo held[OOBHandler::kMaxEntries];
    slot->getPiggybackInfo(&count, held);
    for (int i = 0; i < count; ++i)
        if (held[i].type == PB_ACK_REQUEST || held[i].type == PB_ACK) return held[i].value;
    return 0;
}
