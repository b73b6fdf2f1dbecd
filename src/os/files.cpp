// File and process operations of the operating-system layer.
#include "os/files.h"

FILE* sys_fopen(const char* path, const char* mode, int /*unused*/) {
    if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
    return fopen64(path, mode);
}
