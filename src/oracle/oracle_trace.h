// Trace records of the Oracle connector: entry and exit records when motrace::tORACLE or the
// entry or exit switch is on, detail records under motrace::tORACLE alone. The caller writes
// the record's words (after ENTER or EXIT, beginning with a blank); a traced value follows
// its label as "[" value "]".
#pragma once

#include <ostream>

#include "diag/motrace.h"
#include "diag/traceswitches.h"

namespace OraclePlugin::trace {

enum class Record { Enter, Exit, Detail };

template <class Write>
void oracle_trace(Record kind, const char* file, const char* func, unsigned line, Write&& write) {
    bool on = motrace::tORACLE;
    if (kind == Record::Enter) on = on || motrace::tENTER;
    if (kind == Record::Exit) on = on || motrace::tEXIT;
    if (!on) return;
    csl::MoTrace trace(1);
    std::ostream& out = trace.Message(file, func, line);
    if (kind == Record::Enter) out << csl::gl_MOTRACE_ENTRY_NAME;
    if (kind == Record::Exit) out << csl::gl_MOTRACE_EXIT_NAME;
    write(out);
}

}  // namespace OraclePlugin::trace
