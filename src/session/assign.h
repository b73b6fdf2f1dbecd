// The calls that frame a session's use of its work folder and medium: `ss_assign` names the
// work folder (and tells a vault, procedure 3), `ss_settask` the task, `ss_finish` ends the
// medium's use after a safeset (procedure 21, or the trailer and dismount of a local medium),
// `ss_dassgn` releases the work folder (procedure 23). Once a vault call has failed
// (`rpcsts` non-zero) finish and release send nothing more. Module 42 ("SSET"): 4204 the work
// folder's channel, 4212 a channel not released, 4149 a medium not finished, 4104 a failed
// call; status messages 5528, 5538, 5539.
#pragma once

#include "session/session.h"

// 1 assigned, 0 failure or cancel. A null or empty name leaves the session without a work
// folder.
int ss_assign(ss* s, const char* workdir, int mode);
// Keeps the first 1,024 characters of the task name.
void ss_settask(ss* s, const char* task);
// 1 success, 0 failure. Frees the session's stream buffer either way.
int ss_finish(ss* s);
// 1 released, 0 failure.
int ss_dassgn(ss* s);

// Releases the work folder's channel, ending a listing still open on it; nothing without one.
void ss_release_work_folder(ss* s);
