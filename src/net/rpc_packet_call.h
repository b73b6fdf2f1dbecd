// The RPC call of vault sessions: each record travels as the data of numbered packets of
// the process's connection manager (net/clnt_conn_mgr.h) instead of being written to the
// client's socket. The header and the results are those of the direct call; the waiting
// is the packet path's own: fixed waits of 120 seconds (10 for the read-block procedure),
// the periodic wait of the read-block procedure for a silent vault, and the prompt answer
// to the vault's acknowledgement requests while read-block replies stream in.
//
// A session of the older protocol generation (1) hands the call to the direct call.
//
// Module 21 ("CLNT"): 8155 when the job terminates during a wait, 4829 when the wait itself
// fails, 4830 and 4831 while the read-block procedure waits for the vault, 4103 when a
// receive fails with a system error.
#pragma once

#include "net/clnt_stat.h"
#include "net/rpc_client.h"
#include "net/xdr.h"

// Procedures of the safeset service whose numbers the call treats specially.
inline constexpr unsigned long kSsReadBlockProc = 9;  // receives what the vault sends on its own
inline constexpr unsigned long kSsCloseProc = 20;     // skips replies of earlier calls

// One call of procedure `proc` over the packet transport. `timeout` below 1 makes it
// reply-less; otherwise it is only traced. `generation` 1 selects the direct call.
clnt_stat clnt_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                    char* res, int timeout, unsigned long generation);

// Seconds a read-block call keeps waiting for the vault: the larger of 20 and
// (attempts x 5 x (wait ms div 1000)) div 100 of the connection manager's reconnection
// settings (180 with their defaults).
int getTimeToWaitForServer();

// The trace name of a safeset procedure ("UNKNOWN" for a number it does not know).
const char* _brtp_procnum_to_string(unsigned long proc);

namespace qk::net {

// The process-wide waiting state of the call form; all three return to 0 when data arrives.
struct PacketCallWaits {
    int waitRemaining = 0;  // seconds a read-block call may still wait
    int waitElapsed = 0;    // seconds waited so far without data (steps of 10)
    int emptyWaits = 0;     // consecutive empty 120-second waits of other procedures
};

PacketCallWaits packet_call_waits();
// For tests and for a new session: the state as at the start of the process.
void reset_packet_call_waits();

}  // namespace qk::net
