// Trace records of the job layer: one record written when its switch is on, and the entry
// and exit records of a function, each under its category's switch (motrace::tPRS for the
// parameter store, motrace::tKPCPARSE for task documents) and also under motrace::tENTER
// and motrace::tEXIT.
#pragma once

#include <ostream>
#include <source_location>

#include "diag/motrace.h"

namespace job {

// Writes one record of function `func` when `on`; `write` gets its stream.
template <class Write>
void TraceRecord(bool on, const char* func, Write&& write,
                 const std::source_location& where = std::source_location::current()) {
    if (!on) return;
    csl::MoTrace trace(1);
    write(trace.Message(where.file_name(), func, where.line()));
}

// Writes the entry record of `func` on construction and its exit record on destruction,
// when `category` (read each time) or the entry or exit switch is on.
class TraceScope {
  public:
    TraceScope(const bool& category, const char* func,
               const std::source_location& where = std::source_location::current())
        : m_category(category), m_func(func), m_where(where) {
        Edge(csl::TraceRecordKind::Enter);
    }
    ~TraceScope() { Edge(csl::TraceRecordKind::Exit); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

  private:
    void Edge(csl::TraceRecordKind kind) const {
        csl::TraceCategoryRecord(m_category, kind, m_where.file_name(), m_func, m_where.line(),
                                 [](std::ostream&) {});
    }

    const bool& m_category;
    const char* m_func;
    std::source_location m_where;
};

}  // namespace job
