// csl::StreamWaiter: the producer's wait for the pipeline to drain.
#include "restore/stream_waiter.h"

namespace csl {

StreamWaiter::StreamWaiter() : m_signal(0) {}

void StreamWaiter::wait() {
    m_signal.acquire();
    FIScopedLock guard(&m_lock);
    while (!m_finished) {
        // finished() needs m_lock to set the flag, so holding it while blocked in acquire() would
        // keep the wake-up from ever coming.
        guard.unlock();
        m_signal.acquire();
        guard.lock();
    }
    m_finished = false;
}

void StreamWaiter::finished() {
    FIScopedLock guard(&m_lock);
    m_finished = true;
    m_signal.release();
}

void StreamWaiter::failed() {
    {
        // The scope frees m_lock before finished() takes it again.
        FIScopedLock guard(&m_lock);
        m_failed = true;
    }
    finished();
}

bool StreamWaiter::hasFailed() {
    FIScopedLock guard(&m_lock);
    return m_failed;
}

}  // namespace csl
