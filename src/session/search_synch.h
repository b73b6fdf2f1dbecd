// Finding a safeset by name (`ss_search`, procedure 6 on a vault) and working out the synch
// entry of a new backup of a task (`ss_synch`): its synch number and parent from the task's
// local synch file and, on a vault session, from the vault (procedure 5). Module 42
// ("SSET"): 4205 the vault's search failed, 4206 the synch data cannot be read, 4132 the
// synch number, 4104 a failed call; status messages 5529 and 5532.
#pragma once

#include "formats/synch_stream.h"
#include "session/session.h"

// 1 found (`found` receives the session's `name`, valid while the session lives), 0 not
// found (`found` null) or cancelled, -1 an error. `found` may be null.
int ss_search(ss* s, const char* name, const char** found);

// 1 with `entry` filled, 0 failure or cancel.
int ss_synch(ss* s, const char* task, unsigned long categoryMask, VSynchEntry* entry);
