// Trace records of the task-document code, written under motrace::tKPCPARSE; entry records
// also under motrace::tENTER and exit records under motrace::tEXIT.
#pragma once

#include <source_location>
#include <utility>

#include "job/job_trace.h"

namespace job::kpc {

// Writes one record of function `func` when tKPCPARSE is on; `write` gets its stream.
template <class Write>
void Trace(const char* func, Write&& write,
           const std::source_location& where = std::source_location::current()) {
    TraceRecord(motrace::tKPCPARSE, func, std::forward<Write>(write), where);
}

// Writes the entry record of `func` on construction and its exit record on destruction.
class TraceScope : public job::TraceScope {
  public:
    explicit TraceScope(const char* func,
                        const std::source_location& where = std::source_location::current())
        : job::TraceScope(motrace::tKPCPARSE, func, where) {}
};

}  // namespace job::kpc
