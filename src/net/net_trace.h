// Trace records of the network layer: entry, exit and detail records written under
// motrace::tNET (entry and exit records also under motrace::tENTER and motrace::tEXIT).
#pragma once

#include <ostream>
#include <utility>

#include "diag/motrace.h"

namespace qk::net {

template <class Write>
void net_trace(csl::TraceRecordKind kind, const char* file, const char* func, unsigned line,
               Write&& write) {
    csl::TraceCategoryRecord(motrace::tNET, kind, file, func, line, std::forward<Write>(write));
}

// An entry record with nothing after the leading word.
inline void net_trace_enter(const char* file, const char* func, unsigned line) {
    net_trace(csl::TraceRecordKind::Enter, file, func, line, [](std::ostream&) {});
}

}  // namespace qk::net
