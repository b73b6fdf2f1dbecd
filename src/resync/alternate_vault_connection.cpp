// Connecting an alternate-vault handle: one session per request, pointed at the handle's
// vault, and ending it.
#include <algorithm>
#include <cstring>

#include "core/kp_helpers.h"
#include "diag/traceswitches.h"
#include "job/job_trace.h"
#include "names/name_spaces.h"
#include "net/clnt_conn_mgr.h"
#include "net/rpc_client.h"
#include "records/request.h"
#include "resync/alternate_vault.h"
#include "session/assign.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/safeset_data.h"
#include "session/session.h"
#include "session/vault_validation.h"

namespace {

constexpr int kLvrConnectTries = 10;
constexpr int kLvrConnectWait = 30;      // seconds between tries, and the least retry delay
constexpr int kLvrClientTimeout = 1;     // clnt_control: the RPC reply time-out
// Older vaults do not know this input option.
constexpr std::uint32_t kLvrNewInputOption = 0x01000000;
constexpr std::uint32_t kLvrNewInputOptionVersion = 0x10005;

// Folds the connect codes into the handle's state: 1 for a login that worked, 2 for a try that may
// be repeated by a later call, 3 for any other code, after which connect() refuses without trying.
int lvr_connect_state(int code) {
    if (code == kConnectDone) return 1;
    if (code == kConnectGiveUp || code == kConnectRetry) return 2;
    return 3;
}

void lvr_restore_vault_id(req* request, const std::string& previous) {
    kp_strcpy(request->coninf.vaultid, previous.c_str(), sizeof request->coninf.vaultid);
}

// The first try on a handle: the definition's reconnection settings are switched off so
// that one unreachable vault costs one try; the session then gets them back through the
// process-wide connection manager.
ss* lvr_first_connect(req* request, isotime* connectTime, int* code) {
    // The request outlives this try, so its three settings are kept here and put back below
    // whether or not a session came about.
    condef& cd = request->coninf;
    const std::int32_t timeout = cd.timeout;
    const std::int32_t period = cd.retryperiod;
    const std::int32_t delay = cd.retrydelay;
    cd.timeout = 0;
    cd.retryperiod = 0;
    cd.retrydelay = 0;
    ss* s = ss_connect(&cd, connectTime, &request->log, request->progress, 1, kLvrConnectWait, request, code);
    if (s != nullptr) {
        ClntConnMgr* mgr = ClntConnMgr::Instance();
        // The divisor is at least 30, which also rules out a division by zero, while the wait
        // keeps the raw delay: a period of 1800 with delay 10 gives 60 attempts 10000 ms apart.
        mgr->m_reconnectAttempts = period / std::max(delay, kLvrConnectWait);
        mgr->m_reconnectWaitMs = delay * 1000;
        if (timeout != 0 && s->client != nullptr) {
            std::int32_t value = timeout;
            clnt_control(s->client, kLvrClientTimeout, reinterpret_cast<char*>(&value));
        }
    }
    cd.timeout = timeout;
    cd.retryperiod = period;
    cd.retrydelay = delay;
    return s;
}

}  // namespace

bool LVRVault::connect() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::connect");
    // Only a handle that has connected before can be refused by these checks. State 2 passes them,
    // so an unreachable vault is tried again.
    if (conCount > 0) {
        if (connectState == 3) {
            ++conCount;
            connectionStatus = false;
            return false;
        }
        if (connectState == 1 && !connectionStatus) {
            ++conCount;
            return false;
        }
        // A denied task counts only where the vault has the capability; without it the connect
        // goes ahead.
        if (connectState == 1 && !isTaskAllowed() && lvrSupported) {
            ++conCount;
            connectionStatus = false;
            return false;
        }
    }
    condef& cd = request->coninf;
    // Equality is refused too, because the field also has to hold the terminating zero.
    if (vaultAddress.size() >= sizeof cd.address) {
        // It will never fit: treated as a vault that rejected us, so no later call tries.
        ++conCount;
        connectState = 3;
        connectionStatus = false;
        return false;
    }
    if (!vaultAddress.empty()) kp_strcpy(cd.address, vaultAddress.c_str(), sizeof cd.address);

    if (request->pss != nullptr) {
        if (vaultAddress == request->pss->cd.address) {
            if (ss_isvault(request->pss)) {
                vaultID = cd.vaultid;
                if (!do_LVRConnect()) return false;
            }
            connectionStatus = true;
            connectState = 1;
            ++conCount;
            return true;
        }
        // Another vault's session: say goodbye to it rather than leave it hanging.
        isotime scratch{};
        ss_disconnect(request->pss, &scratch, nullptr, nullptr);
        ClntConnMgr::Instance()->resetState();
        request->pss = nullptr;
    }

    const std::string previousId = cd.vaultid;
    // Emptied before the login, which records the id of the vault it reaches; previousId is what
    // fail() puts back.
    cd.vaultid[0] = '\0';
    // Starts as a refusal, so a connect that sets no code ends in state 3.
    int code = kConnectRefused;
    if (conCount > 0)
        request->pss = ss_connect(&cd, &connectTime, &request->log, request->progress, kLvrConnectTries,
                                  kLvrConnectWait, request, &code);
    else
        request->pss = lvr_first_connect(request, &connectTime, &code);
    connectState = lvr_connect_state(code);
    // Failed tries are counted too, so the next try on this handle is no longer a first one.
    ++conCount;

    if (request->pss == nullptr) {
        lvr_restore_vault_id(request, previousId);
        connectionStatus = false;
        if (type == kLvrTargetSearch && !previousId.empty()) vaultID = previousId;
        return false;
    }
    vaultID = cd.vaultid;

    // Ends the session without the deassign step. connectState stays 1 while connectionStatus
    // turns false, a pair that makes the next connect() on this handle refuse at once.
    const auto fail = [&] {
        disconnect(true);
        lvr_restore_vault_id(request, previousId);
        connectionStatus = false;
        return false;
    };
    if (ss_isvault(request->pss)) {
        if (ss_timeconfig(request->pss) < 1) return fail();
        if (!do_LVRConnect()) return false;
        // conCount was raised above, so the second argument is true only on the handle's first
        // connect. A target search skips the task check.
        if (type != kLvrTargetSearch && !vmValidate(request, conCount < 2)) return fail();
        // Clears this one bit: flags 0x01000001 become 0x1 at version 0x10004 and stay whole at
        // 0x10005.
        if (request->pss->status.value1 < kLvrNewInputOptionVersion) request->inpdopt.flags &= ~kLvrNewInputOption;
    }
    if (ss_assign(request->pss, request->datadir.c_str(), SIDF_LCL_NS) < 1) return fail();
    connectionStatus = true;
    return true;
}

bool LVRVault::disconnect(bool skipDeassign) {
    job::TraceScope scope(motrace::tLVR, "LVRVault::disconnect");
    if (request->pss != nullptr) {
        // A refused release returns with the session still open and lvrChecked unchanged; a
        // further call with skipDeassign true can then end it.
        if (!skipDeassign && ss_dassgn(request->pss) < 1) {
            ClntConnMgr::Instance()->resetState();
            return false;
        }
        isotime scratch{};
        ss_disconnect(request->pss, &scratch, nullptr, nullptr);
        request->pss = nullptr;
        // The next connect reads these request fields, so the password kept by the handle and
        // plain TCP replace what they held during the session.
        kp_strcpy(request->coninf.password, savedPassword.c_str(), sizeof request->coninf.password);
        kp_strcpy(request->coninf.transport, "TCP", sizeof request->coninf.transport);
    }
    // Cleared even when no session was open, so the next do_LVRConnect() asks for the capability
    // and status again.
    lvrChecked = false;
    return true;
}
