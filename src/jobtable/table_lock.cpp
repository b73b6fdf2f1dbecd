// The scope guard of the shared job table's lock.
#include "jobtable/table_lock.h"

#include <cerrno>

#include "core/precondition.h"
#include "diag/i18n_error.h"

namespace csl {

TableLock::TableLock(OS::Lockable* lock) : m_lock(lock) {
    qk::require(lock != nullptr, "m_pLock != 0");
    if (!m_lock->lock()) {
        const int error = errno;  // before the allocation of the error object
        throw new VI18NSystemError(60, static_cast<unsigned>(error));
    }
}

}  // namespace csl
