// The vault's side of an open safeset (session types 4 and 16): the safeset service's calls
// that open and close it, hand over the selection, move whole buffers or single records,
// and commit a backup. The session's open, close, data and commit operations call these for
// a vault session; each keeps the call's status in `rpcsts` and logs a failed call (4104).
#pragma once

#include <string>

#include "session/session.h"

struct buf_rec;
class VSynchEntry;

// Procedure 7: opens the safeset `name` on the vault. 1 open (`handle` 1); 0 the vault
// refused it (nothing logged); -1 the call failed (logged). Below XDR version 3 the reply's
// device options replace the session's; from 3 its name and file-set header do.
int ss_vault_open(ss* s, const std::string& name);

// Procedure 11: hands the vault the selection (a null list selects nothing). 1 every call
// succeeded, 0 otherwise; an empty list of version 3000 or above sends nothing and gives 0.
int ss_vault_selectors(ss* s, VSelectionList* list);

// Procedure 8: the buffer's data in reply-less pieces of `maxdata` bytes, then the buffer
// emptied and throttled. 1; 0 cancelled; -1 failed (logged); -2 the connection cannot send
// (not logged).
int ss_vault_write_buffer(ss* s, buf_rec* b);
// Procedure 9: fills the buffer's free region with read-block replies, then throttles. 1;
// -1 failed; -2 the vault ended the read block.
int ss_vault_read_buffer(ss* s, buf_rec* b);

// Procedure 12 (type 16): the next table, or the table `wantedId`, decoded into the
// session's codec state. 1 with `*tableId` set; -1 failed.
int ss_vault_get_table(ss* s, unsigned wantedId, unsigned* tableId);
// Procedure 13 (type 16): `length` bytes of the current record's stream data into `target`
// (null skips them). 1; 0 cancelled; -1 failed.
int ss_vault_get_data(ss* s, char* target, unsigned length, unsigned* got);

// Procedure 20, sent only when the session's last call succeeded or ended a read block.
// 1 closed (or nothing to send); 0 the vault refused; -1 the call failed (logged).
int ss_vault_close(ss* s);

// Procedure 22: commits the safeset with its synch entry. True when the vault took it; a
// failed call is logged (4104), a refusal is not.
bool ss_vault_commit(ss* s, char* safeset, const VSynchEntry& entry);
