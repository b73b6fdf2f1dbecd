// Threads over POSIX threads: csl::ThreadRunnable (the body of a thread), csl::Threading
// (static thread primitives on a csl::ThreadHandle) and csl::Thread (a lockable object
// that starts one body at a time and stops it when destroyed).
//
// Two platform adaptations. A handle names a record of the started thread instead of a
// 32-bit POSIX id, which cannot hold a pthread_t here. And threads are never cancelled
// asynchronously (undefined for C++ code on this C library): terminateThread asks the
// body to stop through ThreadRunnable::stop() and joins it, so a body that may be stopped
// must poll mayStop(); whether a thread still runs is read from a flag that the thread
// clears when its body returns.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "core/precondition.h"
#include "os/lockable.h"
#include "os/lockable_impl.h"

namespace csl {

// The body of a thread. run() does the work and polls mayStop() to end early; the base
// never interrupts run by itself.
class ThreadRunnable {
public:
    ThreadRunnable() = default;
    ThreadRunnable(const ThreadRunnable&) = delete;
    ThreadRunnable& operator=(const ThreadRunnable&) = delete;
    virtual ~ThreadRunnable() = default;

    // A name for traces, such as "RBlockProcessorThread".
    virtual std::string getDisplayName() const = 0;
    virtual void run() = 0;
    // Asks the body to end; may be called from any thread.
    virtual void stop() { m_stop.store(true); }
    virtual bool mayStop() const { return m_stop.load(); }

private:
    std::atomic<bool> m_stop{false};
};

namespace detail {
struct ThreadRecord;
}

// Names one thread started by Threading::startThread; an empty handle stands for "no
// thread" (the 0 handle). Handles move, they do not copy. Dropping a handle whose thread
// was never joined detaches that thread, so it frees itself when its body returns.
class ThreadHandle {
public:
    ThreadHandle() noexcept = default;
    ThreadHandle(std::nullptr_t) noexcept {}
    ThreadHandle(ThreadHandle&& other) noexcept = default;
    ThreadHandle& operator=(ThreadHandle&& other) noexcept;
    ThreadHandle& operator=(std::nullptr_t) noexcept;
    ~ThreadHandle();

    explicit operator bool() const noexcept { return m_record != nullptr; }

private:
    friend class Threading;
    void release() noexcept;

    std::shared_ptr<detail::ThreadRecord> m_record;
};

// Static thread primitives. Null handle pointers are programming errors where the table
// of operations says so ("thread != 0", "thrd != 0").
class Threading {
public:
    using handle_type = ThreadHandle;

    // Empties *thread, then starts a joinable thread that runs object->run(); true when
    // the thread was created.
    static bool startThread(ThreadRunnable* object, ThreadHandle* thread);
    // Empty handle: true. Otherwise asks the body to stop, joins the thread and empties
    // the handle; true when the join succeeded.
    static bool terminateThread(ThreadHandle* thrd);
    // True while the thread's body has not returned.
    static bool isThreadRunning(ThreadHandle* thrd);
    // Joins the thread without time limit (the timeout is not used) and empties the handle
    // on success; returns the join's error code, 0 at once for a null or empty handle.
    static int waitThread(ThreadHandle* thread, unsigned timeout);
    // Nothing: a joined thread holds nothing more.
    static void freeResources(ThreadHandle* thread);
    // True when the pointer is not null and the handle is not empty.
    static bool isAlive(ThreadHandle* thread);
    static unsigned getThreadExitCode(ThreadHandle* thread);
    // The id printed in trace line heads: 0 on this platform.
    static unsigned getCurrentThreadId();
};

// A lockable thread object: starts its body at most once while it runs and, when
// destroyed while started, stops and joins it. The body is not owned. The owner may join
// the thread itself with ThreadingT::waitThread(getHandle(), ...).
template <class ThreadingT, class LockTraits>
class Thread : public OS::LockableImpl<LockTraits> {
public:
    explicit Thread(ThreadRunnable* runnable) : m_runnableObject(runnable) {}

    ~Thread() override {
        // The handle is taken out under the object's lock, and the body is stopped and
        // joined outside it, so a body that locks this object cannot block its own end.
        typename ThreadingT::handle_type handle;
        bool started = false;
        {
            OS::AutoLock guard(this);
            started = m_started;
            handle = std::move(m_handle);
        }
        if (started) {
            ThreadingT::terminateThread(&handle);
            ThreadingT::freeResources(&handle);
        }
    }

    // False while an earlier start still runs, or when the thread cannot be created.
    bool start() {
        OS::AutoLock outer(this);
        OS::AutoLock inner(this);
        if (m_started && ThreadingT::isThreadRunning(&m_handle)) return false;
        qk::require(m_runnableObject != nullptr, "m_runnableObject != 0");
        if (!ThreadingT::startThread(m_runnableObject, &m_handle)) return false;
        m_started = true;
        return true;
    }

    typename ThreadingT::handle_type* getHandle() { return &m_handle; }

private:
    ThreadRunnable* m_runnableObject;
    bool m_started = false;
    typename ThreadingT::handle_type m_handle;
};

}  // namespace csl
