// The client connection manager: sending and receiving packets, and the recovery sequence
// after a broken connection.
#include "net/clnt_conn_mgr.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "core/internal_error.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "net/conn_error.h"
#include "net/packet_timing.h"
#include "net/rpc_client.h"
#include "net/socket_layer.h"

namespace {

using I18NMessage::Parameter;
using I18NMessage::SeverityError;
using I18NMessage::SeverityInfo;
using I18NMessage::SeverityWarning;
using Kind = csl::TraceRecordKind;

// kMsgReconnectAttempt serves twice: runAttempts logs it for both kinds of failure, and after a
// failed send also shows it to the progress object. After a failed receive the progress object
// gets kMsgStatusAttempt instead, without the wait time.
constexpr int kMsgSendUnexpected = 4812;
constexpr int kMsgRecvUnexpected = 4813;
constexpr int kMsgSendFailReconnecting = 4814;
constexpr int kMsgReconnectAttempt = 4815;
constexpr int kMsgReconnected = 4816;
constexpr int kMsgRecvFailReconnecting = 4817;
constexpr int kMsgReconnectionClosed = 4818;
constexpr int kMsgStatusConnected = 5148;
constexpr int kMsgStatusReconnecting = 5809;
constexpr int kMsgStatusAttempt = 5919;
constexpr int kMsgSendFailed = 8146;
constexpr int kMsgSendShort = 8147;
constexpr int kMsgRecvTimedOut = 8149;
constexpr int kMsgRecvFailed = 8150;
constexpr int kMsgPeerClosed = 8151;
constexpr int kMsgBadConnInfo = 8152;
constexpr int kMsgNothingReceived = 8153;
constexpr int kMsgOutsideStore = 8154;
constexpr int kMsgStopped = 8155;
constexpr int kMsgAttemptsRunOut = 8156;
constexpr int kMsgResendRefused = 8157;
constexpr int kMsgLengthOutOfBounds = 8158;

// The name is looked up once and kept for the process, so the returned reference stays valid.
const std::string& brtp() {
    static const std::string name = msg_mod2str(kPacketModule);
    return name;
}

template <class Write>
void trace(const char* func, unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tNET, Kind::Detail, gl_TraceSourceFile, func, line,
                             std::forward<Write>(write));
}

void trace_enter(const char* func, unsigned line) {
    csl::TraceCategoryRecord(motrace::tNET, Kind::Enter, gl_TraceSourceFile, func, line, [](std::ostream&) {});
}

template <class Write>
void trace_packet(const char* func, unsigned line, Write&& write) {
    // Tested before the record is made, so the packet texts, with their loops over header words,
    // cost nothing while packet tracing is off.
    if (!motrace::tPACKET) return;
    csl::MoTrace record(1);
    write(record.Message(gl_TraceSourceFile, func, line));
}

// Being noreturn lets a function such as runAttempts end in a call of raise without a return
// value; throw_conn_error must therefore always throw.
[[noreturn]] void raise(const char* func, unsigned line, const VI18NConnError& error) {
    throw_conn_error(gl_TraceSourceFile, func, line, error);
}

// The seam objects live inside functions so that they are built on first use; a registration made
// during static initialisation of another source file still finds them constructed.
qk::net::ProgressStatus& progress_status() {
    static qk::net::ProgressStatus status;
    return status;
}

std::function<int()>& run_status_source() {
    static std::function<int()> source;
    return source;
}

}  // namespace

namespace qk::net {
void set_progress_status(ProgressStatus status) { progress_status() = std::move(status); }
void set_run_status_source(std::function<int()> source) { run_status_source() = std::move(source); }
int run_status() { return run_status_source() ? run_status_source()() : 0; }
void show_progress_status(VProgress* progress, const I18NMessage::Message& message) {
    // The null test comes before the seam test: a manager without a progress object works even
    // when no progress status has been registered.
    if (progress == nullptr) return;
    if (!progress_status()) throw_seam_not_registered("progress status of the packet connection manager");
    progress_status()(progress, message);
}
}  // namespace qk::net

char ClntConnMgr::connInfo[16] = {};

ClntConnMgr* ClntConnMgr::Instance() {
    // The language makes this initialisation once even when several threads arrive together. The
    // constructor is public, so other managers can exist beside this one; they all share the
    // static connInfo.
    static const std::unique_ptr<ClntConnMgr> instance = std::make_unique<ClntConnMgr>();
    return instance.get();
}

ClntConnMgr::ClntConnMgr() = default;

ClntConnMgr::~ClntConnMgr() = default;

void ClntConnMgr::setConnInfo(const char* addr, int len) {
    if (len != static_cast<int>(sizeof connInfo))
        throw csl::MoTrace::TraceObject(gl_TraceSourceFile, "setConnInfo", __LINE__,
                                        VI18NError(kPacketModule, kMsgBadConnInfo, SeverityError));
    // The length check above guarantees that exactly 16 bytes are read from `addr`. The copy is
    // what cmreconnect connects to, so it must be set before a recovery can work.
    std::memcpy(connInfo, addr, sizeof connInfo);
}

// The descriptor is read through the socket object on each call, never cached here, because
// cmreconnect writes a new one into that same object.
int ClntConnMgr::getSocketDescriptor() const {
    if (m_pTransport == nullptr || m_pTransport->getSocket() == nullptr) return -1;
    return *m_pTransport->getSocket()->getSocket();
}

bool ClntConnMgr::traceRoute(bool, bool) const {
    trace_enter("traceRoute", __LINE__);
    return true;
}

// The parameters are taken by value: AddParameter gets the address of each, and the copies live
// until the message has been shown.
void ClntConnMgr::status(int id, std::vector<Parameter> params) const {
    if (m_pProgress == nullptr) return;
    I18NMessage::Message message(id, SeverityInfo);
    for (Parameter& p : params) message.AddParameter(&p);
    qk::net::show_progress_status(m_pProgress, message);
}

// ---- sending and receiving ------------------------------------------------------------------------

int ClntConnMgr::tcpSend(char* buf, int len, int) {
    trace_enter("tcpSend", __LINE__);
    if (m_pTransport == nullptr) return -1;
    // The transport throws TransportError as a pointer, so the handler owns the object and must
    // delete it. Whatever is thrown ends as -1, which sendPck turns into a connection error and
    // the recovery steps treat as a failed attempt.
    try {
        return m_pTransport->tcpSend(buf, static_cast<unsigned>(len));
    } catch (TransportError* error) {
        delete error;
    } catch (...) {
    }
    return -1;
}

int ClntConnMgr::tcpRecv(char* buf, int size, int) {
    trace_enter("tcpRecv", __LINE__);
    // A null buffer is passed on as an empty placement, which receive refuses with a connection
    // error. Otherwise the whole message goes to `buf` whatever its length, so `buf` must have
    // room for `size` bytes.
    if (buf == nullptr) return receive(nullptr, size);
    return receive([buf](unsigned) { return buf; }, size);
}

int ClntConnMgr::receive(const NetTransport::Placement& place, int size) {
    if (m_pTransport == nullptr || !place || size == 0)
        raise("tcpRecv", __LINE__,
              VI18NConnError(kConnReceiveFailed, kPacketModule, kMsgRecvFailed, SeverityError,
                             Parameter("no transport")));
    // The code and count are copied out so that the error object can be deleted before one of the
    // raises below leaves the function.
    int code = 0;
    int count = 0;
    try {
        return m_pTransport->tcpRecvPlaced(place, static_cast<unsigned>(size), qk::net::kPacketReceiveLimitSeconds);
    } catch (TransportError* error) {
        code = error->code;
        count = error->count;
        delete error;
    }
    // Code 104 is a length out of bounds; 103 and 106 are passed on as result 0, which chkRecvdErr
    // reports as closed by the peer. For other codes a negative count goes through unchanged, so
    // kSocketTimedOut keeps its own message, while a count of 0 becomes -1 and is reported as a
    // failed receive, not as a close.
    if (code == 104)
        raise("tcpRecv", __LINE__, VI18NConnError(kConnReceiveFailed, kPacketModule, kMsgLengthOutOfBounds, SeverityError));
    if (code == 103 || code == 106) return chkRecvdErr(0, 0);
    // A negative socket result; a count that is not one still counts as a failure.
    return chkRecvdErr(count < 0 ? count : -1, 0);
}

int ClntConnMgr::chkRecvdErr(const int rc, int) {
    // The time-out value is itself negative, so it has to be tested before the general `rc < 0`;
    // the other way round a time-out would be reported as a plain failure.
    if (rc == kSocketTimedOut)
        raise("chkRecvdErr", __LINE__, VI18NConnError(kConnReceiveFailed, kPacketModule, kMsgRecvTimedOut, SeverityError));
    if (rc < 0)
        raise("chkRecvdErr", __LINE__,
              VI18NConnError(kConnReceiveFailed, kPacketModule, kMsgRecvFailed, SeverityError, I18N_clntxxx_error()));
    if (rc == 0)
        raise("chkRecvdErr", __LINE__, VI18NConnError(kConnClosedByPeer, kPacketModule, kMsgPeerClosed, SeverityError));
    return rc;
}

void ClntConnMgr::boundSend() {
    // A send that cannot finish in time fails (EAGAIN) instead of blocking for good: the
    // socket's own time-out bounds it, so no process-wide signal is needed. It is set once
    // for each socket (and again when the length of the layer's second changes).
    const int fd = getSocketDescriptor();
    // Without a usable descriptor nothing is set and the send that follows reports the failure.
    if (fd <= 0) return;
    const auto ms = qk::net::packet_seconds(qk::net::kPacketSendLimitSeconds).count();
    const BoundSocket now{m_pTransport->getSocket(), fd, static_cast<long long>(ms)};
    // Socket object, descriptor and limit must all match. The descriptor alone would not do, since
    // the system can give a new socket the number of a closed one; that is also why m_bound is
    // cleared whenever the connection is replaced.
    if (now == m_bound) return;
    timeval limit{};
    // Milliseconds are split for timeval: 120000 gives 120 s and 0 µs, 1500 gives 1 s and 500000
    // µs.
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    limit.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    // m_bound is updated only when the call succeeds, so a failed setting is tried again before
    // the next packet.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0) m_bound = now;
}

int ClntConnMgr::sendBytes(const Packet& pck) {
    // Straight from the packet's own bytes unless the transport changes what it is given
    // (encipherment), which must not reach a packet kept for sending again.
    char* wire = const_cast<char*>(pck.bytes());
    // The const_cast above holds only for a transport that leaves the bytes alone. For one that
    // changes them the copy in m_sendBuf is handed over, so a later resend starts from the
    // unchanged data.
    if (m_pTransport != nullptr && m_pTransport->changesSentBytes()) {
        m_sendBuf.assign(pck.bytes(), pck.bytes() + pck.length());
        wire = m_sendBuf.data();
    }
    return tcpSend(wire, pck.length(), 0);
}

int ClntConnMgr::sendPck(const char* data, const int len, int redo, int index) {
    trace_enter("sendPck", __LINE__);
    // A new packet takes the number after the send store's top, a repeated one the top itself:
    // with the top at 7, a new packet is 8 and a redo is 7.
    const int number = redo ? m_sendMap->tos() : m_sendMap->tos() + 1;
    const OOBHandler* entries = m_pbHdr[index].get();
    std::unique_ptr<Packet> pck = m_sendMap->construct(data, len, number, entries ? entries->bytes() : nullptr,
                                                       entries ? entries->length() : 0);
    // The pending entries travel with this one packet. They are dropped before the send is tried,
    // so a failure does not bring them back, and resendPckSentByClnt rebuilds packets without
    // entries.
    m_pbHdr[index].reset();
    const int hdrLen = pck->pckHdrLen();
    const int total = pck->length();
    trace_packet("sendPck", __LINE__, [&](std::ostream& os) {
        os << "pckNo [" << number << "] pckLen [" << pck->pckLen() << "] hdrLen [" << hdrLen << "] socket [-1] redo ["
           << redo << "]";
        // Prints each whole four-byte word beyond the default header: 8 extra bytes give AHVal0
        // and AHVal1, and a remainder shorter than four bytes is left out.
        if (hdrLen > PacketHdr::defaultHdrLen) {
            for (int at = PacketHdr::defaultHdrLen; at + 4 <= hdrLen; at += 4)
                os << " AHVal" << (at - PacketHdr::defaultHdrLen) / 4 << " = "
                   << qk::net::get_word(pck->bytes() + at) << "|";
            os << " send map TOS = " << m_sendMap->tos() << "| send map size = " << m_sendMap->mapSize();
        }
    });
    // The packet goes out as built, with its entries; the send store then takes it, whatever
    // the send gave: storing the number that follows the store's top (or, sent again, its
    // top) cannot fail.
    boundSend();
    const int rc = sendBytes(*pck);
    // Must come before the result is tested, because the raises below start the recovery and that
    // looks the packet up here. If packet 8 fails and the vault reports 7 as its last,
    // resendPckSentByClnt finds 8 in the store and sends it again.
    m_sendMap->store(pck, number);  // a packet sent again under the last number stays ours
    if (rc < 0)
        raise("sendPck", __LINE__,
              VI18NConnError(kConnSendFailed, kPacketModule, kMsgSendFailed, SeverityError, I18N_clntxxx_error()));
    // A short write leaves the vault with part of a packet, so it is treated like a failed send
    // and leads to a reconnection.
    if (rc != total)
        raise("sendPck", __LINE__,
              VI18NConnError(kConnSendFailed, kPacketModule, kMsgSendShort, SeverityError, I18N_clntxxx_error()));
    // Here `rc` equals the whole packet length, so taking off the header leaves the data bytes:
    // 120 sent with a 20-byte header gives 100. A packet with entries alone gives 0.
    return rc - hdrLen;
}

void ClntConnMgr::recvPck(std::unique_ptr<Packet>* pck) {
    trace_enter("recvPck", __LINE__);
    // Received straight into storage of the receive store, which the packet then keeps.
    std::unique_ptr<char[]> block;
    int capacity = 0;
    // The transport calls the placement with the message length; the lambda then fills `block` and
    // `capacity`, which adopt needs afterwards. If the receive throws, `block` frees its storage
    // and `*pck` is left as it was.
    const int n = receive(
        [&](unsigned length) {
            block = m_recvMap->storageFor(static_cast<int>(length), capacity);
            return block.get();
        },
        kMaxMessage);
    *pck = m_recvMap->adopt(std::move(block), capacity, n);
    const Packet& p = **pck;
    trace_packet("recvPck", __LINE__, [&](std::ostream& os) {
        os << "pckNo [" << p.pckNo() << "] pckLen [" << p.pckLen() << "] hdrLen [" << p.pckHdrLen() << "] socket ["
           << getSocketDescriptor() << "]";
        if (p.pckHdrLen() > PacketHdr::defaultHdrLen)
            os << " recv map TOS = " << m_recvMap->tos() << "| recv map size = " << m_recvMap->mapSize();
    });
}

int ClntConnMgr::deliver(std::unique_ptr<Packet>& pck, Destination to, int room, int* oob, int index) {
    // The entries are acted on first, so those of a duplicate or of a packet without data are
    // handled too.
    createRecvPBHdr(pck.get(), index);
    // Header length equal to packet length means no data. Such a packet is not stored and does not
    // move the receive store's top.
    if (pck->pckLen() == pck->pckHdrLen()) {
        if (oob != nullptr) *oob = 1;
        return 0;
    }
    const int number = pck->pckNo();
    // A duplicate returns 0 like a packet without data but leaves `*oob` alone, which is how a
    // caller can tell the two apart.
    if (m_recvMap->contains(number)) {
        trace_packet("cmrecv", __LINE__, [&](std::ostream& os) {
            os << "Duplicate Packet recvd and dropped: pckNo [" << number << "] pckLen [" << pck->pckLen()
               << "] hdrLen [" << pck->pckHdrLen() << "]";
        });
        return 0;
    }
    // The plain pointer stays good whichever way the store decides, since the packet is then owned
    // either by the store or by `owner`.
    const Packet* kept = pck.get();
    std::unique_ptr<Packet> owner = std::move(pck);
    m_recvMap->store(owner, number);  // the store owns it now, or it stays in `owner`
    const int n = kept->dataLength();
    if (n > room) {
        // The packet is kept, so the numbering goes on; the caller's buffer is too small.
        I18NMessage::Message::LogMsg(kMsgRecvUnexpected, brtp(), SeverityWarning);
        return -1;
    }
    // When the store took the packet, `owner` is empty and the lent pointer leads into the store's
    // packet; otherwise m_lent keeps the packet alive after this function returns.
    if (to.lent != nullptr) {
        // A packet the store did not take is held here until the next receive.
        m_lent = std::move(owner);
        *to.lent = kept->data();
        return n;
    }
    // The copy must be made before returning: a packet the store did not take is destroyed with
    // `owner`.
    std::memcpy(to.dst, kept->data(), static_cast<std::size_t>(n));
    return n;
}

int ClntConnMgr::cmsend(const char* data, int len, int, const int redo, bool* expectReply, int index, int replyless) {
    trace_enter("cmsend", __LINE__);
    try {
        // Has to run before the test below, which looks at the entries pending for this index:
        // with no data and no entries there is no packet to send and no number is used.
        createSendPBHdr(expectReply, index);
        if (len == 0 && !m_pbHdr[index]) return 0;
        return sendPck(data, len, redo, index);
    } catch (VI18NError& error) {
        // A VI18NError, which includes the connection errors of sendPck, leads to the recovery
        // after the handlers. Other exceptions are logged and give -1 without a reconnection.
        trace("cmsend", __LINE__, [&](std::ostream& os) { os << "send failed: " << error.what(); });
    } catch (...) {
        I18NMessage::Message::LogMsg(kMsgSendUnexpected, brtp(), SeverityWarning);
        return -1;
    }
    // The result is that of the recovery: the data length of the last packet sent again, or 0 when
    // the vault already had them all.
    return reconnectAfterSendFailure(data, expectReply, replyless);
}

int ClntConnMgr::cmrecv(char* dst, int room, int, int* oob, bool, const int index) {
    trace_enter("cmrecv", __LINE__);
    return receivePacket({dst, nullptr}, room, oob, index);
}

int ClntConnMgr::cmrecvLent(const char** data, int room, int* oob, const int index) {
    trace_enter("cmrecv", __LINE__);
    *data = nullptr;
    return receivePacket({nullptr, data}, room, oob, index);
}

int ClntConnMgr::receivePacket(Destination to, int room, int* oob, int index) {
    // Ends the previous loan: a pointer from cmrecvLent that led into m_lent is invalid from here
    // on, even if this receive fails.
    m_lent.reset();
    try {
        std::unique_ptr<Packet> pck;
        recvPck(&pck);
        // Delivery is inside the try as well, so a VI18NError raised while the entries are acted
        // on also starts the recovery.
        return deliver(pck, to, room, oob, index);
    } catch (VI18NError& error) {
        trace("cmrecv", __LINE__, [&](std::ostream& os) { os << "reconnection error: " << error.what(); });
    } catch (...) {
        I18NMessage::Message::LogMsg(kMsgRecvUnexpected, brtp(), SeverityWarning);
        return -1;
    }
    return reconnectAfterRecvFailure(to, room, oob, index);
}

// ---- recovery -------------------------------------------------------------------------------------------

int ClntConnMgr::reconnect(const char* func, bool afterRecvFail, const std::function<int()>& sequence) {
    // The restarts after packet-format errors share the attempts the manager allows: a vault
    // that keeps sending malformed packets is given up once they are spent (8156).
    m_attemptsMade = 0;
    // Zeroes the count on whichever exit the loop takes, by return or by exception, so that the
    // next failure starts with all its attempts.
    struct EndOfLoop {
        int& attempts;
        ~EndOfLoop() { attempts = 0; }
    } endOfLoop{m_attemptsMade};
    for (;;) {
        trace(func, __LINE__, [](std::ostream& os) { os << "STARTING RECONNECTION SEQUENCE"; });
        // Without at least one packet received there is no exchange to take up again, so the call
        // fails at once instead of spending attempts.
        if (m_recvMap->tos() < 1) {
            if (afterRecvFail)
                VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgNothingReceived, SeverityError).LogShow();
            else
                VI18NError(kPacketModule, kMsgNothingReceived, SeverityError).LogShow();
            return -1;
        }
        // Set again on each restart. Here only a sequence that succeeds clears it; after a failure
        // it stays set.
        m_noPiggyback = true;
        try {
            return sequence();
        } catch (VI18NConnError& error) {
            // A close by the peer is not logged here because cmreconnect has already done so
            // before passing it on.
            if (error.getVal() != kConnClosedByPeer) error.LogShow();
            // The only way round the loop. m_attemptsMade keeps its value over the restart, which
            // is what makes the loop end: runAttempts raises kConnGivenUp when no attempt is left,
            // and that returns -1 below.
            if (error.getVal() == PCKHDR_INITIAL_ERRVAL) continue;  // a packet-format error
            return -1;
        } catch (VI18NError& error) {
            // The receive only traces what is not a connection error; the send logs it.
            if (afterRecvFail) {
                trace(func, __LINE__, [](std::ostream& os) { os << "unhandled exception caught on reconnect!!"; });
            } else {
                error.LogShow();
            }
            return -1;
        } catch (...) {
            trace(func, __LINE__, [](std::ostream& os) { os << "unhandled exception caught on reconnect!!"; });
            return -1;
        }
    }
}

int ClntConnMgr::reconnectAfterSendFailure(const char* data, bool* expectReply, int replyless) {
    return reconnect("cmsend", false, [&] {
        int rc = 0;
        synchWithSvrOnSendFail(&rc, 0);
        m_noPiggyback = false;
        // The reply expected is settled again after the recovery: `replyless` 0 sets true, another
        // value false. Without data the caller's flag is left as it is.
        if (data != nullptr && expectReply != nullptr) *expectReply = replyless == 0;
        m_skipAckRequest = true;
        return rc;
    });
}

int ClntConnMgr::reconnectAfterRecvFailure(Destination to, int room, int* oob, int index) {
    return reconnect("cmrecv", true, [&] {
        std::unique_ptr<Packet> pck;
        synchWithSvrOnRecvFail(&pck);
        m_noPiggyback = false;
        m_skipAckRequest = true;
        // No packet means that the connection was restored but the vault sent nothing within the
        // wait. The caller gets 0, with `*oob` untouched.
        if (!pck) return 0;
        return deliver(pck, to, room, oob, index);
    });
}

void ClntConnMgr::waitBeforeAttempt() const {
    // The division drops the remainder: 2500 ms waits two seconds, and less than 1000 ms neither
    // waits nor reads the run status.
    for (int s = 0; s < m_reconnectWaitMs / 1000; ++s) {
        // Read before each second, so a stop takes effect within about one second of the wait. The
        // error leaves the attempts altogether and makes the interrupted call return -1.
        if (qk::net::run_status() == qk::net::RM_STAT_TERMINATE)
            raise("waitBeforeAttempt", __LINE__, VI18NConnError(kConnGivenUp, kPacketModule, kMsgStopped, SeverityError));
        qk::net::packet_sleep(1);
    }
}

bool ClntConnMgr::runAttempts(const char* func, bool afterRecvFail, const std::function<bool()>& attempt) {
    status(kMsgStatusReconnecting);
    if (afterRecvFail)
        I18NMessage::Message::LogMsg(kMsgRecvFailReconnecting, brtp(), SeverityInfo);
    else
        I18NMessage::Message::LogMsg(kMsgSendFailReconnecting, msg_mod2str(kBackupModule), SeverityInfo);
    const int waitSeconds = m_reconnectWaitMs / 1000;
    // Goes on from the attempts already made: with 5 allowed and a malformed packet in attempt 2,
    // the restart begins at 3. If it came in attempt 5 the loop body is skipped and the raise at
    // the end follows.
    for (int k = m_attemptsMade + 1; k <= m_reconnectAttempts; ++k) {
        // Recorded before the attempt is made, so one that ends in an exception counts too.
        m_attemptsMade = k;
        waitBeforeAttempt();
        I18NMessage::Message::LogMsg(kMsgReconnectAttempt, brtp(), SeverityInfo, k, m_reconnectAttempts, waitSeconds);
        if (afterRecvFail)
            status(kMsgStatusAttempt, {k, m_reconnectAttempts});
        else
            status(kMsgReconnectAttempt, {k, m_reconnectAttempts, waitSeconds});
        // False means this attempt failed and the next may follow; an exception from `attempt`
        // passes through and ends the series.
        if (!attempt()) continue;
        ++(afterRecvFail ? m_connStat.recvFailures : m_connStat.sendFailures);
        I18NMessage::Message::LogMsg(kMsgReconnected, brtp(), SeverityInfo);
        status(kMsgStatusConnected);
        return true;
    }
    traceRoute(true, true);
    raise(func, __LINE__, VI18NConnError(kConnGivenUp, kPacketModule, kMsgAttemptsRunOut, SeverityError));
}

bool ClntConnMgr::synchWithSvrOnSendFail(int* rc, const int) {
    trace_enter("synchWithSvrOnSendFail", __LINE__);
    return runAttempts("synchWithSvrOnSendFail", false, [&] {
        int last = 0;
        // The steps depend on each other and stop at the first that fails. `last` is the number
        // the vault reports as received, so `last + 1` is the first packet it lacks.
        return cmreconnect() && recvLastPckRecvdBySvr(&last, false) && resendPckSentByClnt(last + 1, rc, 1);
    });
}

bool ClntConnMgr::synchWithSvrOnRecvFail(std::unique_ptr<Packet>* pck) {
    trace_enter("synchWithSvrOnRecvFail", __LINE__);
    return runAttempts("synchWithSvrOnRecvFail", true, [&] {
        int last = 0;
        int len = 0;
        if (!cmreconnect() || !recvLastPckRecvdBySvr(&last, true) || !resendPckSentByClnt(last + 1, &len, 1))
            return false;
        // A length of 0 is what the resend leaves when the vault lacked nothing. The last packet
        // received is then sent back before waiting for the vault; after a resend with data this
        // step is left out.
        if (len == 0 && !sendLastPckRecvdByClnt()) return false;
        pck->reset();
        return rerecvPckSentBySvr(pck);
    });
}

bool ClntConnMgr::cmreconnect() {
    trace_enter("cmreconnect", __LINE__);
    // reconnect makes the same test before its attempts; this one holds for a direct call.
    if (m_recvMap->tos() < 1)
        raise("cmreconnect", __LINE__,
              VI18NConnError(PCKHDR_INITIAL_ERRVAL, kPacketModule, kMsgNothingReceived, SeverityError));
    VSocket* socket = m_pTransport != nullptr ? m_pTransport->getSocket() : nullptr;
    if (socket == nullptr) return false;
    socket->close();
    m_bound = {};  // the new socket has no send time-out yet, whatever its number
    const int fd = clntxxx_socket("tcp");
    // From here on the old connection is gone, so each false leaves it to the next attempt to set
    // up another.
    if (fd < 0) return false;
    *socket->getSocket() = fd;
    // The two calls report failure in opposite ways: 0 from the buffer setting, anything but 0
    // from the connect. The descriptor is already in the socket object, so after a failure the
    // close at the next attempt reaches it.
    if (clntxxx_setbufsiz(fd, static_cast<int>(RPC_MAX_MESSAGE), static_cast<int>(RPC_MAX_MESSAGE)) == 0 ||
        clntxxx_connect(fd, connInfo, static_cast<int>(sizeof connInfo)) != 0)
        return false;
    char body[4];
    qk::net::put_word(body, m_connectionId);
    // Written on the socket itself: the reconnection packet is never enciphered.
    CompositePacket hello(body, 4, PCKNO_EXCEPTION, nullptr, 0);
    // A negative result and a short write both fall below the packet length and fail the attempt.
    if (socket->send(reinterpret_cast<signed char*>(const_cast<char*>(hello.bytes())),
                     static_cast<unsigned>(hello.length())) < hello.length())
        return false;
    try {
        std::unique_ptr<Packet> reply;
        recvPck(&reply);
        // Four data bytes are the sign of acceptance; their content is not looked at. The reply is
        // not put in the receive store, so the numbering of the vault's packets is unaffected.
        if (reply->dataLength() == 4) return true;
        trace("cmreconnect", __LINE__, [](std::ostream& os) { os << "*** error in received packet"; });
        return false;
    } catch (VI18NConnError& error) {
        error.LogShow();
        // Only a close by the vault ends the recovery. Other connection errors, a malformed reply
        // among them, just fail this attempt.
        if (error.getVal() == kConnClosedByPeer) {
            I18NMessage::Message::LogMsg(kMsgReconnectionClosed, msg_mod2str(kBackupModule), SeverityInfo);
            throw;
        }
        return false;
    }
}

// The packet number alone carries the meaning. The packet is not put in the send store, so it
// neither uses up a number nor is sent again.
int ClntConnMgr::sendControl(int number) {
    return sendBytes(CompositePacket(nullptr, 0, number, nullptr, 0));
}

bool ClntConnMgr::recvLastPckRecvdBySvr(int* last, bool afterRecvFail) {
    trace_enter("recvLastPckRecvdBySvr", __LINE__);
    // The control number tells the vault which side of the exchange broke; its answer is read for
    // its packet number only.
    if (sendControl(afterRecvFail ? PCKNO_RECV_SYNCH : PCKNO_SEND_SYNCH) < 0) return false;
    std::vector<char> buf(kRecvBufferSize, 0);
    int n = 0;
    try {
        n = tcpRecv(buf.data(), kMaxMessage, 0);
    } catch (VI18NError&) {
        trace("recvLastPckRecvdBySvr", __LINE__,
              [](std::ostream& os) { os << "call to chkRecvdErr() failed, returning false"; });
        return false;
    }
    // PCKNO_EXCEPTION in the answer is taken as 0, nothing received, so the caller resends from
    // packet 1.
    int number = 0;
    try {
        number = RawPacket(buf.data(), n).pckNo();
    } catch (VI18NConnError&) {
        throw;
    } catch (VI18NError& error) {
        // Turned into a connection error so that reconnect treats it in its first handler, the one
        // that can restart the sequence.
        throw VI18NConnError(error);
    }
    *last = number == PCKNO_EXCEPTION ? 0 : number;
    return true;
}

bool ClntConnMgr::resendPckSentByClnt(int from, int* len, const int sendResume) {
    trace_enter("resendPckSentByClnt", __LINE__);
    const int top = m_sendMap->tos();
    const int size = static_cast<int>(m_sendMap->mapSize());
    // The vault already has the top packet, so nothing is sent again. With `sendResume` the
    // control packet goes out instead and the length is set to 0, which synchWithSvrOnRecvFail
    // relies on.
    if (from == top + 1) {
        const Packet* last = m_sendMap->find(top);
        *len = last != nullptr ? last->dataLength() : 0;  // nothing sent yet: nothing to report
        if (sendResume) {
            sendControl(PCKNO_EXCEPTION);
            *len = 0;
        }
        return true;
    }
    // The store holds the numbers from `top - size + 1` to `top`. With top 10 and size 4 these are
    // 7 to 10: `from` 8 resends 8, 9 and 10, 11 was handled above, and 6 or 12 cannot be served
    // and ends the recovery.
    if (from < top - size + 1 || from > top)
        raise("resendPckSentByClnt", __LINE__,
              VI18NConnError(kConnPeerOutsideStore, kPacketModule, kMsgOutsideStore, SeverityError,
                             static_cast<unsigned>(top - size), top, from));
    for (int number = from; number <= top; ++number) {
        const Packet* stored = m_sendMap->find(number);
        if (stored == nullptr) return false;
        // Built anew under its old number, with the data but no entries. The stored packet stays
        // in place for another attempt, and `*len` ends as the data length of the last one sent.
        std::unique_ptr<Packet> again = m_sendMap->construct(stored->data(), stored->dataLength(), number, nullptr, 0);
        *len = again->dataLength();
        if (sendBytes(*again) < 0) return false;
    }
    return true;
}

bool ClntConnMgr::sendLastPckRecvdByClnt() {
    trace_enter("sendLastPckRecvdByClnt", __LINE__);
    const int top = m_recvMap->tos();
    // The echo carries the number of the receive store's top, not one of the client's own; the
    // send store only builds it and does not keep it.
    if (const Packet* last = m_recvMap->find(top)) {
        std::unique_ptr<Packet> echo = m_sendMap->construct(last->data(), last->dataLength(), top, nullptr, 0);
        const bool ok = sendBytes(*echo) >= 0;
        trace("sendLastPckRecvdByClnt", __LINE__, [&](std::ostream& os) {
            os << (ok ? "location #4  [tcpSend() recieved packet]" : "location #3  [tcpSend() failed or timed-out]");
        });
        return ok;
    }
    // Reached when the receive store no longer holds its top packet: a control packet is sent in
    // place of the echo.
    const bool ok = sendControl(PCKNO_EXCEPTION) >= 0;
    trace("sendLastPckRecvdByClnt", __LINE__, [&](std::ostream& os) {
        os << (ok ? "location #2  [tcpSend() got packet]" : "location #1  [tcpSend() failed or timed-out]");
    });
    return ok;
}

bool ClntConnMgr::rerecvPckSentBySvr(std::unique_ptr<Packet>* pck) {
    trace_enter("rerecvPckSentBySvr", __LINE__);
    // Skips what has already been received: with the receive store's top at 9, packets 8 and 9 are
    // read and dropped and 10 is returned. The wait starts afresh for each packet.
    for (;;) {
        // A time-out or a failed wait still counts as success, with no packet: the connection is
        // up and the vault has nothing to repeat.
        if (clntxxx_wait(getSocketDescriptor(), qk::net::kRereceiveWaitSeconds) <= 0) {
            pck->reset();
            trace("rerecvPckSentBySvr", __LINE__,
                  [](std::ostream& os) { os << "returning from indefinit loop TIMED-OUT waiting to recv"; });
            return true;
        }
        std::vector<char> buf(kRecvBufferSize, 0);
        int n = 0;
        try {
            // The transport returns whole messages: the remainder is read there.
            n = tcpRecv(buf.data(), kMaxMessage, 0);
        } catch (VI18NError&) {
            return false;
        }
        // Built outside the try, so a format error is not turned into a failed attempt but reaches
        // reconnect, which can restart the sequence.
        auto received = std::make_unique<RawPacket>(buf.data(), n);
        // The vault refuses to send again. The socket is closed and m_bound cleared with it, then
        // the error ends the recovery without further attempts.
        if (received->pckNo() == PCKNO_EXCEPTION) {
            m_pTransport->getSocket()->close();
            m_bound = {};
            raise("rerecvPckSentBySvr", __LINE__,
                  VI18NConnError(kConnResendRefused, kPacketModule, kMsgResendRefused, SeverityError));
        }
        // Already received: what the store holds, and what it has freed below its window.
        if (received->pckNo() > 0 && received->pckNo() <= m_recvMap->tos()) continue;
        *pck = std::move(received);
        // The packet is not stored here; deliver does that afterwards, together with its entries
        // and data.
        return true;
    }
}
