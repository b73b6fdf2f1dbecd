// The user a restore runs as, asked of the system once per process instead of once per entry.
#pragma once

#include <sys/types.h>

// The effective user id of the process. A restore never changes it, so it is asked once; a
// child made by fork (which may take another user's identity before it restores) asks again.
// A process that changes its own effective user without forking must not use it.
uid_t dsk_restoring_user();
