// Piggy-back entries and the connection state of the packet protocol. Acknowledgements ride
// in the additional header of ordinary packets: the client asks the vault to acknowledge
// when its store of sent packets fills up (type 1, its send top), the vault answers with the
// last packet it received (type 2), and the sender of a type 2 is told its answer arrived
// (type 3); each side then frees what the other has confirmed.
//
// `ConnMgr` holds the two packet stores and the piggy-back state; the client connection
// manager (net/clnt_conn_mgr.h) builds on it.
#pragma once

#include <memory>

#include "net/packet_store.h"

inline constexpr int PB_ACK_REQUEST = 1;
inline constexpr int PB_ACK = 2;
inline constexpr int PB_RELEASE = 3;

class ConnMgr;

// The entries of one header: room for two, in wire form.
class OOBHandler {
public:
    static constexpr int kEntrySize = 8;
    static constexpr int kMaxEntries = 2;

    struct OOBInfo {
        int type = 0;
        int value = 0;
    };

    explicit OOBHandler(ConnMgr* owner) : m_owner(owner) {}
    // The entries of a received additional header, acted on while they are copied: type 2
    // makes the owner wait (waitStates) and free its send store, type 3 frees its receive
    // store. A header with more entries than there is room for is refused with the packet's
    // error (PCKHDR_INITIAL_ERRVAL, message 8137) before any entry is acted on.
    OOBHandler(ConnMgr* owner, const int addHdrLen, const char* addHdr);

    // Appends one entry unless `type` is 0 or the room is full; whether it was added.
    bool setAddHdrInfo(const unsigned long type, const unsigned long value);
    // `*count` = the number of entries; copies them into `out` (room for kMaxEntries).
    void getPiggybackInfo(int* count, OOBInfo* out) const;

    const char* bytes() const { return m_entries; }
    int length() const { return m_len; }

private:
    char m_entries[kEntrySize * kMaxEntries] = {};
    int m_len = 0;
    ConnMgr* m_owner;
};

class ConnMgr {
public:
    struct ConnStat {
        int sendFailures = 0;  // successful resynchronisations after a send failure
        int recvFailures = 0;  // ... after a receive failure
    };

    ConnMgr();
    virtual ~ConnMgr();
    ConnMgr(const ConnMgr&) = delete;
    ConnMgr& operator=(const ConnMgr&) = delete;

    // Both stores empty with top 0, piggy-back entries on again.
    void resetState();
    // Prepares the entries of channel `index` for the next packet to send: answers to the
    // entries received, and an acknowledgement request when the send store is a third full.
    // `expectReply` (when given) tells whether the vault must answer.
    void createSendPBHdr(bool* expectReply, const int index);
    // Takes the entries of a received packet into the channel's slot and acts on them.
    void createRecvPBHdr(const Packet* pck, const int index);
    // Slows the sender when the vault has received only up to `pckNo`.
    void waitStates(const unsigned long pckNo) const;
    void cleanSendMap(const unsigned long pckNo);
    void cleanRecvMap();
    // The value of the first request or acknowledgement in the channel's slot; 0 without.
    int getPBHdrStat(const int index) const;

    PacketFactory& sendMap() { return *m_sendMap; }
    PacketFactory& recvMap() { return *m_recvMap; }
    OOBHandler* pbHdr(int index) { return m_pbHdr[index].get(); }

    bool m_noPiggyback = false;
    bool m_skipAckRequest = false;
    ConnStat m_connStat;
    int m_reconnectAttempts = 60;
    int m_reconnectWaitMs = 60000;

protected:
    // Where the send store is cut when the peer confirms: at most about two thirds of the
    // store go at a time; 0 when no cut point is held.
    static int cutPoint(const PacketFactory& store);

    std::unique_ptr<OOBHandler> m_pbHdr[2];
    std::unique_ptr<PacketFactory> m_sendMap;
    std::unique_ptr<PacketFactory> m_recvMap;
};
