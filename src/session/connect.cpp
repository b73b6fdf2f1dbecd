// Connecting to a vault, or making a session that needs none.
#include "session/connect.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/kp_helpers.h"
#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "net/clnt_conn_mgr.h"
#include "net/handshake_engine.h"
#include "net/handshake_messages.h"
#include "net/vault_transport.h"
#include "jobtable/vprogress.h"
#include "session/disconnect.h"
#include "session/login.h"
#include "session/session_call.h"
#include "session/session_clock.h"
#include "session/session_status.h"

namespace {


// These numbers are message ids, logged with ss_source() as their origin; they must match the
// catalogue entries, including the number and order of the parameters each LogMsg call passes.
constexpr int kMsgNoClient = 4746;
constexpr int kMsgNoAnswer = 5072;
constexpr int kMsgHandshakeFailed = 4750;
constexpr int kMsgConnected = 4130;
constexpr int kMsgBlowfishSession = 4747;
constexpr int kMsgAesSession = 4748;
constexpr int kMsgPlainSession = 4749;
constexpr int kMsgOneWayVault = 4751;
constexpr int kMsgNoPassword = 4461;
constexpr int kMsgRefusedFatal = 4752;
constexpr int kMsgRetriesFailedFatal = 4753;
constexpr int kMsgRetrying = 4754;

// These ids go to the progress object rather than to the message log, so they appear only when the
// caller gave a VProgress.
constexpr int kStatusAttempt = 5521;
constexpr int kStatusAttemptsFailed = 5522;
constexpr int kStatusRetryWait = 5523;
constexpr int kStatusCountdown = 5517;
constexpr int kStatusTryingAddress = 5519;
constexpr int kStatusConnected = 5520;

constexpr int kHandshakeFailedStatus = RPC_AUTHERROR;  // rpcsts after a failed handshake
// Room in bytes for the binary socket address that clnt_svcaddr fills in, not for address text.
constexpr int kAddressRoom = 256;
constexpr unsigned kOldVaultMessage = 8192;
// A floor in seconds used only as the divisor for the reconnection attempts; the wait between
// passes still uses retrydelay as given.
constexpr int kMinRetryWait = 30;
// Vaults before this version take messages of at most kOldVaultMessage bytes.
constexpr char kLargeMessageVersion[] = "5.90.0000";
// From this XDR version on a vault may offer one-way restore (the extended status).
constexpr std::uint32_t kStatusExXdrVersion = 3000;

// Client settings (clnt_control requests).
constexpr int kCtlLog = 0;
constexpr int kCtlTimeout = 1;
constexpr int kCtlRecvSize = 3;
constexpr int kCtlSendSize = 4;
constexpr int kCtlKeepSocket = 8;
constexpr int kCtlShrinkRecv = 13;
constexpr int kCtlShrinkSend = 14;

// Handshake session modes.
constexpr int kModeBlowfish = 1;
constexpr int kModeAes = 2;
// This is the mode asked for in ClientInfo. It shares the value 2 with kModeAes, but the vault's
// answer may still be Blowfish, AES or plain, so the two constants are not interchangeable.
constexpr int kClientInfoEncrypted = 2;

// Without a progress object there is nobody to cancel, so the answer is false.
bool cancelled(VProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

int give_up_cancelled() {
    I18NMessage::Message::LogMsg(kMsgCancelled, ss_source(), I18NMessage::SeverityFatal);
    return kConnectGiveUp;
}

// Serves settings in both directions: read requests fill *value, set requests take it from there.
// The pointer must address a full 32-bit integer.
bool control_int(client* c, int request, std::int32_t* value) {
    return clnt_control(c, request, reinterpret_cast<char*>(value));
}

// Reads the client's buffer sizes into the session and derives `maxdata`.
bool read_sizes(ss* s) {
    // Both sizes are read before the session is touched, so a failed request leaves sendsize,
    // recvsize and maxdata as they were. With a 32768-byte message maxdata comes out as 32256, and
    // with 8192 as 7680.
    std::int32_t send = 0;
    std::int32_t recv = 0;
    if (!control_int(s->client, kCtlSendSize, &send)) return false;
    if (!control_int(s->client, kCtlRecvSize, &recv)) return false;
    s->sendsize = static_cast<std::uint32_t>(send);
    s->recvsize = static_cast<std::uint32_t>(recv);
    s->maxdata = ss_maxdata(s->sendsize);
    return true;
}

std::string port_list(const condef* cd) {
    std::string text;
    // The bound of 10 matches the loop in reach_vault, so the message names just the ports that
    // were tried, each followed by a blank.
    for (int i = 0; i < cd->nports && i < 10; ++i) text += std::to_string(cd->ports[i]) + " ";
    return text;
}

// Walks the address list until a client is made: kConnectDone with the answering address
// in `answered`, or a failure code.
int reach_vault(ss* s, condef* cd, VProgress* progress, std::string& answered) {
    const std::vector<std::string> addresses = ss_splitaddresses(cd->address);
    // The period counts from the start of the attempt, and it is tested only after a whole pass,
    // so even a period of 0 gives every address one try.
    const std::int64_t deadline = ss_time() + cd->retryperiod;
    bool started = false;
    ClntConnMgr* mgr = ClntConnMgr::Instance();

    for (int pass = 1;; ++pass) {
        if (pass > 1) {
            // The wait is cut into one-second sleeps so that the countdown moves and a
            // cancellation is noticed within about a second. A retrydelay of 0 goes straight to
            // the next pass.
            for (int left = cd->retrydelay; left >= 1; --left) {
                if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusCountdown, pass, left, false);
                if (cancelled(progress)) return give_up_cancelled();
                ss_sleep(1);
            }
        }
        // This runs until clnt_startup has succeeded once; a failed start-up uses up the pass
        // without trying an address and is repeated on the next one.
        if (!started) {
            if (cd->versnum == 0) cd->versnum = kSafesetDefaultVersion;
            // The copy is taken after the default version is filled in, so the session's
            // definition carries it too.
            s->cd = *cd;
            s->type = kSessionVault;
            started = clnt_startup(nullptr, 0) != 0;
        }
        if (started) {
            // The default port is written into the caller's definition, so later passes and the
            // final message see it as an ordinary port.
            if (cd->nports == 0) {
                cd->ports[0] = kSafesetDefaultPort;
                cd->nports = 1;
            }
            netconfig nc;
            nc.transport = cd->transport;
            nc.kind = NC_TPI_COTS;
            for (const std::string& address : addresses) {
                if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusTryingAddress, address, false);
                if (cancelled(progress)) return give_up_cancelled();
                for (int i = 0; i < cd->nports && i < 10; ++i) {
                    // The port stays in the caller's definition: after success it is the one that
                    // answered, after failure the last one tried.
                    cd->port = cd->ports[i];
                    char raw[kAddressRoom] = {};
                    netbuf where;
                    where.nb_max = sizeof raw;
                    where.nb_len = sizeof raw;
                    where.nb_buf = raw;
                    // An address that can't be turned into a socket address is skipped without
                    // message 4746, which is kept for a client that could not be made.
                    if (clnt_svcaddr(&where, address.c_str(), cd->protocol, cd->port) <= 0) continue;
                    ClntConnMgr::setConnInfo(raw, static_cast<int>(where.nb_len));
                    s->client = clnt_tli_create(-1, &nc, &where, cd->prognum, cd->versnum, 0, 0);
                    // This leaves only the port loop; the test of s->client further down ends the
                    // walk over addresses and passes.
                    if (s->client != nullptr) break;
                    I18NMessage::Message::LogMsg(kMsgNoClient, ss_source(), I18NMessage::SeverityInfo,
                                                 address, cd->port);
                }
                // A period of 1800 with a delay of 60 gives 30 attempts; with a delay of 10 the
                // floor of 30 applies and gives 60. The floor also prevents a division by zero
                // when retrydelay is 0.
                mgr->m_reconnectAttempts = cd->retryperiod / std::max(cd->retrydelay, kMinRetryWait);
                mgr->m_reconnectWaitMs = cd->retrydelay * 1000;
                s->protocol = kSessionPacketRpc;
                if (s->client != nullptr) {
                    answered = address;
                    return kConnectDone;
                }
            }
        }
        // With a period of 120 and a delay of 60, passes run at 0, 60 and 120 seconds; at 120 the
        // deadline is no longer ahead and the attempt ends.
        if (ss_time() < deadline) continue;
        I18NMessage::Message::LogMsg(kMsgNoAnswer, ss_source(), I18NMessage::SeverityError,
                                     cd->address, port_list(cd));
        return kConnectGiveUp;
    }
}

// The client settings, the transport chain and the handshake; installs the transport the
// vault agreed. kConnectDone or a failure code.
int secure_transport(ss* s, condef* cd, logopt* log, bool shown) {
    if (log != nullptr && !clnt_control(s->client, kCtlLog, reinterpret_cast<char*>(log)))
        return kConnectGiveUp;
    // A timeout of 0 means the definition sets none, and the client keeps its own.
    if (cd->timeout != 0) {
        std::int32_t timeout = cd->timeout;
        if (!control_int(s->client, kCtlTimeout, &timeout)) return kConnectGiveUp;
    }
    if (!read_sizes(s)) return kConnectGiveUp;

    // The socket now belongs to the transport chain, which keeps it across reconnections;
    // the client must not close it a second time when it is destroyed.
    s->transport = std::make_unique<VaultTransport>(s->client->cl_sock);
    clnt_control(s->client, kCtlKeepSocket, nullptr);

    char address[64] = {};
    clnt_getinterfaceaddr(s->client, address);
    // Any nonzero setting asks for encryption without naming a cipher; the vault picks it.
    const int askedMode = cd->encrypted != 0 ? kClientInfoEncrypted : 0;
    ClientInfo info(kSessionClientVersion, address, cd->account, cd->username, cd->password, askedMode);
    // The context and the handshake hold pointers to these locals, so info and context must be
    // declared before the handshake and outlive authenticate().
    ClientHSContext context;
    s->transport->fillContext(context);
    context.clientInfo = &info;
    ClientHandShake handshake(&context);
    // This value survives when authenticate() throws, which leads to the retry branch below.
    int result = HS_AUTH_FAILED;
    try {
        result = handshake.authenticate();
    } catch (VI18NError* error) {
        // A failure inside the handshake counts as a failed handshake: the attempt may be
        // retried, and the session is freed either way.
        error->LogShow();
        // The error is thrown by pointer, so the handler owns it and has to delete it.
        delete error;
    }
    // A refusal is kept apart from other failures because ss_connect stops at once on
    // kConnectRefused, whereas kConnectRetry earns another attempt.
    if (result == HS_AUTH_REFUSED) {
        s->rpcsts = kHandshakeFailedStatus;
        return kConnectRefused;
    }
    if (result != HS_AUTH_CONTINUE) {
        I18NMessage::Message::LogMsg(kMsgHandshakeFailed, ss_source(), I18NMessage::SeverityInfo);
        s->rpcsts = kHandshakeFailedStatus;
        return kConnectRetry;
    }

    const int mode = handshake.getSessionMode();
    NetTransport* chosen = s->transport->choose(mode);
    if (chosen == nullptr) return kConnectGiveUp;
    // The agreed transport must be installed before the first status call, since that call and the
    // login travel over it.
    ClntConnMgr::Instance()->setTransport(chosen);
    // Any mode other than these two, 3 for instance, counts as a plain session.
    if (mode == kModeBlowfish || mode == kModeAes) {
        if (shown)
            I18NMessage::Message::LogMsg(mode == kModeBlowfish ? kMsgBlowfishSession : kMsgAesSession, ss_source(),
                                         I18NMessage::SeverityInfo);
    } else if (askedMode != 0) {
        // The vault's choice stands, but a session left in clear where an enciphered one was
        // asked for is a warning, shown whatever the connection messages do.
        I18NMessage::Message::LogMsg(kMsgPlainSession, ss_source(), I18NMessage::SeverityWarning, askedMode, mode);
    } else if (shown) {
        I18NMessage::Message::LogMsg(kMsgPlainSession, ss_source(), I18NMessage::SeverityInfo, askedMode, mode);
    }

    // Versions are compared as versions: "10.0" is later than "5.90" although it sorts
    // before it as text.
    if (Version(handshake.vaultVersion()).Compare(Version(kLargeMessageVersion)) < 0) {
        // A 5.80 vault comes here, a 5.90 or 10.0 vault does not. The global limit and both client
        // buffers are lowered together, so neither direction exceeds what the vault takes.
        RPC_MAX_MESSAGE = kOldVaultMessage;
        std::int32_t size = static_cast<std::int32_t>(kOldVaultMessage);
        if (!control_int(s->client, kCtlShrinkSend, &size)) return kConnectGiveUp;
        // The value is set again because the previous request received a pointer to it.
        size = static_cast<std::int32_t>(kOldVaultMessage);
        if (!control_int(s->client, kCtlShrinkRecv, &size)) return kConnectGiveUp;
        // The sizes read before the handshake are now stale; reading them again brings maxdata
        // down with the smaller buffers.
        if (!read_sizes(s)) return kConnectGiveUp;
    }
    return kConnectDone;
}

// The first status, the XDR version, the extended status and the login.
int status_and_login(ss* s, condef* cd, isotime* starttime, req* request) {
    if (ss_status(s, &s->status, false) == 0) return kConnectRetry;
    // The version comes from the first status, so it has to be set before the extended status and
    // the login are sent.
    clnt_setxdrversion(s->client, s->status.xdrversion);
    if (s->status.xdrversion >= kStatusExXdrVersion) {
        statusdefex ex;
        // A failed extended status is not an error: the session simply stays an ordinary vault
        // session.
        if (ss_statusex(s, &ex) != 0 && ex.value == 1) {
            s->type = kSessionVaultOneWay;
            I18NMessage::Message::LogMsg(kMsgOneWayVault, ss_source(), I18NMessage::SeverityInfo);
        }
    }
    // Missing credentials still give a connected session, just one without a login. Only an empty
    // password is reported, and this check precedes the one for starttime, so the message appears
    // even when no login was wanted.
    if (cd->account[0] == '\0' || cd->username[0] == '\0' || cd->password[0] == '\0') {
        if (cd->password[0] == '\0') {
            I18NMessage::Message::LogMsg(kMsgNoPassword, ss_source(), I18NMessage::SeverityError,
                                         cd->username);
        }
        return kConnectDone;
    }
    if (starttime == nullptr) return kConnectDone;
    // A failed login gives up instead of asking for a retry, so the same credentials are not sent
    // again.
    if (ss_login(s, cd, starttime, request) <= 0) return kConnectGiveUp;
    return kConnectDone;
}

// Sessions without a vault: kConnectDone when `cd` names one, -1 when it names a vault.
int local_session(ss* s, const condef* cd, isotime* starttime) {
    // Tested before the other cases, and it returns without setting starttime, unlike the device
    // sessions below.
    if (cd != nullptr && std::strcmp(cd->address, "OSM:") == 0) {
        s->protocol = kSessionNoRpc;
        s->type = kSessionOutputStreamManager;
        return kConnectDone;
    }
    if (cd == nullptr) {
        s->type = kSessionLocalDevice;
    } else if (cd->address[0] == '\0') {
        s->type = std::strcmp(cd->transport, "NULL") == 0 ? kSessionNullDevice : kSessionLocalDevice;
    } else {
        // This equals kConnectGiveUp but means only "not local"; the caller compares with
        // kConnectDone and goes on to the vault.
        return -1;
    }
    s->protocol = kSessionNoRpc;
    if (starttime != nullptr) ss_lcltime(starttime);
    return kConnectDone;
}

}  // namespace

std::vector<std::string> ss_splitaddresses(const char* list) {
    std::vector<std::string> out;
    // A null list is treated as an empty one and yields no addresses.
    moccl::string::tokenize(list != nullptr ? list : "", out, "; ");
    return out;
}

int ss_handshakeattempt(ss** out, condef* cd, isotime* starttime, logopt* log,
                        VProgress* progress, req* request) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_handshakeattempt", __LINE__);
    // The connection manager is shared, and it also reports reconnections during the later session
    // to this object.
    ClntConnMgr::Instance()->m_pProgress = progress;
    auto s = std::make_unique<ss>();
    s->progress = progress;
    if (log != nullptr) s->log = *log;

    if (local_session(s.get(), cd, starttime) == kConnectDone) {
        *out = s.release();
        return kConnectDone;
    }

    int rc = kConnectDone;
    std::string answered;
    rc = reach_vault(s.get(), cd, progress, answered);
    if (rc == kConnectDone) {
        // The list in the caller's definition shrinks to the address that answered, so a later
        // attempt with the same definition tries that one alone.
        kp_strcpy(cd->address, answered.c_str(), sizeof cd->address);
        if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusConnected, false);
        // A cancellation here comes after the client exists, so it takes the common failure path,
        // which tears the session down.
        if (cancelled(progress)) rc = give_up_cancelled();
    }
    if (rc == kConnectDone) {
        const bool shown = ss_showconnectmessages(request);
        if (shown) {
            I18NMessage::Message::LogMsg(kMsgConnected, ss_source(), I18NMessage::SeverityInfo,
                                         cd->address);
        }
        rc = secure_transport(s.get(), cd, log, shown);
    }
    if (rc == kConnectDone) rc = status_and_login(s.get(), cd, starttime, request);
    if (rc != kConnectDone) {
        // Ownership passes to ss_disconnect, whichever step failed, so *out is left untouched and
        // the session must not be used afterwards.
        ss_disconnect(s.release(), nullptr, nullptr, nullptr);
        return rc;
    }
    *out = s.release();
    return kConnectDone;
}

ss* ss_connect(condef* cd, isotime* starttime, logopt* log, VProgress* progress, int count,
               int secs, req* request, int* result) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_connect", __LINE__);
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    // With a count below 1 the loop never runs: the result is null and *result is not written.
    for (int i = 1; i <= count; ++i) {
        // The reset must come before the attempt, which then stores its progress object,
        // reconnection settings and transport in the manager.
        mgr->resetState();
        if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusAttempt, i, false);
        ss* s = nullptr;
        const int rc = ss_handshakeattempt(&s, cd, starttime, log, progress, request);
        if (result != nullptr) *result = rc;
        if (rc == kConnectDone) return s;
        if (rc == kConnectRefused) {
            I18NMessage::Message::LogMsg(kMsgRefusedFatal, ss_source(), I18NMessage::SeverityFatal);
            return nullptr;
        }
        // What remains besides a retryable failure is kConnectGiveUp, whose cause has been handled
        // inside the attempt.
        if (rc != kConnectRetry) return nullptr;
        mgr->resetState();
        // No sleep follows the last attempt: a count of 3 with 30 seconds gives two waits, then
        // the fatal message.
        if (i < count) {
            if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusRetryWait, i, count, false);
            I18NMessage::Message::LogMsg(kMsgRetrying, ss_source(), I18NMessage::SeverityInfo, i, count);
            ss_sleep(secs);
        } else {
            if (progress != nullptr) progress->I18N_SetStatusMsg(kStatusAttemptsFailed, false);
            I18NMessage::Message::LogMsg(kMsgRetriesFailedFatal, ss_source(), I18NMessage::SeverityFatal);
        }
    }
    return nullptr;
}
