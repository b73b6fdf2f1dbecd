// Trace records of the selection lists, written under motrace::tSELECTION; entry records
// also under motrace::tENTER and exit records under motrace::tEXIT. A traced value is
// written as its name, " [", the value and "]" (`traced`).
#pragma once

#include <ostream>
#include <source_location>

#include "diag/motrace.h"

namespace qk::select {

enum class TraceKind { Enter, Exit, Detail };

// Writes one record of `func` when its switches are on; `write` gets the record's stream
// after the leading "ENTER" or "EXIT" (nothing leads a detail record).
template <class Write>
void trace(TraceKind kind, const char* func, Write&& write,
           const std::source_location& where = std::source_location::current()) {
    const bool on = motrace::tSELECTION || (kind == TraceKind::Enter && motrace::tENTER) ||
                    (kind == TraceKind::Exit && motrace::tEXIT);
    if (!on) return;
    csl::MoTrace record(1);
    std::ostream& out = record.Message(where.file_name(), func, where.line());
    if (kind == TraceKind::Enter) out << csl::gl_MOTRACE_ENTRY_NAME;
    if (kind == TraceKind::Exit) out << csl::gl_MOTRACE_EXIT_NAME;
    write(out);
}

template <class T>
struct Traced {
    const char* name;
    const T& value;
};

template <class T>
Traced<T> traced(const char* name, const T& value) {
    return {name, value};
}

template <class T>
std::ostream& operator<<(std::ostream& out, const Traced<T>& t) {
    return out << t.name << " [" << t.value << "]";
}

}  // namespace qk::select
