// The making of every folder a restore makes: destinations, missing parents, the folders made
// ahead for a hard-link group's later names, and the restore's own folders for links and pipes.
#pragma once

#include <sys/types.h>

#include "device/restore_place.h"

// What came of the making of a folder (dsk_make_folder).
enum class FolderMaking {
    Made,     // made now, and the folder opened at its name is proven the one made
    Stood,    // something stood at the name (EEXIST): nothing was opened
    Swapped,  // the name does not lead to the folder made: another user moved or replaced it
    Own,      // the name leads to a folder of the restore's own for links and pipes
    Failed,   // a call failed, with the system's reason
};
struct MadeFolderOpen {
    FolderMaking how = FolderMaking::Failed;
    int fd = -1;              // Made: the folder, opened at its name without following a link
    int error = 0;            // Failed: the system's reason
    bool left = false;        // Failed after the making: the folder made stands, not held
    bool searchOnly = false;  // opened O_PATH though asked readable (see dsk_make_folder)
    FolderIdentity id;        // Made: what tells the folder (dsk_folder_identity)
};
// The making of every folder of a restore: makes the folder `name` in the folder open on `dir`
// with `mode`, and opens it at that name (readable where `readable` and the system lets it,
// else O_PATH), never through a link. mkdirat returns no descriptor, so what is opened at the
// name may be another folder that another user who may rename in `dir` exchanged in. It is held
// as the one made only when proven so: a folder, of an owner of the restore's side, with no
// folder in it and none of the restore's own for links and pipes, and, where the file system
// keeps birth times and is local (its clock the restore's), born no earlier than the moment
// just before the mkdirat. Where it keeps none, as a user-space file system: `dir` lets no one
// but the restore's side rename its entries, or the folder holds no entry at all and its last
// modification is no earlier than that moment (an older folder exchanged in keeps its own: no
// other user may set the times of a folder of the restore's side that she may not write).
// Neither owner nor mode alone is proof: a folder of root's passes both. Anything else is
// Swapped or Own (nothing opened stays open), or Failed with the reason of the call that failed.
MadeFolderOpen dsk_make_folder(int dir, const char* name, mode_t mode, bool readable);
