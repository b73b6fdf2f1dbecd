// Folder creation through the disk operations that the device layer lends to core code.
#include "jobtable/create_path.h"

#include "core/disk_device_hooks.h"

namespace csl {

bool _CreatePath(const VString& folder) {
    const qk::AssignedDisk disk(folder);
    if (disk.get() == nullptr) return false;
    return disk.hooks().dcreate(disk.get(), folder, 0, nullptr, nullptr,
                                disk.hooks().localNameSpace) >= 0;
}

}  // namespace csl
