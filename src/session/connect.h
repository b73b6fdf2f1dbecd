// Connecting to a vault: `ss_connect` turns a connection definition into a session. For a
// vault it walks the address list and the ports until an RPC client is made, runs the
// six-message handshake over the new socket to choose a plain, Blowfish- or AES-enciphered
// transport for the packet protocol, checks the vault's version, fetches the vault's
// status, sets the XDR version and logs in. The same call makes the sessions without a
// vault: the null device, a local device and the output stream manager.
//
// Module 42 ("SSET"): 4111 cancelled; 4746 no client for an address and port; 5072 the
// retry period ran out; 4750 the handshake failed; 4130, 4747, 4748, 4749 the connection
// and its transport (when connection messages are shown; 4749, which names the mode asked
// and the mode given, is a warning shown always when an enciphered mode was asked for and
// the vault gave a plain one); 4751 a one-way restore vault;
// 4461 a definition without password; 4752, 4753 and 4754 from the attempts.
#pragma once

#include <string>
#include <vector>

#include "core/isotime.h"
#include "job/job_log.h"
#include "records/connection_definition.h"
#include "records/request.h"
#include "session/session.h"

class VProgress;

// Results of one attempt.
inline constexpr int kConnectDone = 0;
inline constexpr int kConnectGiveUp = -1;  // cancelled, no answer, a client setting, login
inline constexpr int kConnectRetry = -2;   // the handshake failed, or the first status call
inline constexpr int kConnectRefused = -3; // the vault refused the handshake

// The defaults of a connection definition that names none.
inline constexpr int kSafesetDefaultPort = 807;
inline constexpr unsigned kSafesetDefaultVersion = 6000;

// Makes up to `count` attempts, sleeping `secs` seconds after each retryable failure; the
// new session or null, with the last attempt's code in `*result` when given. `starttime`
// receives the vault's session time (a local session: the local time); null skips the
// login. `log`, `progress` and `request` may be null.
ss* ss_connect(condef* cd, isotime* starttime, logopt* log, VProgress* progress, int count,
               int secs, req* request, int* result);

// One attempt: kConnectDone with `*out` set, or a failure code with nothing left behind.
int ss_handshakeattempt(ss** out, condef* cd, isotime* starttime, logopt* log,
                        VProgress* progress, req* request);

// The addresses of an address list, split at every ";" and blank, empty pieces skipped.
std::vector<std::string> ss_splitaddresses(const char* list);
