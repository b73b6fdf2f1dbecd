// The named cross-process recursive lock: OS::LockableImpl over
// OS::Traits::_MutexRecursive<OS::Traits::CriticalSection, OS::Traits::Mutex>. A recursive
// POSIX mutex serialises the threads of one process; one System V semaphore, found through
// the lock's name (an existing file, given to ftok), serialises the processes. The shared
// job table is the one user: every process that attaches to it builds this lock on the
// table's key file.
//
// Lock order: the mutex first, then the semaphore; they are given back in reverse. Only the
// outermost lock() of a thread waits on the semaphore and only the matching outermost
// unlock() signals it. Every semaphore operation uses SEM_UNDO, so the system gives the
// semaphore back when a holding process ends.
#pragma once

#include <pthread.h>

#include <string>

#include "os/lockable_impl.h"

namespace OS {
namespace Traits {

// The cross-process half: a set of one System V semaphore, value 1 when free. The set
// belongs to this user alone (permissions 0600): only processes of this system, running as
// one user, share it.
struct Mutex {
    using KPMUTEX = int;  // semaphore-set id; -1 for none

    // Creates the set of `name` (key ftok(name, 's')) and gives it the value 1, or finds
    // the set that another process created and waits until its creator has given it its
    // value. Stores the id in *target. Throws a VError* (a VI18NError of module 60 with the
    // system error as child): 7509 with the error number when the key cannot be made (the
    // file `name` must exist); 4144 with the name when the set can be neither created and
    // set nor found.
    static void allocateLock(KPMUTEX* target, const std::string& name);
    // Takes the semaphore, waiting while another process holds it. A wait ended by a
    // signal is resumed. False, with errno set, when the set is gone (removed meanwhile)
    // or the wait fails otherwise.
    static bool wait(KPMUTEX semaphore);
    // Gives the semaphore back; false with errno set when that fails.
    static bool signal(KPMUTEX semaphore);
    // Removes the set from the system; false with errno set when that fails.
    static bool remove(KPMUTEX semaphore);
};

// Names the pairing of a process-local recursive mutex and a cross-process lock; the
// lock built from it is the specialisation of LockableImpl below.
template <class Local, class Shared>
struct _MutexRecursive;

}  // namespace Traits

template <>
class LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>
    : public Lockable {
public:
    // Builds the mutex and allocates the semaphore of `name` (allocateLock); the errors of
    // allocateLock leave the constructor.
    explicit LockableImpl(const std::string& name);
    // Gives the semaphore back when this process still holds it, then destroys the mutex.
    ~LockableImpl() override;

    // True once this thread holds the lock. False, with nothing held, when the semaphore
    // cannot be taken (its set was removed): the lock is never reported as held without
    // the semaphore.
    bool lock() override;
    // Tries for the mutex for about `timeout` microseconds (the timed schedule of
    // CriticalSection); false when another thread of this process keeps it. Once the mutex
    // is held it waits on the semaphore without limit, as lock() does.
    bool lock(unsigned timeout) override;
    // Ends one hold of this thread; the outermost one gives the semaphore back. False when
    // the lock is not held.
    bool unlock() override;

    // Removes the semaphore set from the system. Only for the last user of the name: a
    // process that waits on the set then sees its lock() fail. Later lock() calls on this
    // object fail too. True when the set was removed.
    bool removeLock();

private:
    // Counts one more hold of the thread that has just taken the mutex and, for the
    // outermost hold, takes the semaphore; on failure undoes both.
    bool enter();

    pthread_mutex_t m_mutex;                // process-local, recursive
    Traits::Mutex::KPMUTEX m_semaphore = -1;
    int m_count = 0;  // nested holds in this process; changed only under m_mutex
};

using NamedRecursiveLock =
    LockableImpl<Traits::_MutexRecursive<Traits::CriticalSection, Traits::Mutex>>;

}  // namespace OS
