// File-name hooks of the host: local-name translation and the default directory.
#include "os/file_name_hooks.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "os/util_trace.h"

namespace {

using qk::os::TraceEdge;
using qk::os::traced_text;
using qk::os::util_trace;

std::atomic<DefaultDirectorySource> g_defaultDirectorySource{nullptr};

constexpr std::string_view kNullDevice = "NL:";

int apply_default_directory(std::string& out, const char* name, int wildcarding) {
    // One load serves both the null test and the call, so a source removed by another thread in
    // between cannot lead to a call through null.
    const DefaultDirectorySource source = g_defaultDirectorySource.load();
    const std::string folder = source != nullptr ? source() : std::string();
    if (folder.empty())
        return 0;
    const std::string_view spec = name != nullptr ? name : "";
    if (spec.empty()) {
        out = folder;
        if (wildcarding > 0)
            out += '*';
    } else if (spec.starts_with(kNullDevice)) {
        // Text after the prefix is dropped, so "NL:anything" gives result 3. The test is
        // case-sensitive: "nl:lower" is copied as an ordinary name.
        out = kNullDevice;
    } else {
        out = spec;
    }
    return static_cast<int>(out.size());
}

}  // namespace

void sys_set_default_directory_source(DefaultDirectorySource source) {
    g_defaultDirectorySource.store(source);
}

int sys_trans(char* destination, const char* source) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_trans", __LINE__,
               [&](std::ostream& out) { out << " inpspec [" << traced_text(source) << "]"; });
    // This must come before the exit trace, which prints `destination` as text.
    if (destination == nullptr)
        return 0;
    // A null name is given the refused length, so it takes the same path as one that is too long.
    // The longest accepted name has 1023 characters, leaving one byte for the terminator.
    const std::size_t length = source != nullptr ? std::strlen(source) : kSysTransSize;
    int result = 0;
    if (length < kSysTransSize) {
        std::memmove(destination, source, length + 1);  // callers may translate in place
        result = 1;
    } else {
        destination[0] = '\0';
    }
    util_trace(TraceEdge::Exit, gl_TraceSourceFile, "sys_trans", __LINE__, [&](std::ostream& out) {
        out << " outspec [" << destination << "] result [" << result << "]";
    });
    return result;
}

int sys_setdef(std::string& out, const char* name, int wildcarding) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_setdef", __LINE__, [&](std::ostream& trace) {
        trace << " name [" << traced_text(name) << "] wildcarding [" << wildcarding << "]";
    });
    // The rules sit in a helper with an early return, so that every outcome still reaches the exit
    // trace.
    const int result = apply_default_directory(out, name, wildcarding);
    util_trace(TraceEdge::Exit, gl_TraceSourceFile, "sys_setdef", __LINE__, [&](std::ostream& trace) {
        trace << " out [" << out << "] result [" << result << "]";
    });
    return result;
}
