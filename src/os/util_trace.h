// Entry and exit trace records of the host look-ups (the sys_ functions of this layer):
// written when motrace::tUTIL is on, entry records also under motrace::tENTER and exit
// records under motrace::tEXIT. The caller writes its traced values, each as its name,
// " [", the value and "]", after the leading "ENTER" or "EXIT".
#pragma once

#include <ostream>
#include <utility>

#include "diag/motrace.h"

namespace qk::os {

// Only entry and exit records are written here.
using TraceEdge = csl::TraceRecordKind;

// A text argument as it is traced: a null pointer shows as "(null)".
inline const char* traced_text(const char* text) { return text != nullptr ? text : "(null)"; }

// Writes one entry or exit record of function `func` when its switches are on; `write`
// gets the record's stream after the leading word.
template <class Write>
void util_trace(TraceEdge edge, const char* file, const char* func, unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tUTIL, edge, file, func, line, std::forward<Write>(write));
}

}  // namespace qk::os
