// Opening and closing a safeset on a session: the file set located or created on the
// session's device, the file-set header and trailer, the session buffer sized to the
// stream's block size.
#pragma once

#include <string>

#include "session/session.h"

struct fset_hdr;

// Opens the safeset `name`: 1 open, 0 cancelled or no further match, -1 failure. On 1
// `outName` (when given) receives the session's name, otherwise it is emptied; `hdr` (may
// be null) supplies the file-set header for writing and receives the header opened.
int ss_open(ss* s, const char* name, char* outName, fset_hdr* hdr);
// The same with a string: `outName` is assigned (unless it is the session's own name) and
// cleared on 0 and -1. With `quiet` the "starting safeset" messages are logged only when the
// restore state asks for them.
int ss_open(ss* s, const char* name, std::string* outName, fset_hdr* hdr, bool quiet);

// Closes the open safeset: 1 closed, 0 failed. `flushMode` 1 skips the writer's flush;
// `keepState` keeps the listing objects, threads, codec state and buffer and suppresses the
// file-set trailer; `withTrailer` is needed, besides write mode, for a disk safeset's
// trailer.
int ss_close(ss* s, int flushMode, bool keepState, bool withTrailer);

class VSynchEntry;

// Records a finished backup: a copy of `entry` appended to the task's synch set `safeset`
// in the work folder (a vault session only with `addLocal`). 1 committed, 0 failed
// (message 4207).
int ss_commit(ss* s, char* safeset, VSynchEntry* entry, int addLocal);

// Prints the session's main pointers and the dumps of the objects it holds (progress, codec
// state, selection list) on standard output, for diagnosis. Objects that are absent are not
// dumped; without an RPC client its fields are not printed.
void ss_dump(ss* s);
