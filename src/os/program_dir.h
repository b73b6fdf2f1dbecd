// The program folder: one process-wide folder name, set once at start-up and only
// read afterwards (it is not guarded by a lock).
#pragma once

#include <cstddef>

// Capacity of the program folder in bytes, the terminating NUL included.
inline constexpr std::size_t kProgramDirSize = 1024;

// The program folder, empty at start.
extern char g_programdir[kProgramDirSize];

// Stores `folder`, or the current working directory when `folder` is null or empty,
// cut to kProgramDirSize - 1 characters. Returns the stored length, or 0 when the
// working directory cannot be read (the folder is then empty).
int sys_setprogramdir(const char* folder);

// Copies the program folder into `buffer` and returns the copied length; returns 0 and
// copies nothing when `size` is smaller than that length + 1. The byte at index
// size - 1 is always NUL after a copy.
int sys_getprogramdir(char* buffer, int size);
