// The status of an RPC call (`clnt_stat`) with its built-in texts and message-catalogue
// ids, and the process-wide status word of failed client creations (`rpc_errno`).
#pragma once

#include <cstdint>

#include "diag/message_parameter.h"

enum clnt_stat : std::int32_t {
    RPC_SUCCESS = 0,
    RPC_CANTENCODEARGS = 1,
    RPC_CANTDECODERES = 2,
    RPC_CANTSEND = 3,
    RPC_CANTRECV = 4,
    RPC_TIMEDOUT = 5,
    RPC_VERSMISMATCH = 6,
    RPC_AUTHERROR = 7,
    RPC_PROGUNAVAIL = 8,
    RPC_PROGVERSMISMATCH = 9,
    RPC_PROCUNAVAIL = 10,
    RPC_CANTDECODEARGS = 11,
    RPC_SYSTEMERROR = 12,
    RPC_UNKNOWNADDR = 13,
    RPC_PMAPFAILURE = 14,
    RPC_PROGNOTREGISTERED = 15,
    RPC_FAILED = 16,
    RPC_UNKNOWNPROTO = 17,
    RPC_CLOSED = 18,
    RPC_PRIORFAIL = 19,
    RPC_ENDREADBLK = 22,
};

// Slots of the built-in text table: statuses 0 to 19 and the unknown status.
inline constexpr int kRpcMessageSlots = 21;
inline constexpr int kRpcMessageSlotSize = 60;

// Built-in texts, slot 20 holding the text of any unknown status.
extern const char rpcmsg[kRpcMessageSlots][kRpcMessageSlotSize];
// Catalogue ids of the same slots (5188, then 5190 to 5209; 5189 is not used).
extern const int I18N_rpcmsg[kRpcMessageSlots];

// Status word set by the client creation functions when they fail; 0 at start.
extern int rpc_errno;

// The built-in text of a status; 20 and above (and below 0) give the unknown-status text.
const char* clnt_sperrno(clnt_stat status);
// A message parameter naming the catalogue text of a status.
I18NMessage::Parameter I18N_clnt_sperrno(clnt_stat status);
// `s`, " - " and the text of rpc_errno in one process-wide 128-byte text, cut to fit;
// overwritten by the next call.
char* clnt_spcreateerror(const char* s);
