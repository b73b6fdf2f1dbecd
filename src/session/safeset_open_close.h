// Opening and closing a safeset on a session. Here they are declared with bodies that
// refuse, so that the volume change of the stream framing (_GetNewVolume) can call them;
// the safeset data path gives them their work.
#pragma once

#include "session/session.h"

struct fset_hdr;

// Opens the safeset `name`: 1 open, 0 cancelled or no further match, -1 failure. On 1
// `outName` (when given) receives the session's name, otherwise it is emptied; `hdr` (may
// be null) supplies the file-set header for writing and receives the header opened.
// For now: -1, with `outName` emptied.
int ss_open(ss* s, const char* name, char* outName, fset_hdr* hdr);

// Closes the open safeset: 1 closed, 0 failed. `flushMode` 1 skips the writer's flush;
// `keepState` keeps the listing objects, threads, codec state and buffer and suppresses the
// file-set trailer; `withTrailer` is needed, besides write mode, for a disk safeset's
// trailer. For now: 0.
int ss_close(ss* s, int flushMode, bool keepState, bool withTrailer);
