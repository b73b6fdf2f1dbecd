// File and process operations of the operating-system layer.
#pragma once

#include <cstdio>

// Opens a stream with 64-bit positions. A null or empty path, or a null mode, gives null
// without trying; otherwise null on failure with errno set. The last argument is unused.
FILE* sys_fopen(const char* path, const char* mode, int unused);
