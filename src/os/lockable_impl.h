// OS::LockableImpl<OS::Traits::CriticalSection>: the process-local OS::Lockable over a
// recursive POSIX mutex, and the trait that carries the mutex operations (shared with
// csl::FIMutex).
#pragma once

#include <pthread.h>

#include <string>

#include "os/lockable.h"

namespace OS {
namespace Traits {

// Operations on a recursive POSIX mutex: the owning thread may lock it again without
// blocking and must unlock it as often. Results report success even when the POSIX call
// fails; only a busy mutex counts as a failure, and only for the timed lock.
struct CriticalSection {
    using handle_type = pthread_mutex_t;

    // The name is for the named cross-process form; a process-local mutex has none.
    static void create(pthread_mutex_t& mutex, const std::string& name);
    static void destroy(pthread_mutex_t& mutex);
    static bool lock(pthread_mutex_t& mutex);
    // One try; when busy and `timeout` is not 0, timeout/100 further tries 100
    // microseconds apart and one final try (timedTry).
    static bool lock(pthread_mutex_t& mutex, unsigned timeout);
    static bool unlock(pthread_mutex_t& mutex);
};

// The try schedule of a timed lock. `tryOnce()` returns true when the lock was taken,
// `pause()` sleeps 100 microseconds. Tries once; when that fails and `timeout` is 0,
// gives up; otherwise makes timeout/100 further tries with a pause after each failed one,
// then one final try that decides. The whole wait is about `timeout` microseconds.
template <class Try, class Pause>
bool timedTry(unsigned timeout, Try&& tryOnce, Pause&& pause) {
    if (tryOnce()) return true;
    if (timeout == 0) return false;
    for (unsigned n = timeout / 100; n > 0; --n) {
        if (tryOnce()) return true;
        pause();
    }
    return tryOnce();
}

}  // namespace Traits

template <class LockTraits>
class LockableImpl : public Lockable {
public:
    explicit LockableImpl(const std::string& name = std::string()) {
        LockTraits::create(m_handle, name);
    }
    ~LockableImpl() override { LockTraits::destroy(m_handle); }

    bool lock() override { return LockTraits::lock(m_handle); }
    bool lock(unsigned timeout) override { return LockTraits::lock(m_handle, timeout); }
    bool unlock() override { return LockTraits::unlock(m_handle); }

private:
    typename LockTraits::handle_type m_handle;
};

}  // namespace OS
