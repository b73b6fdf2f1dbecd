// The making of every folder a restore makes: destinations, missing parents, the folders made
// ahead for a hard-link group's later names, and the restore's own folders for links and pipes.
#pragma once

#include <sys/types.h>

#include "device/restore_place.h"

// What came of the making of a folder (dsk_make_folder).
enum class FolderMaking {
    Made,     // made now, and held from its making
    Stood,    // something stood at the name (EEXIST): nothing was opened
    Swapped,  // the folder of the restore's own it was to be made in was not the restore's
              // (another user put hers at its fresh name)
    Own,      // the name leads to a folder of the restore's own for links and pipes
    Failed,   // a call failed, with the system's reason
};
struct MadeFolderOpen {
    FolderMaking how = FolderMaking::Failed;
    int fd = -1;              // Made: the folder, held from its making, never through a link
    int error = 0;            // Failed: the system's reason
    bool left = false;        // Failed after the making: the folder made stands, not held
    bool said = false;        // Failed: why is said already (a folder of the restore's own lost)
    bool searchOnly = false;  // opened O_PATH though asked readable (see dsk_make_folder)
    FolderIdentity id;        // Made: what tells the folder (dsk_folder_identity)
};
// The making of every folder of a restore: makes the folder `name` in the folder open on `dir`
// with `mode`, and holds it (readable where `readable` and the system lets it, else O_PATH),
// never through a link. The folder is the restore's by how it was made, never by its time
// stamps, owner or emptiness, which another user's folder (or a private one of root's she may
// move) can show as well:
// - where no one but the restore's side may rename in `dir` (dsk_entry_fixed_in), nothing but
//   the folder made can stand at the name after the mkdirat: it is opened there;
// - so too where the drive shows every folder open to all (dsk_made_shown_open_on: ntfs-3g's
//   default mount, a FUSE mount that adds rights to every mode, FAT with umask 0): it keeps no
//   one out of any folder, the restore's own neither, and what is made there is everyone's;
// - elsewhere it is made in the restore's own folder on that mount (OwnFolder: made beside
//   `name` when there is none, no one else may rename in it), opened there, and given its name
//   only while the name holds nothing (dsk_place_if_free): the descriptor opened in the
//   restore's own folder is the folder from then on. Where a folder of the restore's own was
//   lost in `dir` before, the folder is refused and says so (`said`).
// Stood where something stands at the name (nothing made stays), Swapped where the restore's
// own folder could not be made (what stood at its fresh name stays), or Failed with the reason
// of the call that failed.
MadeFolderOpen dsk_make_folder(int dir, const char* name, mode_t mode, bool readable);
