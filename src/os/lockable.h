// OS::Lockable, the lock interface of the operating-system layer, and OS::AutoLock, its
// scope guard. The trace writer, the plug-in log service and thread objects lock through
// this interface; the process-local form is OS::LockableImpl (lockable_impl.h), the
// named cross-process form belongs to the job table.
#pragma once

namespace OS {

class Lockable {
public:
    Lockable() = default;
    Lockable(const Lockable&) = delete;
    Lockable& operator=(const Lockable&) = delete;
    virtual ~Lockable() = default;

    // Blocks until the lock is held; true when it was taken.
    virtual bool lock() = 0;
    // Gives up after about `timeout` microseconds; true when the lock was taken.
    virtual bool lock(unsigned timeout) = 0;
    virtual bool unlock() = 0;
};

// Holds a lock for one scope: lock() on construction, unlock() on destruction when the
// lock was taken. The object must not be null.
class AutoLock {
public:
    explicit AutoLock(Lockable* object);
    ~AutoLock();
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

private:
    bool m_locked;
    Lockable* object;
};

}  // namespace OS
