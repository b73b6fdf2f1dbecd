// System information and small utilities of the operating-system layer.
#include "os/sysinfo.h"

#include <atomic>

int sys_InterlockedIncrement(int* counter) {
    return std::atomic_ref<int>(*counter).fetch_add(1, std::memory_order_acq_rel) + 1;
}

int sys_InterlockedDecrement(int* counter) {
    return std::atomic_ref<int>(*counter).fetch_sub(1, std::memory_order_acq_rel) - 1;
}
