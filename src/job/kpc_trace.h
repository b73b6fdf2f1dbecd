// Trace records of the task-document code, written under motrace::tKPCPARSE; entry records
// also under motrace::tENTER and exit records under motrace::tEXIT.
#pragma once

#include <ostream>
#include <source_location>

#include "diag/motrace.h"

namespace job::kpc {

// Writes one record of function `func` when tKPCPARSE is on; `write` gets its stream.
template <class Write>
void Trace(const char* func, Write&& write,
           const std::source_location& where = std::source_location::current()) {
    if (!motrace::tKPCPARSE) return;
    csl::MoTrace trace(1);
    write(trace.Message(where.file_name(), func, where.line()));
}

// Writes the entry record of `func` on construction and its exit record on destruction.
class TraceScope {
public:
    explicit TraceScope(const char* func,
                        const std::source_location& where = std::source_location::current())
        : m_func(func), m_file(where.file_name()), m_line(where.line()) {
        if (motrace::tKPCPARSE || motrace::tENTER) {
            csl::MoTrace trace(1);
            trace.Message(m_file, m_func, m_line) << csl::gl_MOTRACE_ENTRY_NAME;
        }
    }
    ~TraceScope() {
        if (motrace::tKPCPARSE || motrace::tEXIT) {
            csl::MoTrace trace(1);
            trace.Message(m_file, m_func, m_line) << csl::gl_MOTRACE_EXIT_NAME;
        }
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

private:
    const char* m_func;
    const char* m_file;
    unsigned m_line;
};

}  // namespace job::kpc
