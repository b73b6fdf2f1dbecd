// What every operation of the session client shares: one call of a safeset procedure on
// the session's client in the session's call style, the status kept in `rpcsts`; the
// session's trace records (under motrace::tSSCLIENT); and the message source "SSET".
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "net/clnt_stat.h"
#include "net/xdr.h"
#include "session/session.h"

// Procedure numbers of the safeset service used here.
inline constexpr unsigned long kSsStatusProc = 0;
inline constexpr unsigned long kSsLoginProc = 1;
inline constexpr unsigned long kSsAssignProc = 3;
inline constexpr unsigned long kSsReadyProc = 4;
inline constexpr unsigned long kSsSynchProc = 5;
inline constexpr unsigned long kSsSearchProc = 6;
inline constexpr unsigned long kSsOpenProc = 7;
inline constexpr unsigned long kSsWriteProc = 8;
// 9 (read block) and 20 (close) are the packet layer's kSsReadBlockProc and kSsCloseProc
// (net/rpc_packet_call.h), which treats both calls specially.
inline constexpr unsigned long kSsSelectorsProc = 11;
inline constexpr unsigned long kSsReadTableProc = 12;
inline constexpr unsigned long kSsReadDataProc = 13;
inline constexpr unsigned long kSsSafesetsProc = 14;
inline constexpr unsigned long kSsCatalogsProc = 15;
inline constexpr unsigned long kSsFilespecProc = 16;
inline constexpr unsigned long kSsFilesrchProc = 17;
inline constexpr unsigned long kSsFilesallProc = 18;
inline constexpr unsigned long kSsFinishProc = 21;
inline constexpr unsigned long kSsCommitProc = 22;
inline constexpr unsigned long kSsDassgnProc = 23;
inline constexpr unsigned long kSsDisconnectProc = 24;
inline constexpr unsigned long kSsRequestProc = 25;
inline constexpr unsigned long kSsStatusExProc = 28;
inline constexpr unsigned long kSsOneWayRestoreProc = 30;
inline constexpr unsigned long kSsTimeConfigProc = 31;
inline constexpr unsigned long kSsSecure1Proc = 32;
inline constexpr unsigned long kSsSecure2Proc = 33;
inline constexpr unsigned long kSsOneWayMetadataProc = 3002;

// The time-out of the session's short calls, in seconds.
inline constexpr int kSsShortTimeout = 120;
// The time-out of the calls that may wait on the vault's media ("long").
inline constexpr int kSsLongTimeout = 32767;

// Calls procedure `proc` and stores the status in the session's `rpcsts`.
clnt_stat ss_call(ss* s, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                  char* res, int timeout);

// Calls a procedure whose reply is one int word: true with the reply in `*reply`, false
// after a failed call, which is logged (4104).
bool ss_call_int(ss* s, unsigned long proc, xdrproc_t xargs, char* args, int timeout, int* reply);

// Logs a failed call: message 4104 (error) with the status's translated text.
void ss_log_call_failure(clnt_stat status);

// Shows a status message when the session has a progress object; true when the job is
// cancelled (never without one).
bool ss_status_cancelled(ss* s, int statusId);
bool ss_status_cancelled(ss* s, int statusId, const char* parameter);

// A filter for a call without argument or result.
int ss_xdr_none(xdr*, char*);

// The message source of the session's messages ("SSET").
const std::string& ss_source();

// Message and status numbers that several of the session's sources raise (module 42).
inline constexpr int kMsgCallFailed = 4104;    // a failed call, with the status text
inline constexpr int kMsgCancelled = 4111;     // the operator cancelled the job
inline constexpr int kMsgAssignFailed = 4204;  // a channel could not be assigned
inline constexpr int kMsgBadData = 4209;       // invalid SIDF data bytes
inline constexpr int kMsgNotVault = 4278;      // the step needs a vault session
inline constexpr int kStatusDismount = 5514;   // status: dismounting the medium

// Whether the session's job was cancelled through its progress object (none: never).
bool ss_cancelled(const ss* s);

namespace qk::session {

template <class Write>
void trace(csl::TraceRecordKind kind, const char* file, const char* func, unsigned line,
           Write&& write) {
    csl::TraceCategoryRecord(motrace::tSSCLIENT, kind, file, func, line, std::forward<Write>(write));
}

inline void trace_enter(const char* file, const char* func, unsigned line) {
    trace(csl::TraceRecordKind::Enter, file, func, line, [](std::ostream&) {});
}

}  // namespace qk::session
