// Registration of the device layer's local-disk operations for core code.
#include "core/disk_device_hooks.h"

#include <atomic>

#include "core/internal_error.h"

namespace qk {

namespace {
std::atomic<const DiskDeviceHooks*> g_hooks{nullptr};
}

void set_disk_device_hooks(const DiskDeviceHooks* hooks)
{
    // Release pairs with the acquire in disk_device_hooks, so a thread that sees the pointer also
    // sees the hooks filled in before it.
    g_hooks.store(hooks, std::memory_order_release);
}

const DiskDeviceHooks* disk_device_hooks()
{
    return g_hooks.load(std::memory_order_acquire);
}

// The pointer is read once and kept, so the destructor releases through the same hooks.
AssignedDisk::AssignedDisk(const char* path) : hooks_(disk_device_hooks())
{
    if (hooks_ == nullptr)
        throw_seam_not_registered(kDiskHooksSeam);
    device_ = hooks_->assign_to_disk(path);
}

AssignedDisk::~AssignedDisk()
{
    if (device_ != nullptr)
        hooks_->dassgn(device_);
}

}  // namespace qk
