// Readying a session's medium for a safeset's file name (`ss_ready`): the codec and device
// options are taken, the stream buffer made anew; a vault is handed the device options
// (procedure 4); a local session assigns its disk folder or tape, takes its bar code and
// readies the medium. "NL:" turns a local session into a null device. Module 42 ("SSET"):
// 4096 the device name's diagnostic, 4109 no buffer, 4111 cancelled, 4204 no channel, 4104 a
// failed call; status message 5530.
#pragma once

#include <string>

#include "session/session.h"

struct sidf;

// 1 ready, 0 failure or cancel; a vault session answers the vault's reply. `fileSpec` may be
// rewritten (the bar code or the disk file's marker put in).
int ss_ready(ss* s, ::sidf* codec, devopt* options, std::string& fileSpec);
// The same over a caller's text of `fileSpecSize` bytes: a rewritten name that
// does not fit fails.
int ss_ready(ss* s, ::sidf* codec, devopt* options, char* fileSpec, unsigned fileSpecSize);

// The device name of a safeset's file name: for tape-style names under device mode 2 or 9 the
// part before the last "/" (the whole name when it has none); for other names under those
// modes `current`; under any other mode part 6 of the name with ":" appended unless it
// starts with "\". False when the part cannot be taken.
bool ss_ready_device_name(int devmode, const std::string& fileSpec, const std::string& current,
                          std::string& out);
