// csl::LocalSemaphore: the counting semaphore of the restore pipeline's queues and stream
// waiter. Only the threads of one restore use it, so it lives in the process's memory: a
// post or a wait that does not have to block makes no system call, where a System V
// semaphore costs one for each (several per restored file in the threaded models).
#pragma once

#include <condition_variable>
#include <mutex>

namespace csl {

class LocalSemaphore {
  public:
    explicit LocalSemaphore(long count) : m_count(count) {}
    LocalSemaphore(const LocalSemaphore&) = delete;
    LocalSemaphore& operator=(const LocalSemaphore&) = delete;

    // Adds one, waking a waiter if one is blocked.
    void post() {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_count;
            wake = m_waiters > 0;
        }
        // Woken after the lock is let go, the waiter does not block on it at once.
        if (wake) m_posted.notify_one();
    }

    // Waits until the value is positive and takes one.
    void wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_waiters;
        m_posted.wait(guard, [this] { return m_count > 0; });
        --m_waiters;
        --m_count;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    long m_count;
    int m_waiters = 0;
};

}  // namespace csl
