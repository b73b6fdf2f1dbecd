// File-name hooks of the host: local-name translation and the job's default directory
// applied to file names.
#pragma once

#include <cstddef>
#include <string>

// Size of the destination buffer that callers of sys_trans provide.
inline constexpr std::size_t kSysTransSize = 1024;

// Writes the local form of file name `source` into `destination`, which holds
// kSysTransSize bytes. Names need no translation on this host: the name is copied
// unchanged and the result is 1. A null name, or one that does not fit (kSysTransSize
// characters or more), leaves `destination` empty and returns 0, so the caller fails on
// an empty name instead of working on a cut one.
int sys_trans(char* destination, const char* source);

// Applies the job's default directory to a file name:
//  - no default directory: returns 0 and leaves `out` unchanged, whatever the name;
//  - null or empty name: `out` = the default directory, with "*" appended when
//    `wildcarding` > 0;
//  - a name that begins with "NL:" (the null device): `out` = "NL:";
//  - any other name, absolute or relative: `out` = the name, unchanged.
// Returns the length of `out`.
int sys_setdef(std::string& out, const char* name, int wildcarding);

// Where sys_setdef reads the job's default directory from: a function that returns it,
// or the empty text when none is set. The job parameter layer, which holds it (its
// parameter 101), installs the source at start-up; until then there is none and
// sys_setdef returns 0. A null source removes it.
using DefaultDirectorySource = std::string (*)();
void sys_set_default_directory_source(DefaultDirectorySource source);
