// The program folder of the process.
#include "os/program_dir.h"

#include <unistd.h>

#include <cstring>

char g_programdir[kProgramDirSize] = {};

int sys_setprogramdir(const char* folder) {
    if (folder == nullptr || *folder == '\0') {
        if (getcwd(g_programdir, kProgramDirSize) == nullptr) {
            // What getcwd leaves behind on failure is unspecified: keep no half name.
            g_programdir[0] = '\0';
            return 0;
        }
    } else {
        std::strncpy(g_programdir, folder, kProgramDirSize);
    }
    g_programdir[kProgramDirSize - 1] = '\0';
    return static_cast<int>(std::strlen(g_programdir));
}

int sys_getprogramdir(char* buffer, int size) {
    const std::size_t length = std::strlen(g_programdir);
    if (buffer == nullptr || size < 0 || static_cast<std::size_t>(size) < length + 1)
        return 0;
    std::memcpy(buffer, g_programdir, length + 1);
    buffer[size - 1] = '\0';
    return static_cast<int>(length);
}
