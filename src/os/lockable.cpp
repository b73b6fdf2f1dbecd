// The scope guard of OS::Lockable.
#include "os/lockable.h"

#include "core/precondition.h"

namespace OS {

AutoLock::AutoLock(Lockable* object) : m_locked(false), object(object) {
    qk::require(object != nullptr, "object != 0");
    m_locked = object->lock();
}

AutoLock::~AutoLock() {
    if (m_locked) {
        m_locked = false;
        object->unlock();
    }
}

}  // namespace OS
