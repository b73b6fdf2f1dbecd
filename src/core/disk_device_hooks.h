// The seam through which core code reaches the local-disk operations of the device layer:
// the binary stream creates the folders of a file it opens for update, and kp_FileExists
// searches for a file. The device layer sits above core, so it registers its functions here
// at start-up (dev_register_disk_hooks in device/device_channel.h, called by the library's
// start-up). Without them those operations cannot give their result: they throw the
// internal error naming this seam.
#pragma once

#include <string>

struct req;

namespace qk {

// The device-layer calls, with the signatures of the dev_ functions that fill them.
struct DiskDeviceHooks {
    // A new device handle for the local disk on which the path lies, or null.
    void* (*assign_to_disk)(const char* path);
    // Releases a handle from assign_to_disk.
    void* (*dassgn)(void* device);
    // Starts (no search, spec and found given), steps (search and found given) or ends (search
    // given, no found) a file search; null when nothing (more) matches, kFailedSearch on error.
    void* (*fsearch)(void* device, void* search, const char* spec, std::string* found,
                     req* request);
    // Creates the missing folders on the way to name; negative on failure.
    int (*dcreate)(void* device, const char* name, unsigned flags, void* attributes, char* out,
                   int nameSpace);
    // The name-space code of the local file system, passed to dcreate.
    int localNameSpace;
};

// The search result that callers treat as a failed search.
inline void* const kFailedSearch = reinterpret_cast<void*>(-1);

// Registers the hooks (the object must outlive its use); null removes them.
void set_disk_device_hooks(const DiskDeviceHooks* hooks);
// The registered hooks, or null.
const DiskDeviceHooks* disk_device_hooks();

// The name of this seam in the internal error of a program that did not register it.
inline constexpr const char* kDiskHooksSeam = "disk hooks (dev_register_disk_hooks)";

// A disk device assigned for a path through the registered hooks, released on scope exit.
class AssignedDisk {
public:
    // Throws the internal error naming the seam when no hooks are registered.
    explicit AssignedDisk(const char* path);
    ~AssignedDisk();
    AssignedDisk(const AssignedDisk&) = delete;
    AssignedDisk& operator=(const AssignedDisk&) = delete;

    // The device handle; null when the disk could not be assigned.
    void* get() const { return device_; }
    const DiskDeviceHooks& hooks() const { return *hooks_; }

private:
    const DiskDeviceHooks* hooks_;
    void* device_ = nullptr;
};

}  // namespace qk
