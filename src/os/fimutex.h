// csl::FIMutex, the recursive mutex of the restore pipeline's queues, and
// csl::FIScopedLock, its guard, which a holder may release early (for example before it
// waits on a semaphore) and take again.
#pragma once

#include <pthread.h>

namespace csl {

class FIMutex {
public:
    FIMutex();
    ~FIMutex();
    FIMutex(const FIMutex&) = delete;
    FIMutex& operator=(const FIMutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

class FIScopedLock {
public:
    // Locks the mutex.
    explicit FIScopedLock(FIMutex* mutex);
    // Unlocks it when still held.
    ~FIScopedLock();
    FIScopedLock(const FIScopedLock&) = delete;
    FIScopedLock& operator=(const FIScopedLock&) = delete;

    void lock();    // only while not held
    void unlock();  // only while held

private:
    FIMutex* m_mutex;
    bool m_locked;
};

}  // namespace csl
