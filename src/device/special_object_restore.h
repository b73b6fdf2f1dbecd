// The making of the entries a restore makes in one call and holds without opening: symbolic
// links, pipes and devices. Each is made under a fresh name (in a folder of the restore's own
// where another user may rename in its folder, one a mount, kept by the restore's holdings:
// see restore_holdings.h), held and judged by what it holds, then given its name and looked
// at there.
#pragma once

#include <sys/types.h>


#include "device/disk_file.h"

namespace dskfile {

// How a symbolic link or special file came to its name (make_and_place).
enum class Placed {
    Done,    // it holds the name
    Failed,  // it does not, the reason said
    Taken,   // the name was to be given only while free, and something came there: it stays
};

// Makes the special file of the handle's header (of kind `type`) and gives it its name (see
// make_and_place). The handle goes on without an entry when it cannot: its close has nothing
// to apply.
Placed make_node(DiskFile& file, mode_t type);

// Makes the collected symbolic link and gives it the link's name (see make_and_place).
void make_symlink(DiskFile& file);

}  // namespace dskfile
