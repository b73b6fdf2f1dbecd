// The recursive POSIX mutex behind OS::LockableImpl<OS::Traits::CriticalSection> and
// csl::FIMutex.
#include "os/lockable_impl.h"

#include <errno.h>
#include <unistd.h>

namespace OS::Traits {

void CriticalSection::create(pthread_mutex_t& mutex, const std::string& /*name*/) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // POSIX does not promise that a default mutex can be locked again by its owner; the recursive
    // type counts the owner's locks instead of blocking it.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    // An initialised mutex no longer depends on the attributes object, so it can go here.
    pthread_mutexattr_destroy(&attributes);
}

void CriticalSection::destroy(pthread_mutex_t& mutex) { pthread_mutex_destroy(&mutex); }

bool CriticalSection::lock(pthread_mutex_t& mutex) {
    pthread_mutex_lock(&mutex);
    return true;
}

bool CriticalSection::lock(pthread_mutex_t& mutex, unsigned timeout) {
    // pthread_mutex_trylock returns its error code directly, so errno plays no part in telling a
    // busy mutex.
    return timedTry(
        timeout, [&mutex] { return pthread_mutex_trylock(&mutex) != EBUSY; },
        [] { usleep(100); });
}

bool CriticalSection::unlock(pthread_mutex_t& mutex) {
    pthread_mutex_unlock(&mutex);
    return true;
}

}  // namespace OS::Traits
