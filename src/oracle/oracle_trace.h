// Trace records of the Oracle connector: entry and exit records when motrace::tORACLE or the
// entry or exit switch is on, detail records under motrace::tORACLE alone. The caller writes
// the record's words (after ENTER or EXIT, beginning with a blank); a traced value follows
// its label as "[" value "]".
#pragma once

#include <ostream>
#include <utility>

#include "diag/motrace.h"
#include "diag/traceswitches.h"

namespace OraclePlugin::trace {

using Record = csl::TraceRecordKind;

template <class Write>
void oracle_trace(Record kind, const char* file, const char* func, unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tORACLE, kind, file, func, line, std::forward<Write>(write));
}

}  // namespace OraclePlugin::trace
