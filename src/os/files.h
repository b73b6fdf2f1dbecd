// File operations of the operating-system layer: opening a stream, replacing a file by
// renaming, deleting one file or every file of a folder that a wildcard name selects.
//
// Results follow the layer's convention: 1 success, 0 failure, -1 error where stated.
#pragma once

#include <cstdio>

#include "core/vstring.h"

// Opens a stream with 64-bit positions. A null or empty path, or a null mode, gives null
// without trying; otherwise null on failure with errno set. The last argument is unused.
FILE* sys_fopen(const char* path, const char* mode, int unused);

// Renames `oldName` to `newName`, replacing a file of that name in one step: the target
// stays as it was when the rename fails. Returns 1; on failure logs message 4160 of
// module 32 (fatal, with the old name) and returns -1.
int sys_rename(const char* newName, const char* oldName);

// Deletes a file. A name without "*" and "?" is removed as it is: 1, or 0 when it cannot
// be (nothing is logged). A wildcard name selects entries of the folder its last "/" ends:
// every entry the name selects is removed, a directory after its contents (the entries
// its "/*.*" selects, in the same way), a symbolic link as the link itself; entries that
// cannot be removed are passed over. The result is 1, also when the folder does not exist;
// a folder that cannot be read is logged (message 5065 of module 43, warning, with the
// folder, the name and the system's text of the error). A wildcard name without a "/", or
// one given while no matcher is installed (sys_set_local_name_matcher), deletes nothing
// and gives 0.
int sys_delete(const char* name);

// True when the path names an entry that access(F_OK) finds (a final symbolic link is
// followed).
bool doesFileExist(const char* path);

// Deletes nothing on this platform: true when the path is null or empty, else false.
bool DeleteDir(const char* path, bool, bool);

// Copies nothing on this platform: true when the source is empty, otherwise true when the
// target is empty, else false. Like DeleteDir it takes the two switches and no further
// arguments; the count is not written.
bool CopyDir(VString source, VString target, unsigned long*, bool, bool);

// Whether the wildcard name `pattern` selects the local file name `name`, both in the
// local name space: 1 when it does. Which names a pattern selects is the file-name layer's
// rule; that layer sits above this one and installs its matcher at start-up. A null
// matcher removes it.
using LocalNameMatcher = int (*)(const char* pattern, const char* name);
void sys_set_local_name_matcher(LocalNameMatcher matcher);
