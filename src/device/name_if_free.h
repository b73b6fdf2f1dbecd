// Giving an object a name only while that name holds nothing, on every file system: the
// restore's own objects placed beside what another process may put at their names, and a
// user's object moved aside given back to its name.
#pragma once

// How dsk_place_if_free gave the name.
struct FreeNaming {
    bool linked = false;   // by a hard link and the removal of the old name (the rename was refused)
    int oldNameError = 0;  // linked, but the old name stays (its errno): the object holds both names
    bool reserved = false; // by a rename over an empty file made at the free name (no link allowed)
    bool refused = false;  // the rename that replaces nothing was tried and refused (EINVAL, ENOSYS, ENOTSUP)
};

// Gives the object named `from` in the folder open on `fromDir` the name `to` in the folder
// open on `toDir`, only where `to` holds nothing: by a rename that replaces nothing, or, where
// the file system refuses that kind of rename (FUSE file systems say EINVAL), by a hard link
// (which never replaces either) and the removal of `from`, or, where no link may be made
// either (a folder takes none), by a rename over an empty file (an empty folder, for a folder)
// made at `to` only while it is free (the way the rename modes take a numbered name). 0, or -1 with errno (EEXIST: something stands at `to`,
// and stays); `how` says which way was taken. `renameRefused`: the file system is known to
// refuse that kind of rename, which is not tried then.
int dsk_place_if_free(int fromDir, const char* from, int toDir, const char* to, FreeNaming& how,
                      bool renameRefused = false);
