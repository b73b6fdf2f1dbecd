// csl::FIMutex and csl::FIScopedLock over the recursive mutex of the OS layer.
#include "os/fimutex.h"

#include "core/precondition.h"
#include "os/lockable_impl.h"

namespace csl {

using Mutex = OS::Traits::CriticalSection;

// Each guard takes one level of the recursive mutex, and its m_locked flag tells the destructor
// whether that level still has to be given back.
FIMutex::FIMutex() { Mutex::create(m_mutex, {}); }
FIMutex::~FIMutex() { Mutex::destroy(m_mutex); }
void FIMutex::lock() { Mutex::lock(m_mutex); }
void FIMutex::unlock() { Mutex::unlock(m_mutex); }

FIScopedLock::FIScopedLock(FIMutex* mutex) : m_mutex(mutex), m_locked(false) {
    m_mutex->lock();
    m_locked = true;
}

FIScopedLock::~FIScopedLock() {
    if (m_locked) {
        m_mutex->unlock();
        m_locked = false;
    }
}

void FIScopedLock::lock() {
    // A recursive mutex would let this thread lock again, but one flag can give back only one
    // level.
    qk::require(!m_locked, "m_locked==false");
    m_mutex->lock();
    m_locked = true;
}

void FIScopedLock::unlock() {
    qk::require(m_locked, "m_locked==true");
    m_mutex->unlock();
    m_locked = false;
}

}  // namespace csl
