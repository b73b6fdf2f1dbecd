// The login of a vault session.
#include "session/login.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/kp_helpers.h"
#include "diag/message.h"
#include "net/vault_records.h"
#include "jobtable/vprogress.h"
#include "os/sysinfo.h"
#include "records/restore_state.h"
#include "session/session_call.h"

namespace {


// Sends one login record over a session's connection and judges the answer in two layers: first
// the status of the call, then the result in the reply, where only a positive one goes on. The
// checks of session kind, cancellation and XDR version come before the call, so a login they stop
// never reaches the vault. A refusal goes to log_refusal with the same node and address texts that
// were sent. An accepted login may fill in the vault id and the start time, and
// ss_showconnectmessages decides whether its success message is logged.
constexpr int kMsgLoginBadTime = 4200;
constexpr int kMsgLoginBadUser = 4199;
constexpr int kMsgLoginBadNode = 4377;
constexpr int kMsgLoginBadAddress = 4378;
constexpr int kMsgLoginRefused = 4139;
constexpr int kMsgLoggedIn = 4755;
constexpr int kStatusLoggingIn = 5526;
constexpr int kStatusLoggedIn = 5527;

constexpr unsigned kMinLoginXdrVersion = 3;  // the login record needs version 3 or later
constexpr int kNodeNameSize = 81;            // 80 characters and the terminator


void log_refusal(const loginret_args& reply, const char* user, const char* node,
                 const char* address) {
    using I18NMessage::Message;
    const std::string& source = ss_source();
    // Only results of 0 or below arrive here. Those without a message of their own, such as 0 or
    // -9, share the default one.
    switch (reply.result) {
    case -1:
        Message::LogMsg(kMsgLoginBadTime, source, I18NMessage::SeverityError, &reply.time);
        break;
    case -2:
        Message::LogMsg(kMsgLoginBadUser, source, I18NMessage::SeverityFatal, user);
        break;
    case -3:
        Message::LogMsg(kMsgLoginBadNode, source, I18NMessage::SeverityFatal, node);
        break;
    case -4:
        Message::LogMsg(kMsgLoginBadAddress, source, I18NMessage::SeverityFatal, address);
        break;
    default:
        Message::LogMsg(kMsgLoginRefused, source, I18NMessage::SeverityError);
        break;
    }
}

}  // namespace

bool ss_showconnectmessages(const req* request) {
    if (request == nullptr || request->kind != kRequestKindRestore) return true;
    constexpr std::uint32_t both = kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;
    // Comparing with the whole mask demands both bits: a state holding just one gives a nonzero
    // value that still differs from `both`, so the answer is false.
    return (getRestoreState() & both) == both;
}

int ss_login(ss* s, condef* cd, isotime* starttime, req* request) {
    using I18NMessage::Message;
    qk::session::trace_enter(gl_TraceSourceFile, "ss_login", __LINE__);
    if (!ss_isvault(s)) {
        Message::LogMsg(kMsgNotVault, ss_source(), I18NMessage::SeverityError);
        return 0;
    }
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusLoggingIn, cd->username, false);
    if (ss_cancelled(s)) return 0;

    // Version 2 is turned away here with the text of RPC_PROGVERSMISMATCH, although no call was
    // made; 3 and 3100 pass.
    if (clnt_getxdrversion(s->client) < kMinLoginXdrVersion) {
        Message::LogMsg(kMsgCallFailed, ss_source(), I18NMessage::SeverityError,
                        I18N_clnt_sperrno(RPC_PROGVERSMISMATCH));
        return 0;
    }

    char node[kNodeNameSize] = {};
    sys_getnodename(node, sizeof node);
    char address[64] = {};
    clnt_getinterfaceaddr(s->client, address);
    // The filter scrambles its own copy; this one only keeps `cd` out of its reach.
    char password[sizeof cd->password] = {};
    kp_strcpy(password, cd->password, sizeof password);
    char version[sizeof kSessionClientVersion];
    std::memcpy(version, kSessionClientVersion, sizeof version);

    logininp in;
    in.account = cd->account;
    in.username = cd->username;
    in.password = password;
    in.nodename = node;
    in.ifaddr = address;
    in.clientversion = version;
    loginret_args reply;
    const clnt_stat status =
        ss_call(s, kSsLoginProc, xdr_proc<xdr_logininp>, reinterpret_cast<char*>(&in),
                xdr_proc<xdr_loginret>, reinterpret_cast<char*>(&reply), kSsShortTimeout);
    std::fill(std::begin(password), std::end(password), '\0');
    if (status != RPC_SUCCESS) {
        Message::LogMsg(kMsgCallFailed, ss_source(), I18NMessage::SeverityError,
                        I18N_clnt_sperrno(status));
        return 0;
    }
    if (reply.result <= 0) {
        log_refusal(reply, cd->username, node, address);
        return 0;
    }

    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusLoggedIn, false);
    if (ss_cancelled(s)) return 0;
    // Only the caller's definition is tested, but both records are written. With "MINE" in `cd`
    // and "THEIRS" in the reply, neither changes.
    if (cd->vaultid[0] == '\0') {
        // The reply's id is the vault's text of any length; the record has room for 38.
        kp_strcpy(cd->vaultid, reply.vaultid.c_str(), sizeof cd->vaultid);
        kp_strcpy(s->cd.vaultid, reply.vaultid.c_str(), sizeof s->cd.vaultid);
    }
    if (starttime != nullptr) *starttime = reply.time;

    char when[DAT_ASC_SIZE] = {};
    // The vault id and the start time are stored before this test, so a 0 from here does not mean
    // that they were left untouched.
    if (dat_iso2asc(when, &reply.time, false) <= 0) return 0;
    if (ss_showconnectmessages(request)) {
        Message::LogMsg(kMsgLoggedIn, ss_source(), I18NMessage::SeverityInfo, cd->account,
                        cd->username);
    }
    return 1;
}
