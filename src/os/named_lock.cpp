// The named cross-process recursive lock and the System V semaphore behind it.
#include "os/named_lock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "diag/i18n_error.h"
#include "diag/module_table.h"

namespace OS {
namespace Traits {
namespace {

constexpr int kMsgKeyFailed = 7509;
constexpr int kMsgNoSemaphore = 4144;
constexpr int kProjectId = 's';
// How long a process that found the set waits for its creator to give it its value. The
// creator does so right after creating it; only a creator that died in between makes the
// wait run out.
constexpr auto kCreatorWait = std::chrono::seconds(10);

[[noreturn]] void raise(VI18NError* raw, int error) {
    std::unique_ptr<VI18NError> failure(raw);
    failure->SetChildError(
        std::make_unique<VI18NSystemError>(kUtilModule, static_cast<unsigned>(error)).release());
    throw failure.release();
}

int step(int semaphore, short delta, short flags) {
    sembuf op{};
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = flags;
    return semop(semaphore, &op, 1);
}

// The creator gives the new set its value with an operation, not with SETVAL alone, because
// an operation stamps the set's last-operation time: until then the set is not ready.
bool awaitCreator(int semaphore) {
    const auto deadline = std::chrono::steady_clock::now() + kCreatorWait;
    for (;;) {
        semid_ds status{};
        if (semctl(semaphore, 0, IPC_STAT, &status) == -1) return false;
        if (status.sem_otime != 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void Mutex::allocateLock(KPMUTEX* target, const std::string& name) {
    const key_t key = ftok(name.c_str(), kProjectId);
    if (key == -1) {
        const int error = errno;
        raise(new VI18NError(kUtilModule, kMsgKeyFailed, I18NMessage::Parameter(error)), error);
    }
    int semaphore = semget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (semaphore != -1) {
        if (semctl(semaphore, 0, SETVAL, 0) == -1 || step(semaphore, 1, 0) == -1) {
            // A set without its value would block every process that finds it.
            const int error = errno;
            semctl(semaphore, 0, IPC_RMID);
            raise(new VI18NError(kUtilModule, kMsgNoSemaphore, I18NMessage::Parameter(name)),
                  error);
        }
    } else if (errno == EEXIST) {
        semaphore = semget(key, 1, 0);
        if (semaphore != -1 && !awaitCreator(semaphore)) semaphore = -1;
    }
    if (semaphore == -1) {
        const int error = errno;
        raise(new VI18NError(kUtilModule, kMsgNoSemaphore, I18NMessage::Parameter(name)), error);
    }
    *target = semaphore;
}

bool Mutex::wait(KPMUTEX semaphore) {
    for (;;) {
        if (step(semaphore, -1, SEM_UNDO) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool Mutex::signal(KPMUTEX semaphore) { return step(semaphore, 1, SEM_UNDO) == 0; }

bool Mutex::remove(KPMUTEX semaphore) { return semctl(semaphore, 0, IPC_RMID) == 0; }

}  // namespace Traits

LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::LockableImpl(
    const std::string& name) {
    Traits::CriticalSection::create(m_mutex, name);
    try {
        Traits::Mutex::allocateLock(&m_semaphore, name);
    } catch (...) {
        Traits::CriticalSection::destroy(m_mutex);
        throw;
    }
}

LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::~LockableImpl() {
    if (m_count > 0) Traits::Mutex::signal(m_semaphore);
    Traits::CriticalSection::destroy(m_mutex);
}

bool LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::lock() {
    Traits::CriticalSection::lock(m_mutex);
    return enter();
}

bool LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::lock(
    unsigned timeout) {
    if (!Traits::CriticalSection::lock(m_mutex, timeout)) return false;
    return enter();
}

bool LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::enter() {
    if (++m_count == 1 && !Traits::Mutex::wait(m_semaphore)) {
        const int error = errno;
        --m_count;
        Traits::CriticalSection::unlock(m_mutex);
        errno = error;
        return false;
    }
    return true;
}

bool LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::unlock() {
    if (m_count <= 0) return false;
    // A set removed while held (by its last user) has nothing left to give back.
    if (--m_count == 0) Traits::Mutex::signal(m_semaphore);
    Traits::CriticalSection::unlock(m_mutex);
    return true;
}

bool LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>::removeLock() {
    if (m_semaphore == -1 || !Traits::Mutex::remove(m_semaphore)) return false;
    m_semaphore = -1;
    return true;
}

}  // namespace OS
