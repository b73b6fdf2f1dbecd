// Folder creation through the device layer.
#include "os/jobtable/create_path.h"

#include "device/device_channel.h"

namespace csl {

bool _CreatePath(const VString& folder) {
    void* channel = dev_assign_to_disk(folder);
    if (channel == nullptr) return false;
    const bool made = dev_dcreate(channel, folder, 0, nullptr, nullptr, SIDF_LCL_NS) >= 0;
    dev_dassgn(channel);
    return made;
}

}  // namespace csl
