// The counting semaphore of the restore pipeline.
#include "os/fisemaphore.h"

#include <cerrno>

#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "os/private_semaphore.h"

namespace csl {
namespace {

constexpr int kCreateFailed = 8234;
constexpr int kPostFailed = 8242;
constexpr int kWaitFailed = 8243;

// Throws the module's error with the system error of `error` as its child.
[[noreturn]] void raise(int message, int error) {
    auto failure = std::make_unique<VI18NError>(kUtilModule, message);
    failure->SetChildError(
        std::make_unique<VI18NSystemError>(kUtilModule, static_cast<unsigned>(error)).release());
    throw failure.release();
}

}  // namespace

FISemaphore::FISemaphore(long count)
    : m_count(static_cast<std::int32_t>(count)), m_semid(_CreateSemaphore(m_count)) {
    if (m_semid == -1) raise(kCreateFailed, errno);
}

FISemaphore::~FISemaphore() { _ReleaseSemaphore(m_semid); }

void FISemaphore::post() {
    while (_SignalSemaphore(m_semid) == -1) {
        if (errno != EINTR) raise(kPostFailed, errno);
    }
}

void FISemaphore::wait() {
    while (_WaitOnSemaphore(m_semid) == -1) {
        if (errno != EINTR) raise(kWaitFailed, errno);
    }
}

}  // namespace csl
