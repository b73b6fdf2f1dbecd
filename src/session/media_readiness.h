// Readying the volume of a local session (type 2) on a removable medium: the state machine
// that unloads, mounts, reads the label, verifies it against the volume set the session
// expects and, when writing, initialises the medium with a new volume header, asking the
// operator whenever a medium does not fit. A plain disk file needs none of it.
//
// Operator requests go through sys_operRequest and I18N_operRequest (the channel's own mount
// prompts through dev_mount); status messages go to the session's progress object: 5512
// reading the label, 5513 unloading, 5514 dismounting, 5515 verifying, 5516 initialising.
// Mount tries and the waits after unloading are the device layer's.
#pragma once

#include "session/session.h"

// Makes volume `volseq` + 1 ready (`volseq` is incremented first and `name` gets that
// volume's file name): 1 ready, 0 cancelled, -1 an error. `unloadFirst` unloads the medium in
// the drive before anything else. A disk of kind 2 or 4 is ready at once.
int _ReadyMedia(ss* s, bool unloadFirst);

// Checks the volume header just read into the codec against the session: 1 accept, 2
// initialise, 3 eject and try another medium, 0 cancelled, -1 an error. `offerInit` always
// offers initialisation when writing.
int _VerifyMedia(ss* s, bool offerInit);
