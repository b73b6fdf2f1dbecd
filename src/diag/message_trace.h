// Trace records of the message code: entry and exit records, written when the MESSAGE
// category or the entry (exit) switch is on, and plain records under MESSAGE alone.
#pragma once

#include <ostream>

#include "diag/motrace.h"
#include "diag/traceswitches.h"

namespace diag {

inline bool message_entry_traced() { return motrace::tMESSAGE || motrace::tENTER; }
inline bool message_exit_traced() { return motrace::tMESSAGE || motrace::tEXIT; }

// Writes one record when `on`; `write` puts the record's text into the stream it is given.
template <class Write>
void message_trace(bool on, const char* file, const char* func, unsigned line, Write write) {
    if (!on) return;
    csl::MoTrace record(1);
    write(record.Message(file, func, line));
}

// The plain entry and exit records of a function.
inline void message_trace_entry(const char* file, const char* func, unsigned line) {
    message_trace(message_entry_traced(), file, func, line,
                  [](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME; });
}
inline void message_trace_exit(const char* file, const char* func, unsigned line) {
    message_trace(message_exit_traced(), file, func, line,
                  [](std::ostream& out) { out << csl::gl_MOTRACE_EXIT_NAME; });
}

}  // namespace diag
