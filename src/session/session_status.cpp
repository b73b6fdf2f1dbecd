// Status, extended status, keep-alive and load factor of a vault session.
#include "session/session_status.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "diag/message.h"
#include "net/clnt_conn_mgr.h"
#include "os/private_semaphore.h"
#include "session/safeset_threads.h"
#include "session/session_call.h"
#include "session/session_clock.h"

namespace {


constexpr int kMsgStatusFailed = 4099;
constexpr int kStatusInFlight = RPC_CANTRECV;  // rpcsts while a status call is made
constexpr unsigned kTickleSeconds = 60;

}  // namespace

int ss_status(ss* s, statusdef* out, bool force) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_status", __LINE__);
    if (s->statusvalid != 0 && !force) return 1;

    s->rpcsts = kStatusInFlight;
    s->cd.statustime = static_cast<std::int32_t>(ss_time());
    const clnt_stat status = ss_call(s, kSsStatusProc, ss_xdr_none, nullptr,
                                     xdr_proc<xdr_statusret>, reinterpret_cast<char*>(out),
                                     kSsShortTimeout);
    if (status != RPC_SUCCESS) {
        // A failed call leaves the session without a status, so the next call asks again.
        s->statusvalid = 0;
        I18NMessage::Message::LogMsg(kMsgStatusFailed, ss_source(), I18NMessage::SeverityError,
                                     std::string("ss_status(): ") + clnt_sperrno(status));
        return 0;
    }
    s->statusvalid = 1;
    ClntConnMgr::Instance()->m_connectionId = static_cast<int>(out->connid);
    return 1;
}

int ss_statusex(ss* s, statusdefex* out) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_statusex", __LINE__);
    const clnt_stat status = ss_call(s, kSsStatusExProc, ss_xdr_none, nullptr,
                                     xdr_proc<xdr_statusexret>, reinterpret_cast<char*>(out),
                                     kSsShortTimeout);
    if (status != RPC_SUCCESS) {
        I18NMessage::Message::LogMsg(kMsgCallFailed, ss_source(), I18NMessage::SeverityError,
                                     I18N_clnt_sperrno(status));
        return 0;
    }
    return 1;
}

int ss_tickle(ss* s) {
    isotime now{};
    ss_lcltime(&now);
    // dat_compare gives 1 when its first record is earlier: not later than `ticklet`.
    if (dat_compare(&s->ticklet, &now) != 1) return 1;

    if (ss_writer_thread_runs(s)) {
        // The writer makes the call between two buffers, so that the connection is used
        // by one thread only.
        // One wake-up per pending call: a second keep-alive while the writer is still busy
        // with the first would leave a wake-up without a buffer behind it.
        if (std::atomic_ref<std::uint8_t>(s->threadInfo.bStatusCall).exchange(1) == 0 &&
            _SignalSemaphore(s->threadInfo.hFullSemaphore) != 0)
            return -1;
    } else if (ss_thread_runs(s)) {
        // A reader's wake-ups count filled buffers: none is added for the keep-alive, and
        // the vault's stream keeps the connection in use meanwhile.
    } else {
        statusdef reply;
        if (ss_status(s, &reply, true) == 0) return -1;
    }
    s->ticklet = now;
    dat_addsecs(&s->ticklet, kTickleSeconds);
    return 1;
}

float ss_getloadfactor(const ss* s) {
    const double send = static_cast<double>(s->sendtime);
    const double total = send + static_cast<double>(s->worktime);
    if (total == 0) return 0.5F;
    return static_cast<float>(send / total);
}
