// Entry and exit trace records of the host look-ups (the sys_ functions of this layer):
// written when motrace::tUTIL is on, entry records also under motrace::tENTER and exit
// records under motrace::tEXIT. The caller writes its traced values, each as its name,
// " [", the value and "]", after the leading "ENTER" or "EXIT".
#pragma once

#include <ostream>

#include "diag/motrace.h"

namespace qk::os {

enum class TraceEdge { Enter, Exit };

// A text argument as it is traced: a null pointer shows as "(null)".
inline const char* traced_text(const char* text) { return text != nullptr ? text : "(null)"; }

// Writes one entry or exit record of function `func` when its switches are on; `write`
// gets the record's stream after the leading word.
template <class Write>
void util_trace(TraceEdge edge, const char* file, const char* func, unsigned line, Write&& write) {
    const bool enter = edge == TraceEdge::Enter;
    if (!motrace::tUTIL && !(enter ? motrace::tENTER : motrace::tEXIT))
        return;
    csl::MoTrace trace(1);
    std::ostream& out = trace.Message(file, func, line);
    out << (enter ? csl::gl_MOTRACE_ENTRY_NAME : csl::gl_MOTRACE_EXIT_NAME);
    write(out);
}

}  // namespace qk::os
