// The program folder of the process.
#include "os/program_dir.h"

#include <unistd.h>

#include <cstring>

#include "os/util_trace.h"

// Keeps one process-wide folder name in a fixed array that the setter fills, from its argument or
// the working directory, and the getter copies out. Both trace their entry and their result.
char g_programdir[kProgramDirSize] = {};

namespace {

using qk::os::TraceEdge;
using qk::os::util_trace;

// The caller passes its own name and line, so the record points to it and not to this helper.
void trace_result(const char* func, unsigned line, int result) {
    util_trace(TraceEdge::Exit, gl_TraceSourceFile, func, line, [&](std::ostream& out) {
        out << " programdir [" << g_programdir << "] result [" << result << "]";
    });
}

}  // namespace

int sys_setprogramdir(const char* folder) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_setprogramdir", __LINE__, [&](std::ostream& out) {
        out << " folder [" << qk::os::traced_text(folder) << "]";
    });
    int result = 0;
    if (folder == nullptr || *folder == '\0') {
        // A working directory that does not fit with its terminator makes getcwd fail; it is not
        // cut as a given folder is.
        if (getcwd(g_programdir, kProgramDirSize) == nullptr)
            g_programdir[0] = '\0';  // what getcwd leaves on failure is unspecified
        else
            result = 1;
    } else {
        std::strncpy(g_programdir, folder, kProgramDirSize);
        result = 1;
    }
    // strncpy writes no terminator when the folder has 1024 characters or more; strlen below
    // relies on this one.
    g_programdir[kProgramDirSize - 1] = '\0';
    if (result != 0)
        result = static_cast<int>(std::strlen(g_programdir));
    trace_result("sys_setprogramdir", __LINE__, result);
    return result;
}

int sys_getprogramdir(char* buffer, int size) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_getprogramdir", __LINE__,
               [&](std::ostream& out) { out << " size [" << size << "]"; });
    const std::size_t length = std::strlen(g_programdir);
    int result = 0;
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (buffer != nullptr && size > 0 && static_cast<std::size_t>(size) >= length + 1) {
        std::memcpy(buffer, g_programdir, length + 1);
        // With 10 characters and size 16, bytes 0 to 10 are copied, byte 15 is cleared and bytes
        // 11 to 14 stay as they were.
        buffer[size - 1] = '\0';
        result = static_cast<int>(length);
    }
    trace_result("sys_getprogramdir", __LINE__, result);
    return result;
}
