// Logging in to a vault: account, user name and the scrambled password, the node name, the
// client's interface address and version. The login never throws: every failure is
// logged (module 42, "SSET") and answered with 0.
#pragma once

#include "core/isotime.h"
#include "records/connection_definition.h"
#include "records/request.h"
#include "session/session.h"

// The client version text the session gives the vault.
inline constexpr char kSessionClientVersion[] = "6.73.3141";

// Procedure 1 with the account, user name and password of `cd`. On success an empty
// `cd->vaultid` (and the session's) takes the vault id of the reply, and `starttime` (when
// given) the vault's session time. The password is scrambled by the record's filter in a
// buffer of its own; `cd` keeps the clear text, so a retried login sends the same bytes.
// Refusals map to messages: -1 4200 (the vault's time), -2 4199 (the user name), -3 4377
// (the node name), -4 4378 (the interface address), 0 or below -4 4139. 1 or 0.
int ss_login(ss* s, condef* cd, isotime* starttime, req* request);

// Whether the connection and login messages are shown for `request`: always, except that
// a restore request shows them only when the restore state holds both its first
// configuration and first selection bits.
bool ss_showconnectmessages(const req* request);
