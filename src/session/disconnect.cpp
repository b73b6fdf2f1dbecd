// The end of a session.
#include "session/disconnect.h"

#include "session/assign.h"

#include "core/buffer.h"
#include "device/device_channel.h"
#include "diag/message.h"
#include "formats/sidf_codec.h"
#include "net/clnt_conn_mgr.h"
#include "jobtable/vprogress.h"
#include "records/restore_state.h"
#include "session/local_media.h"
#include "session/safeset_threads.h"
#include "session/session_call.h"
#include "session/session_clock.h"

namespace {


constexpr int kMsgEndFailed = 4213;
constexpr int kMsgDisconnected = 4131;
constexpr int kMsgGoodbyeLost = 4846;
constexpr int kStatusDisconnecting = 5540;
constexpr int kStatusDisconnected = 5541;

// Whether the disconnection is shown: only with a job log open, and for a restore request
// only when the restore state holds both its last configuration and last selection bits.
bool disconnection_shown(const ss* s, const req* request) {
    if (s->log.log == nullptr) return false;
    if (request == nullptr || request->kind != kRequestKindRestore) return true;
    constexpr std::uint32_t both = kRestoreStateLastConfiguration | kRestoreStateLastSelection;
    return (getRestoreState() & both) == both;
}

void destroy_client(ss* s) {
    clnt_destroy(s->client);
    s->client = nullptr;
}

// Says goodbye; whether the RPC library is to be shut down afterwards.
bool goodbye(ss* s, isotime* endtime, const req* request) {
    using I18NMessage::Message;
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    if (s->rpcsts != RPC_SUCCESS || s->client == nullptr) {
        mgr->resetState();
        destroy_client(s);
        return true;
    }
    if (s->progress != nullptr) s->progress->I18N_SetStatusMsg(kStatusDisconnecting, s->cd.address, false);
    disconnectret reply;
    const clnt_stat status = ss_call(s, kSsDisconnectProc, ss_xdr_none, nullptr,
                                     xdr_proc<xdr_disconnectret>, reinterpret_cast<char*>(&reply),
                                     kSsShortTimeout);
    if (status == RPC_SUCCESS) {
        if (reply.result != 0) {
            Message::LogMsg(kMsgEndFailed, ss_source(), I18NMessage::SeverityError);
            destroy_client(s);
            return false;
        }
        if (endtime != nullptr) *endtime = reply.time;
        if (disconnection_shown(s, request))
            Message::LogMsg(kMsgDisconnected, ss_source(), I18NMessage::SeverityInfo, &reply.time);
        mgr->resetState();
        destroy_client(s);
        return true;
    }
    if (status == RPC_CANTSEND || status == RPC_CANTRECV)
        Message::LogMsg(kMsgGoodbyeLost, ss_source(), I18NMessage::SeverityInfo);
    destroy_client(s);
    Message::LogMsg(kMsgCallFailed, ss_source(), I18NMessage::SeverityError, I18N_clnt_sperrno(status));
    return false;
}

// Stops the session's reader thread (reading) or writer thread.
void stop_thread(ss* s) {
    if (s->type == kSessionNullDevice || s->threadInfo.bStarted == 0) return;
    if ((s->devopt.flags & kDevoptRead) != 0)
        (void)_ReaderShutdown(s);
    else
        (void)_WriterShutdown(s);
}

// Releases the work folder's channel, ending a search of its folders first.

}  // namespace

ss* ss_disconnect(ss* s, isotime* endtime, devicetime*, req* request) {
    qk::session::trace_enter(gl_TraceSourceFile, "ss_disconnect", __LINE__);
    if (s == nullptr) return nullptr;
    stop_thread(s);
    ss_release_work_folder(s);
    if (s->type == kSessionNullDevice || s->type == kSessionLocalDevice) {
        if (endtime != nullptr && ss_lcltime(endtime) <= 0)
            I18NMessage::Message::LogMsg(kMsgEndFailed, ss_source(), I18NMessage::SeverityError);
    } else if (ss_isvault(s)) {
        if (goodbye(s, endtime, request) && clnt_cleanup() != 0 && s->progress != nullptr)
            s->progress->I18N_SetStatusMsg(kStatusDisconnected, false);
    }
    _ss_cleanup(s);
    return nullptr;
}

int _ss_cleanup(ss* s) {
    if (s == nullptr) return 1;
    // The thread works on the session record: it ends before the record goes.
    stop_thread(s);
    s->lcat.reset();
    s->syn.reset();
    ss_release_work_folder(s);
    // A local session owns its channel, with the safeset file and the search open on it; a
    // vault session's are the vault's and are only forgotten.
    if (s->dev != nullptr && !ss_isvault(s)) {
        if (s->handle != nullptr) (void)dev_close(s->dev, s->handle, nullptr);
        if (s->fsearch != nullptr) (void)dev_fsearch(s->dev, s->fsearch, nullptr, nullptr, static_cast<req*>(nullptr));
        dev_dassgn(s->dev);
    }
    s->handle = nullptr;
    s->fsearch = nullptr;
    s->dev = nullptr;
    s->sidf = sidf_destroy(s->sidf);
    s->osm.reset();
    buf_remove(s->buf);
    s->buf = nullptr;
    // A client still held (a session freed without the goodbye) goes with the session.
    if (s->client != nullptr) {
        clnt_destroy(s->client);
        s->client = nullptr;
    }
    // The connection manager must not keep a transport that is about to go; a session
    // without a transport chain (a local one) leaves another session's connection alone.
    if (s->transport != nullptr) ClntConnMgr::Instance()->releaseTransport();
    delete s;
    return 1;
}
