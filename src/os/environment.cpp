// Environment look-ups of the host.
#include "os/environment.h"

#include <cstdlib>

#include "os/util_trace.h"

namespace {
}

int sys_getvar(const char* name, std::string& value, int index) {
    using qk::os::TraceEdge;
    qk::os::util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_getvar", __LINE__, [&](std::ostream& out) {
        out << " name [" << qk::os::traced_text(name) << "] index [" << index << "]";
    });
    const char* text = name != nullptr ? std::getenv(name) : nullptr;
    // getenv is not called for a null name, and an unset variable also yields null, so both end as
    // the empty text here. The result 0 therefore cannot tell an unset variable from one set to
    // nothing.
    value = text != nullptr ? text : "";
    const int length = static_cast<int>(value.size());
    qk::os::util_trace(TraceEdge::Exit, gl_TraceSourceFile, "sys_getvar", __LINE__, [&](std::ostream& out) {
        out << " value [" << value << "] result [" << length << "]";
    });
    return length;
}
