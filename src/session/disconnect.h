// Ending a session: `ss_disconnect` says goodbye to a vault (procedure 24), destroys the
// RPC client and frees the session record; `_ss_cleanup` frees a session without talking
// to the vault. Module 42 ("SSET"): 4213 the vault refused the goodbye or the clock could
// not be read, 4131 the disconnection (when shown), 4846 the goodbye was not sent or not
// answered, 4104 with the translated status text for a failed call.
#pragma once

#include "core/isotime.h"
#include "records/request.h"
#include "session/session.h"

struct devicetime;

// Frees the session; `endtime` (when given) receives the vault's time of the goodbye, or
// the local time for a local session. A vault session whose last call failed, or that
// never got a client, is closed without the goodbye. Always null.
ss* ss_disconnect(ss* s, isotime* endtime, devicetime* unused, req* request);

// Frees a session (null is allowed) without any call or message: the codec, the output
// stream manager and the stream buffer; for a session that is not a vault session also the
// safeset file, the file search and the channel (dev_close, dev_fsearch, dev_dassgn). 1.
int _ss_cleanup(ss* s);
