// The vault's status, which tells the client the vault's XDR version and the connection id
// of the packet channel and doubles as keep-alive; the extended status that marks vaults
// with one-way restore; the keep-alive wrapper; and the writer's load factor.
//
// Module 42 ("SSET"): a failed status call logs 4099 with "ss_status(): " and the status
// text, a failed extended status 4104 with the translated status text.
#pragma once

#include "net/vault_records.h"
#include "session/session.h"

// Procedure 0 into `out`. Without `force`, a session whose status was fetched before
// answers 1 without a call and leaves `out` as it is. The call's time is kept in the
// session's `cd.statustime`; the session counts as having a status only once a call has
// succeeded. On success the reply's connection id goes to the connection manager. 1 or 0.
int ss_status(ss* s, statusdef* out, bool force);

// Procedure 28 into `out`: 1, or 0 after message 4104.
int ss_statusex(ss* s, statusdefex* out);

// Keep-alive, at most once a minute: before the session's `ticklet` nothing is done. With
// a reader or writer thread the thread is asked to make the status call (so that the
// connection stays on one thread); without one a forced status call is made here. 1 done
// or not due, -1 when the call or the signal to the thread failed.
int ss_tickle(ss* s);

// The writer's share of time spent sending: sendtime / (sendtime + worktime), 0.5 when
// both are 0.
float ss_getloadfactor(const ss* s);
