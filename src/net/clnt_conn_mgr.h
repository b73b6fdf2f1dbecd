// ClntConnMgr: the process-wide client connection manager of the vault packet protocol.
//
// The RPC layer hands it each encoded record (cmsend): it wraps the record in a numbered
// packet with the pending piggy-back entries, keeps a copy in the send store and writes it
// through the installed transport, the write bounded by a socket send time-out of 120
// seconds (no signal is used). cmrecv reads the vault's packets back, acts on their entries
// and drops duplicates and entry-only packets. When a send or a receive fails, the manager
// reconnects to the same vault address, identifies the session with a reconnection packet
// and exchanges packet numbers with the vault so that what was lost in the break travels
// again; the interrupted call then returns as if nothing had happened. A malformed packet
// during that exchange starts it again, with only the attempts that are left: a vault that
// keeps sending malformed packets is given up (8156) once they are spent.
//
// Errors are VI18NConnError values of module 79 ("BRTP"): -65535 a failed or short send
// (8146, 8147), -65534 a failed or timed-out receive or a length word out of bounds (8149,
// 8150, 8158), -65532 the vault closed the connection (8151); the reconnection raises 8153
// to 8157 (net/conn_error.h gives the codes).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "diag/message.h"
#include "net/conn_mgr.h"
#include "net/transport.h"

class VProgress;  // the job's progress object, of a higher folder: opaque here

// Seams of the connection manager.
namespace qk::net {
// Status messages to a job's progress object (its I18N_SetStatusMsg). Without it a manager
// that has a progress object fails with the internal error.
using ProgressStatus = std::function<void(VProgress*, const I18NMessage::Message&)>;
void set_progress_status(ProgressStatus status);
// The run manager's status (1: the job is terminating), read before each second of a wait
// to reconnect, by the packet call after a wait without data and by a safeset session's
// reader thread before each buffer. Start-up makes it the run manager's; without a source
// the status is 0.
void set_run_status_source(std::function<int()> source);
inline constexpr int RM_STAT_TERMINATE = 1;
// The run manager's status now (0 without a source).
int run_status();
// A status message to a progress object: nothing without one, the internal error when the
// seam is not registered.
void show_progress_status(VProgress* progress, const I18NMessage::Message& message);
}  // namespace qk::net

class ClntConnMgr : public ConnMgr {
public:
    static constexpr int kRecvBufferSize = 65537;
    static constexpr int kMaxMessage = 65536;  // the largest message received

    // The process's instance, made on first use.
    static ClntConnMgr* Instance();

    ClntConnMgr();
    ~ClntConnMgr() override;

    // The vault's socket address (16 bytes), kept for reconnection; another length fails with
    // message 8152.
    static void setConnInfo(const char* addr, int len);
    void setTransport(NetTransport* transport) {
        m_pTransport = transport;
        m_bound = {};
    }
    void releaseTransport() {
        m_pTransport = nullptr;
        m_bound = {};
    }
    NetTransport* transport() const { return m_pTransport; }
    // The transport's socket descriptor, or -1.
    int getSocketDescriptor() const;
    // Resets the send store only.
    void Reset() { m_sendMap->reset(); }
    bool traceRoute(bool, bool) const;

    // The transport's send; -1 without a transport or on any failure (never throws).
    virtual int tcpSend(char* buf, int len, int);
    // The transport's receive with a 120-second wait; transport errors become
    // VI18NConnError values.
    virtual int tcpRecv(char* buf, int size, int);
    // A receive result turned into an error: -999 times out (8149), below 0 fails (8150),
    // 0 closed (8151); a positive result is returned.
    virtual int chkRecvdErr(const int rc, int);
    // Sends one packet; the data bytes sent.
    virtual int sendPck(const char* data, const int len, int redo, int index);
    // Receives and parses one packet.
    virtual void recvPck(std::unique_ptr<Packet>* pck);
    // The RPC layer's send: the data bytes sent (0 when nothing was to be sent), -1 when the
    // connection could not be restored.
    virtual int cmsend(const char* data, int len, int, const int redo, bool* expectReply, int index,
                       int replyless);
    // The RPC layer's receive: the data length of a new packet copied to `dst` (at most
    // `room` bytes), 0 for a duplicate or an entry-only packet (`*oob` = 1 for the latter), -1
    // when the connection could not be restored or the data does not fit.
    virtual int cmrecv(char* dst, int room, int, int* oob, bool, const int index);
    // The same receive without the copy: a new packet's data is lent, `*data` pointing into
    // the manager's keeping (null for no data) until its next receive.
    int cmrecvLent(const char** data, int room, int* oob, const int index);
    // Replaces the connection and identifies the session; whether the vault accepted it.
    virtual bool cmreconnect();

    // The recovery sequences and their steps: true on success, a VI18NConnError when they
    // give up (8153 to 8157).
    bool synchWithSvrOnSendFail(int* rc, const int);
    bool synchWithSvrOnRecvFail(std::unique_ptr<Packet>* pck);
    bool recvLastPckRecvdBySvr(int* last, bool afterRecvFail);
    bool resendPckSentByClnt(int from, int* len, const int sendResume);
    bool sendLastPckRecvdByClnt();
    bool rerecvPckSentBySvr(std::unique_ptr<Packet>* pck);

    VProgress* m_pProgress = nullptr;
    int m_connectionId = 0;

private:
    // Where a received packet's data goes: copied to `dst`, or lent through `lent`.
    struct Destination {
        char* dst;
        const char** lent;
    };
    // A received packet handed to the caller: entries acted on, entry-only and duplicate
    // packets give 0, a new one is stored and its data copied or lent.
    int deliver(std::unique_ptr<Packet>& pck, Destination to, int room, int* oob, int index);
    // cmrecv's receive, recovery included.
    int receivePacket(Destination to, int room, int* oob, int index);
    int reconnectAfterSendFailure(const char* data, bool* expectReply, int replyless);
    int reconnectAfterRecvFailure(Destination to, int room, int* oob, int index);
    // The reconnection loop of cmsend and cmrecv: `sequence` resynchronises and gives the
    // call's result; a packet-format error starts it again with the attempts left, other
    // failures give -1.
    int reconnect(const char* func, bool afterRecvFail, const std::function<int()>& sequence);
    // The attempts of a resynchronisation with their waits and messages, numbered on from
    // those the loop has made; `attempt` makes one attempt's exchange. True on success, 8156
    // when no attempt is left.
    bool runAttempts(const char* func, bool afterRecvFail, const std::function<bool()>& attempt);
    // Waits m_reconnectWaitMs / 1000 seconds, a second at a time; 8155 on a stop.
    void waitBeforeAttempt() const;
    void status(int id, std::vector<I18NMessage::Parameter> params = {}) const;
    // Sends a control packet without data; the send's result.
    int sendControl(int number);
    // Sends a packet's bytes through tcpSend; its result.
    int sendBytes(const Packet& pck);
    void boundSend();
    // The transport's receive of one message into the storage `place` gives, with the
    // errors of tcpRecv.
    int receive(const NetTransport::Placement& place, int size);

    // The socket whose send time-out has been set, and the time-out.
    struct BoundSocket {
        const VSocket* socket = nullptr;
        int fd = -1;
        long long ms = 0;
        bool operator==(const BoundSocket&) const = default;
    };

    NetTransport* m_pTransport = nullptr;
    std::unique_ptr<Packet> m_lent;  // lent data of a packet the store did not take
    std::vector<char> m_sendBuf;  // a packet's bytes for a transport that changes them
    BoundSocket m_bound;
    // The attempts the current reconnection loop has made, over its restarts (0 outside one).
    int m_attemptsMade = 0;

    static char connInfo[16];
};
