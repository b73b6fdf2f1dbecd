// Trace records and failure reports of the shared job table: records of the category
// motrace::tSHM (entry and exit records also under motrace::tENTER and motrace::tEXIT), and
// the one way every table operation reports an error it caught.
#pragma once

#include <ostream>
#include <source_location>

#include "diag/i18n_error.h"
#include "diag/motrace.h"

namespace csl {

// Writes one record of function `func` when tSHM is on; `write` gets its stream.
template <class Write>
void shmTrace(const char* func, Write&& write,
              const std::source_location& where = std::source_location::current()) {
    if (!motrace::tSHM) return;
    MoTrace trace(1);
    write(trace.Message(where.file_name(), func, where.line()));
}

// Writes the entry record of `func` when built and its exit record when destroyed.
class ShmTraceScope {
public:
    explicit ShmTraceScope(const char* func,
                           const std::source_location& where = std::source_location::current());
    ~ShmTraceScope();
    ShmTraceScope(const ShmTraceScope&) = delete;
    ShmTraceScope& operator=(const ShmTraceScope&) = delete;

private:
    const char* m_func;
    const char* m_file;
    unsigned m_line;
};

// Called inside a catch block of table operation `operation`: the caught error as a message
// error. A VI18NError (by value or by pointer) that holds a message is kept; any other
// error, a VError without message included, becomes message 4495 of module 60 with the
// operation's name. Caught error objects are deleted.
VI18NError tableFailure(const char* operation);

// Called inside a catch block of table operation `operation`: traces "failed" and logs the
// caught error, as tableFailure gives it, through the default logger.
void reportTableFailure(const char* operation,
                        const std::source_location& where = std::source_location::current());

}  // namespace csl
