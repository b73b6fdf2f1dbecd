// The status texts of RPC calls.
#include "net/clnt_stat.h"

#include <cstdio>

// Turns an RPC status into text, either built in or by catalogue id. Both lookups go through
// slot_of, which maps any status to a valid index, so neither table is read out of bounds.
// clnt_spcreateerror joins a caller's prefix to the text of the shared rpc_errno, so it describes
// whatever failure was stored there last.
const char rpcmsg[kRpcMessageSlots][kRpcMessageSlotSize] = {
    "RPC-S-SUCCESS, call succeeded",
    "RPC-E-CANTENCODEARGS, can't encode arguments",
    "RPC-E-CANTDECODERES, can't decode results",
    "RPC-E-CANTSEND, failure in sending call",
    "RPC-E-CANTRECV, failure in receiving results",
    "RPC-E-TIMEDOUT, call timed out",
    "RPC-E-VERSMISMATCH, rpc versions not compatible",
    "RPC-E-AUTHERROR, authentication error",
    "RPC-E-PROGUNAVAIL, program not available",
    "RPC-E-PROGVERSMISMATCH, program version mismatched",
    "RPC-E-PROCUNAVAIL, procedure unavailable",
    "RPC-E-CANTDECODEARGS, decode arguments error",
    "RPC-E-SYSTEMERROR, generic -other problem-",
    "RPC-E-UNKNOWNADDR, unknown service address",
    "RPC-E-PMAPFAILURE, the pmapper failed in its call",
    "RPC-E-PROGNOTREGISTERED, remote program is not registered",
    "RPC-E-FAILED, general rpc failure",
    "RPC-E-UNKNOWNPROTO, unknown protocol",
    "RPC-E-CLOSED, Vault connection closed",
    "RPC-E-PRIORFAIL, prior replyless RPC call failed",
    "RPC-E-UNKNOWN, unknown rpc error status code",
};

// Parallel to rpcmsg: the same index must mean the same status in both tables, so a new status
// needs an entry in each.
const int I18N_rpcmsg[kRpcMessageSlots] = {5188, 5190, 5191, 5192, 5193, 5194, 5195,
                                           5196, 5197, 5198, 5199, 5200, 5201, 5202,
                                           5203, 5204, 5205, 5206, 5207, 5208, 5209};

int rpc_errno = 0;

namespace {

// The last slot catches all that has no text of its own: 19 stays 19, while 20, 22
// (RPC_ENDREADBLK) and -1 all give 20.
int slot_of(clnt_stat status) {
    const int value = static_cast<int>(status);
    return value >= 0 && value < kRpcMessageSlots - 1 ? value : kRpcMessageSlots - 1;
}

}  // namespace

const char* clnt_sperrno(clnt_stat status) { return rpcmsg[slot_of(status)]; }

I18NMessage::Parameter I18N_clnt_sperrno(clnt_stat status) {
    return I18NMessage::DBParameter(I18N_rpcmsg[slot_of(status)]);
}

char* clnt_spcreateerror(const char* s) {
    static char text[128];
    // With "open" and rpc_errno 5 the result is "open - RPC-E-TIMEDOUT, call timed out". A null
    // prefix is replaced because "%s" must not get a null pointer.
    std::snprintf(text, sizeof text, "%s - %s", s != nullptr ? s : "",
                  clnt_sperrno(static_cast<clnt_stat>(rpc_errno)));
    return text;
}
