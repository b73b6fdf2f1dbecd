// csl::TableLock: holds the shared job table's lock for one scope. Unlike OS::AutoLock it
// never lets its scope run without the lock: when the lock cannot be taken (its semaphore
// was removed) it throws.
#pragma once

#include "os/lockable.h"

namespace csl {

class TableLock {
public:
    // Takes the lock (not null); throws a VI18NError* (module 60, the system error of the
    // failed wait) when it cannot be taken.
    explicit TableLock(OS::Lockable* lock);
    ~TableLock() { m_lock->unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    OS::Lockable* m_lock;
};

}  // namespace csl
