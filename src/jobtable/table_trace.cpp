// Trace records and failure reports of the shared job table.
#include "jobtable/table_trace.h"

#include <memory>
#include <ostream>

namespace csl {
namespace {

void edgeRecord(TraceRecordKind kind, const char* file, const char* func, unsigned line) {
    TraceCategoryRecord(motrace::tSHM, kind, file, func, line, [](std::ostream&) {});
}

}  // namespace

// The name and file pointers are kept, not copied, so the function name must outlive the scope.
// The exit record repeats the line given here.
ShmTraceScope::ShmTraceScope(const char* func, const std::source_location& where)
    : m_func(func), m_file(where.file_name()), m_line(where.line()) {
    edgeRecord(TraceRecordKind::Enter, m_file, m_func, m_line);
}

ShmTraceScope::~ShmTraceScope() {
    edgeRecord(TraceRecordKind::Exit, m_file, m_func, m_line);
}

VI18NError tableFailure(const char* operation) {
    try {
        // Rethrows the exception being handled so that the clauses below can sort it by type. With
        // none in progress, this ends the program through std::terminate.
        throw;
    } catch (VI18NError* raw) {
        const std::unique_ptr<VI18NError> error(raw);
        if (error->IsError()) return *error;
    } catch (VError* raw) {
        const std::unique_ptr<VError> error(raw);
    } catch (VI18NError& error) {
        if (error.IsError()) return error;
    } catch (...) {
    }
    // Reached by every error that was not returned above, including message errors whose IsError
    // is false.
    return VI18NError(60, 4495, I18NMessage::Parameter(operation));
}

void reportTableFailure(const char* operation, const std::source_location& where) {
    shmTrace(operation, [](std::ostream& out) { out << "failed"; }, where);
    tableFailure(operation).LogShow();
}

}  // namespace csl
