// One safeset procedure call on a session, and the session's message source.
#include "session/session_call.h"

#include "diag/message.h"
#include "diag/module_table.h"
#include "jobtable/vprogress.h"
#include "net/rpc_packet_call.h"

// Carries procedure calls to the session's RPC client and reports failed calls and progress to the
// user. ss_call_int goes through ss_call, so `rpcsts` is set on success and failure alike, and
// passes a failed status to ss_log_call_failure. Both ss_status_cancelled forms show the status
// first and then read the cancel state from the same progress object.
clnt_stat ss_call(ss* s, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                  char* res, int timeout) {
    const clnt_stat status = clnt_call(s->client, proc, xargs, args, xres, res, timeout,
                                       static_cast<unsigned long>(s->protocol));
    s->rpcsts = status;
    return status;
}

int ss_xdr_none(xdr*, char*) { return 1; }

const std::string& ss_source() {
    // Built once, on the first call; the returned reference stays valid for later callers.
    static const std::string source = msg_mod2str(static_cast<int>(kSessionModule));
    return source;
}

void ss_log_call_failure(clnt_stat status) {
    I18NMessage::Message::LogMsg(4104, ss_source(), I18NMessage::SeverityError,
                                 I18N_clnt_sperrno(status));
}

bool ss_cancelled(const ss* s) { return s->progress != nullptr && s->progress->IsCancelled(); }

bool ss_status_cancelled(ss* s, int statusId) {
    if (s->progress == nullptr) return false;
    s->progress->I18N_SetStatusMsg(statusId, false);
    return s->progress->IsCancelled();
}

bool ss_status_cancelled(ss* s, int statusId, const char* parameter) {
    if (s->progress == nullptr) return false;
    // A null parameter is shown as empty text.
    s->progress->I18N_SetStatusMsg(statusId, parameter != nullptr ? parameter : "", false);
    return s->progress->IsCancelled();
}

bool ss_call_int(ss* s, unsigned long proc, xdrproc_t xargs, char* args, int timeout, int* reply) {
    const clnt_stat status = ss_call(s, proc, xargs, args, xdr_proc<xdr_int>, reinterpret_cast<char*>(reply), timeout);
    // The reply is to be used only after true.
    if (status == RPC_SUCCESS) return true;
    ss_log_call_failure(status);
    return false;
}
