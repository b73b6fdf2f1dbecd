// Detail trace records of the plug-in framework, written under a category switch.
#pragma once

#include <ostream>
#include <utility>

#include "diag/motrace.h"

namespace plugins_detail {

template <class Write>
void trace_detail(bool category, const char* file, const char* func, unsigned line, Write&& write) {
    csl::TraceCategoryRecord(category, csl::TraceRecordKind::Detail, file, func, line,
                             std::forward<Write>(write));
}

}  // namespace plugins_detail
