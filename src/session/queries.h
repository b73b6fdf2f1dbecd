// What a vault, or a local work folder, holds: the safesets (`ss_safesets`, procedure 14),
// the catalogs of a task (`ss_catalogs`, 15), the files a catalog records (`ss_filespec`,
// `ss_filesrch`, `ss_filesall`, 16 to 18), and request texts for the vault (`ss_request`,
// 25). A local listing is paged: a call with a name starts it, a call with an empty name
// returns the next page (24 safeset names, 16 synch entries, 11 catalog entries). Module 42
// ("SSET"): 4210 a listing failed, 4211 a catalog search failed, 4268 a request not
// submitted, 4104 a failed call; status message 5537.
#pragma once

#include "net/vault_records.h"
#include "session/session.h"

inline constexpr int kLocalSafesetPage = 24;
inline constexpr int kLocalCatalogPage = 16;
inline constexpr int kLocalFilePage = 11;

// Each answers 1, or 0 on failure or when the session type has nothing to list; the count
// of `out` is set to 0 first. The last argument of the file queries is not used.
int ss_safesets(ss* s, const char* name, int nameSpace, saferet_args* out);
int ss_catalogs(ss* s, const char* name, int nameSpace, catgret_args* out);
int ss_filespec(ss* s, const char* name, int nameSpace, fileret_args* out, int);
int ss_filesrch(ss* s, const char* name, int nameSpace, fileret_args* out, int);
int ss_filesall(ss* s, const char* name, int nameSpace, fileret_args* out, int);

// Submits `count` texts (at most 8) to a vault: 1 taken, 0 refused, failed or cancelled; a
// local-device session has no vault to take them (0), any other session type answers 1
// without sending.
int ss_request(ss* s, int count, char** texts);
