// The queue that carries blocks between the threads of the restore pipeline: the
// interfaces csl::IQueue and csl::IQueueData, and csl::QueueDataT, a first-in first-out
// queue guarded by a mutex, whose consumers block on a counting semaphore outside the lock
// (std::counting_semaphore: a push or pop that need not block makes no system call).
//
// A push never blocks (the capacity is only reported). A pop blocks until an item is there.
// stop() is one-way: every later push or pop throws StreamQueueError, and up to five pops
// blocked at that moment wake and throw too, which is how a failing pipeline thread
// releases the parties that wait on it.
#pragma once

#include <cstdint>
#include <deque>
#include <queue>
#include <semaphore>

#include "os/fimutex.h"
#include "restore/stream_error.h"

namespace csl {

class IQueue {
  public:
    virtual ~IQueue() = default;
    virtual std::uint32_t size() = 0;
    // The capacity given at creation; an unbounded queue reports 0xFFFFFFFF.
    virtual std::uint32_t capacity() = 0;
    virtual void stop() = 0;
};

template <class T>
class IQueueData : public IQueue {
  public:
    virtual void push(const T& item) = 0;
    virtual T pop() = 0;
};

template <class T, class Container = std::queue<T, std::deque<T>>>
class QueueDataT : public IQueueData<T> {
  public:
    // Wake-ups that stop() posts: so many blocked pops leave with the error.
    static constexpr int kStopWakeUps = 5;
    static constexpr std::int32_t kUnbounded = -1;

    explicit QueueDataT(std::int32_t capacity) : m_capacity(capacity), m_available(0) {}
    QueueDataT(const QueueDataT&) = delete;
    QueueDataT& operator=(const QueueDataT&) = delete;

    std::uint32_t size() override {
        FIScopedLock guard(&m_lock);
        return static_cast<std::uint32_t>(m_items.size());
    }

    std::uint32_t capacity() override { return static_cast<std::uint32_t>(m_capacity); }

    void stop() override {
        FIScopedLock guard(&m_lock);
        if (m_stopped) return;
        m_stopped = true;
        for (int i = 0; i < kStopWakeUps; ++i) m_available.release();
    }

    void push(const T& item) override {
        FIScopedLock guard(&m_lock);
        if (m_stopped) throw StreamQueueError();
        m_items.push(item);
        m_available.release();
    }

    T pop() override {
        if (stopped()) throw StreamQueueError();
        m_available.acquire();
        FIScopedLock guard(&m_lock);
        // A count may be left over from a stop that found nothing blocked, or be the wake-up
        // of an item another consumer took: wait again while there is nothing to take.
        while (!m_stopped && m_items.empty()) {
            guard.unlock();
            m_available.acquire();
            guard.lock();
        }
        if (m_stopped) throw StreamQueueError();
        T item = m_items.front();
        m_items.pop();
        return item;
    }

  private:
    bool stopped() {
        FIScopedLock guard(&m_lock);
        return m_stopped;
    }

    bool m_stopped = false;
    std::int32_t m_capacity;
    Container m_items;
    FIMutex m_lock;
    std::counting_semaphore<> m_available;
};

}  // namespace csl
