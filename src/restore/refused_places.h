// Places a restore cannot or may not write into, said: a target on a file system a restore
// does not write into, or one no entry can be made in, is refused once before anything is
// written, so that a restore that restores nothing never reads as one that restored; and a
// folder whose entries the file-system rules pass over is named.
#pragma once

#include <string>

#include "jobtable/file_system.h"

// Says that nothing is restored into `folder` for the reason `why` (the type of its file
// system, else the prefix it lies under): an error.
void rst_log_file_system_refusal(const std::string& folder,
                                 const csl::Unix::FileSystem::RestoreRefusal& why);

// What keeps the process from making any entry below the destination's folder `root`: 0 when
// it stands as a folder the process may write and search, or one that holds folders (in which
// entries may yet be made), or is missing and the nearest folder above it that stands may be
// written and searched (the restore makes the rest); else the errno that says why (a file at
// its name or on the way: ENOTDIR; EACCES, EROFS, EPERM, ...), with the folder or file it
// concerns in `where`, and `stands` telling whether that is the target itself (which then may
// not be written) or a place on the way to it (the target cannot be made).
int rst_root_write_error(const std::string& root, std::string& where, bool& stands);

// Says why the destination's folder `root` cannot be used: the system's reason `error` at
// `where`, then that the folder could not be created, or, when it stands and may not be
// written (`stands`), that nothing can be restored into it.
void rst_log_root_refusal(const std::string& root, const std::string& where, int error, bool stands);

// Whether the restore may start writing into the destination's folder `root` (the restore
// root, named already): not when it lies on a file system a restore does not write into, nor
// when no entry can be made in it (rst_root_write_error). Each refusal is said once, with the
// folder and its file system's type or the system's reason.
bool rst_target_usable(const std::string& root);
