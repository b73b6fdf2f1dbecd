// The RPC call over the packet transport.
#include "net/rpc_packet_call.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "diag/message.h"
#include "diag/module_table.h"
#include "net/clnt_conn_mgr.h"
#include "net/net_trace.h"
#include "net/rpc_call_common.h"
#include "net/socket_layer.h"
#include "net/wake_up.h"
#include "net/wire_words.h"

namespace {

using I18NMessage::Parameter;

constexpr int kMsgNetworkError = 4103;
constexpr int kMsgWaitFailed = 4829;
constexpr int kMsgWaitAgain = 4830;
constexpr int kMsgStillWaiting = 4831;
constexpr int kMsgTerminating = 8155;

constexpr int kReadBlockWait = 10;     // seconds of each wait of a read-block call
constexpr int kReplyWait = 120;        // seconds of each wait of other calls
constexpr int kNoticeEvery = 180;      // a read-block wait is announced every 3 minutes
constexpr int kEmptyWaitsLimit = 5;
constexpr int kMinimumServerWait = 20;

qk::net::PacketCallWaits& waits() {
    static qk::net::PacketCallWaits w;
    return w;
}

template <class Write>
void trace(unsigned line, Write&& write) {
    qk::net::net_trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, "clnt_call", line, std::forward<Write>(write));
}

template <class Write>
void trace_detail(unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tNET_DETAIL, csl::TraceRecordKind::Detail, gl_TraceSourceFile, "clnt_call", line,
                             std::forward<Write>(write));
}

void trace_text(unsigned line, const char* text) {
    trace(line, [text](std::ostream& os) { os << text; });
}

std::string mod21() { return msg_mod2str(kRpcClientModule); }

// The status message of the job's progress object, as the connection manager holds it.
void progress(int id, std::vector<Parameter> params = {}) {
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    if (mgr->m_pProgress == nullptr) return;
    I18NMessage::Message message(id, I18NMessage::SeverityInfo);
    for (Parameter& p : params) message.AddParameter(&p);
    qk::net::show_progress_status(mgr->m_pProgress, message);
}

// The notice of a read-block call that has waited a multiple of three minutes.
void still_waiting_notice() {
    const int minutes = waits().waitElapsed / 60;
    const bool inMinutes = waits().waitRemaining >= kNoticeEvery;
    const int left = inMinutes ? waits().waitRemaining / 60 : waits().waitRemaining;
    const char* unit = inMinutes ? "minute(s)" : "second(s)";
    progress(kMsgStillWaiting, {minutes, left, unit});
    I18NMessage::Message::LogMsg(kMsgStillWaiting, mod21(), I18NMessage::SeverityInfo, minutes, left, unit);
}

void reset_waits() { waits() = qk::net::PacketCallWaits{}; }

// The trace text of a reply's outcome.
const char* outcome_text(const rpc_msg& reply, clnt_stat status) {
    if (reply.rm_dir != REPLY) return "Message not a reply.";
    if (reply.rm_reply.rp_state == MSG_DENIED)
        return reply.rm_reply.rp_rjct.rj_state == RPC_MISMATCH ? "Message rejected: RPC Version Mismatch"
                                                              : "Message rejected: authentication error.";
    switch (reply.rm_reply.rp_acpt.ar_state) {
    case PROG_UNAVAIL:
        return "Program unavailable.";
    case PROG_MISMATCH:
        return "Program version mismatch.";
    case PROC_UNAVAIL:
        return "Procedure unavailable.";
    case GARBAGE_ARGS:
        return "GARBAGE_ARGS Received decode arguments error from vault";
    case SUCCESS:
        if (status == RPC_SYSTEMERROR) return "Verification credentials were invalid.";
        return status == RPC_SUCCESS ? "Successful." : "RPC result decode error.";
    default:
        return "System error.";
    }
}

// Bytes of an enciphered record that must have arrived before its size word is read: a
// whole block of the family's largest block size (the 16 bytes of AES; 8 for DES and
// Blowfish). Fewer are deciphered as a short tail, which gives another word. Every reply
// record is longer (its size, id, direction, state and verifier alone take 24 bytes).
constexpr std::uint32_t kEncipheredHead = 16;

// The record's size word from the first bytes received, or nullopt while too few have
// arrived to read it. With a message cipher a copy of the first bytes is deciphered to read
// it: whole blocks of any of the family's block sizes, so that the word comes out as a
// decipherment of the whole record gives it; the record itself is deciphered once, whole,
// when it is complete. False when the cipher fails.
bool read_size(clntpri* p, const char* buffer, std::uint32_t received, std::optional<std::int32_t>* size) {
    size->reset();
    if (received < 4) return true;
    if (p->decipher == nullptr) {
        *size = qk::net::get_signed_word(buffer);
        return true;
    }
    if (received < kEncipheredHead) return true;
    char head[64];
    const std::uint32_t n = std::min<std::uint32_t>(received, sizeof head);
    std::memcpy(head, buffer, n);
    if (!qk::net::message_crypt(p, head, n, false)) return false;
    *size = qk::net::get_signed_word(head);
    return true;
}

// Points a decoding stream at a record kept elsewhere for its lifetime; the stream's own
// buffer and position come back afterwards.
class StreamOver {
  public:
    StreamOver(xdr* x, const char* record, std::uint32_t size)
        : x_(x), userbuf_(x->userbuf), ownbuf_(x->ownbuf), cursor_(x->cursor), size_(x->size) {
        x->userbuf = const_cast<char*>(record);  // only read: the stream decodes
        x->ownbuf = nullptr;
        x->cursor = x->userbuf;
        x->size = size;
    }
    ~StreamOver() {
        x_->userbuf = userbuf_;
        x_->ownbuf = ownbuf_;
        x_->cursor = cursor_;
        x_->size = size_;
    }
    StreamOver(const StreamOver&) = delete;
    StreamOver& operator=(const StreamOver&) = delete;

  private:
    xdr* x_;
    char* userbuf_;
    char* ownbuf_;
    char* cursor_;
    std::uint32_t size_;
};

}  // namespace

namespace qk::net {
PacketCallWaits packet_call_waits() { return waits(); }
void reset_packet_call_waits() { reset_waits(); }
}  // namespace qk::net

int getTimeToWaitForServer() {
    const ClntConnMgr* mgr = ClntConnMgr::Instance();
    const long computed =
        static_cast<long>(mgr->m_reconnectAttempts) * 5 * (mgr->m_reconnectWaitMs / 1000) / 100;
    const int seconds = static_cast<int>(std::max<long>(kMinimumServerWait, computed));
    qk::net::net_trace(csl::TraceRecordKind::Detail, gl_TraceSourceFile, "getTimeToWaitForServer", __LINE__,
                       [seconds](std::ostream& os) { os << " timeToWaitForServer: " << seconds; });
    return seconds;
}

const char* _brtp_procnum_to_string(unsigned long proc) {
    static const char* const names[] = {
        "SSNULLOP",    "SSCONNECT",     "SSSECURE",  "SSASSIGN",     "SSREADY",       "SSSYNCH",
        "SSSEARCH",    "SSOPEN",        "SSWRITEBLK", "SSREADBLK",   "SSREAD",        "SSSELECTORS",
        "SSGETSIDFTBL", "SSGETSIDFDATA", "SSSAFESETS", "SSCATALOGS", "SSFILESPEC",    "SSFILESRCH",
        "SSFILESALL",  "SSSKIPOVER",    "SSCLOSE",   "SSFINISH",     "SSCOMMIT",      "SSDASSGN",
        "SSDISCONNECT", "SSREQUEST",    "SSINITNP/SSINITNPBCK", "SSINITNPRST", "SSSTATUSEX", "SSSUPPORTNP",
        "SSONEWAYRST", "SSTIMECONFIG",  "SSSECURE1", "SSSECURE2",
    };
    if (proc < sizeof names / sizeof names[0]) return names[proc];
    if (proc == 3002) return "SSONEWAYRST_MTDATAONLY";
    return "UNKNOWN";
}

clnt_stat clnt_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres, char* res,
                    int timeout, unsigned long generation) {
    const auto done = [](clnt_stat status) {
        qk::net::net_trace(csl::TraceRecordKind::Exit, gl_TraceSourceFile, "clnt_call", __LINE__,
                           [status](std::ostream& os) {
                               os << " Returned " << clnt_sperrno(status) << " [" << static_cast<int>(status) << "]";
                           });
        return status;
    };
    qk::net::net_trace(csl::TraceRecordKind::Enter, gl_TraceSourceFile, "clnt_call", __LINE__,
                       [proc](std::ostream& os) { os << " procnum [" << _brtp_procnum_to_string(proc) << "]"; });
    if (proc == kSsReadBlockProc && waits().waitRemaining < 1) waits().waitRemaining = getTimeToWaitForServer();

    if (generation == 1) {
        trace_detail(__LINE__, [](std::ostream& os) { os << "Calling clnt_call() for the old BRTP version."; });
        return done(clnt_call(c, proc, xargs, args, xres, res, timeout));
    }
    if (c == nullptr) return done(RPC_FAILED);

    ClntConnMgr* mgr = ClntConnMgr::Instance();
    clntpri* p = c->cl_private;
    xdr* x = p->xdrs;
    char* buffer = p->buffer;
    const bool readBlock = proc == kSsReadBlockProc;
    bool replyless = false;
    bool waitReply = false;

    // The read-block call sends nothing: it takes the next reply the vault sends on its own,
    // which carries the transaction id of the client's last call.
    if (!readBlock) {
        trace_detail(__LINE__, [](std::ostream& os) { os << "Not SSREADBLK."; });
        replyless = timeout < 1;
        if (replyless)
            trace_text(__LINE__, "BRTP RPC call with no reply.");
        else
            trace(__LINE__, [timeout](std::ostream& os) { os << "BRTP RPC call reply timeout [" << timeout << "]"; });

        std::int32_t n = 0;
        if (qk::net::encode_call(c, proc, xargs, args, &n) != RPC_SUCCESS) return done(RPC_CANTENCODEARGS);
        if (!qk::net::message_crypt(p, buffer, static_cast<unsigned>(n), true)) return done(RPC_CANTENCODEARGS);
        // Closing calls travel without piggy-back entries.
        if (proc >= 20 && proc <= 24) mgr->m_noPiggyback = true;
        waitReply = !replyless;
        if (mgr->cmsend(buffer, n, 0, 0, &waitReply, 0, replyless ? 1 : 0) < 0) {
            const int error = errno;
            trace_text(__LINE__, "cmsend() failed");
            trace(__LINE__, [error](std::ostream& os) { os << "Network error: neterr [" << std::strerror(error) << "]"; });
            return done(RPC_CANTSEND);
        }
        if (replyless && !waitReply) return done(RPC_SUCCESS);
    }

    for (;;) {
        trace_text(__LINE__, "Starting recv.");
        rpc_msg reply;
        rpc_msg_clear(&reply);
        x->op = XDR_DECODE;
        std::uint32_t received = 0;
        std::uint32_t room = x->size;
        int oob = 0;
        bool sized = false;
        const char* record = nullptr;  // a whole record where its packet is kept, or null

        do {
            trace(__LINE__, [&](std::ostream& os) {
                os << "Reading data: sbytes [" << received << "] msg.rm_siz [" << reply.rm_siz << "]";
            });
            c->cl_sock = mgr->getSocketDescriptor();
            if (oob != 0 || !replyless || waitReply) {
                errno = 0;
                // Only a wait between records may be woken or end a read-block call: a record
                // begun is read to its end, waiting for its next piece as other calls wait
                // (what has arrived of it would be lost to the next call).
                const bool readBlockWait = readBlock && received == 0;
                const int wakeUp = readBlockWait ? qk::net::thread_wake_up() : -1;
                const int ready = readBlockWait ? clntxxx_wait_or_wake(c->cl_sock, wakeUp, kReadBlockWait)
                                                : clntxxx_wait(c->cl_sock, kReplyWait);
                const int error = errno;
                if (ready == kClntxxxWoken) {
                    // The reader is being stopped: the wait ends as an empty one would, but
                    // no time passed, so the waiting state stays as it was.
                    trace_text(__LINE__, "Read-block wait woken.");
                    return done(RPC_ENDREADBLK);
                }
                if (ready > 0) {
                    reset_waits();
                } else {
                    if (qk::net::run_status() == qk::net::RM_STAT_TERMINATE) {
                        trace_text(__LINE__, "Terminating with RPC_CANTRECV due to a timeout or network error.");
                        I18NMessage::Message::LogMsg(kMsgTerminating, mod21(), I18NMessage::SeverityError);
                        reset_waits();
                        return done(RPC_CANTRECV);
                    }
                    if (ready < 0) {
                        trace(__LINE__, [&](std::ostream& os) {
                            os << "Network error getting reply from server; isOOBPck [" << oob << "] _bReplyless ["
                               << replyless << "] _bWaitReply [" << waitReply << "] error [" << error << "]";
                        });
                        I18NMessage::Message::LogMsg(kMsgWaitFailed, mod21(), I18NMessage::SeverityInfo);
                    } else if (readBlockWait) {
                        waits().waitRemaining -= kReadBlockWait;
                        waits().waitElapsed += kReadBlockWait;
                        if (waits().waitRemaining > 0) {
                            if (waits().waitElapsed % kNoticeEvery == 0) still_waiting_notice();
                            return done(RPC_ENDREADBLK);
                        }
                        progress(kMsgWaitAgain);
                        I18NMessage::Message::LogMsg(kMsgWaitAgain, mod21(), I18NMessage::SeverityInfo);
                        waits().waitElapsed = 0;
                        waits().emptyWaits = 0;
                        waits().waitRemaining = getTimeToWaitForServer();
                    } else {
                        if (++waits().emptyWaits == kEmptyWaitsLimit && replyless && waitReply) reset_waits();
                    }
                }
            }

            errno = 0;
            // The flag tells of this packet alone: data after a packet of entries is data.
            oob = 0;
            // A record that begins a packet is first looked at where the packet is kept: one
            // that the packet holds whole is decoded there, without a copy; one that goes on
            // in later packets, or an enciphered one, is gathered in the message buffer.
            const char* lent = nullptr;
            const int got = received == 0 && p->decipher == nullptr
                                ? mgr->cmrecvLent(&lent, static_cast<int>(room), &oob, 0)
                                : mgr->cmrecv(buffer + received, static_cast<int>(room), 0, &oob, replyless, 0);
            if (got >= 0 && waitReply && replyless) {
                trace(__LINE__, [proc](std::ostream& os) {
                    os << "OOB status response packet received in proc [" << proc << "]";
                });
                return done(RPC_SUCCESS);
            }
            if (got < 0) {
                if (errno != 0)
                    I18NMessage::Message::LogMsg(kMsgNetworkError, mod21(), I18NMessage::SeverityError,
                                                 I18N_clntxxx_error());
                return done(RPC_CANTRECV);
            }
            // Entries the vault asked for are answered at once while read-block replies stream in.
            if (readBlock && mgr->pbHdr(0) != nullptr) mgr->cmsend(nullptr, 0, 0, 1, nullptr, 0, 0);
            if (oob != 0) continue;  // no record data: wait again
            if (got > 0) reset_waits();
            if (lent != nullptr) {
                const std::int32_t size = got >= 4 ? qk::net::get_signed_word(lent) : 0;
                if (size >= 4 && size <= got) {
                    reply.rm_siz = size;
                    record = lent;
                    break;
                }
                std::memcpy(buffer, lent, static_cast<std::size_t>(got));
            }
            received += static_cast<std::uint32_t>(got);
            room -= static_cast<std::uint32_t>(got);
            // Until the record is complete its size is read again from what has arrived; a
            // first piece too short to read it from waits for the next.
            std::optional<std::int32_t> size;
            if (!read_size(p, buffer, received, &size)) return done(RPC_CANTENCODEARGS);
            if (size) {
                reply.rm_siz = *size;
                sized = true;
                if (reply.rm_siz < 4) {
                    trace_text(__LINE__, "received message size is 0");
                    return done(RPC_CANTDECODERES);
                }
                if (static_cast<std::uint32_t>(reply.rm_siz) > x->size) {
                    trace(__LINE__, [&](std::ostream& os) { os << "received message size [" << reply.rm_siz << "] exceeds the buffer"; });
                    return done(RPC_CANTDECODERES);
                }
            }
        } while (!sized || received < static_cast<std::uint32_t>(reply.rm_siz));

        const auto size = static_cast<std::uint32_t>(reply.rm_siz);
        if (!qk::net::message_crypt(p, buffer, size, false)) return done(RPC_CANTENCODEARGS);
        std::optional<StreamOver> over;
        if (record != nullptr) over.emplace(x, record, size);
        qk::net::StreamLimit limit(x, size);
        x_setpostn(x, 0);
        qk::net::ReplyVerifier verifier(reply.rm_reply.rp_acpt.ar_verifier);
        if (!xdr_replymsg(x, &reply)) {
            trace_text(__LINE__, "Failed to deserialize RPC message");
            return done(RPC_CANTDECODERES);
        }
        _rpc_msg_trace(reply);
        if (reply.rm_xid != c->cl_xid) {
            trace(__LINE__, [&](std::ostream& os) {
                os << "Message ID does not match expected client message ID msg.rm_xid [" << reply.rm_xid
                   << "] client->cl_xid [" << c->cl_xid << "]";
            });
            // A close skips the replies of earlier calls; any other call reports them.
            if (proc == kSsCloseProc) continue;
            return done(RPC_PRIORFAIL);
        }
        const clnt_stat status = qk::net::map_reply(c, reply, xres, res);
        const char* text = outcome_text(reply, status);
        trace(__LINE__, [text](std::ostream& os) { os << text; });
        return done(status);
    }
}
