// Trace records of the selection lists, written under motrace::tSELECTION; entry records
// also under motrace::tENTER and exit records under motrace::tEXIT. A traced value is
// written as its name, " [", the value and "]" (`traced`).
#pragma once

#include <ostream>
#include <source_location>
#include <utility>

#include "diag/motrace.h"

namespace qk::select {

using TraceKind = csl::TraceRecordKind;

// Writes one record of `func` when its switches are on; `write` gets the record's stream
// after the leading "ENTER" or "EXIT" (nothing leads a detail record).
template <class Write>
void trace(TraceKind kind, const char* func, Write&& write,
           const std::source_location& where = std::source_location::current()) {
    csl::TraceCategoryRecord(motrace::tSELECTION, kind, where.file_name(), func, where.line(),
                             std::forward<Write>(write));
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
