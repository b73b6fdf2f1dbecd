// Device channels: the channel record with its table of operations and the dev_ functions
// that callers use to reach them. Only the plain disk channel of dev_assign_to_disk exists
// so far: it searches for files and creates folders.
#pragma once

#include <string>

#include "names/name_spaces.h"  // SIDF_LCL_NS, the name-space code of the local file system

struct req;

// One open channel. Callers hold it as an opaque pointer.
struct chan {
    void* context = nullptr;  // the implementation's channel context
    int type = 0;             // the assign type; 0 for a plain disk channel
    char name[1025] = {};     // the device name as given, cut at 1024 characters
    // Operation table: null where the channel's kind has no such operation.
    int (*dcreate)(void* context, const char* name, unsigned mode, void* header, char* out,
                   int outSize) = nullptr;
    void* (*search)(void* context, void* search, const char* spec, std::string* out,
                    req* request) = nullptr;
};

// A new plain disk channel for the disk on which the name lies, or null.
void* dev_assign_to_disk(const char* name);
// Releases a channel and its context; null is accepted. Always answers null.
void* dev_dassgn(void* device);
// The channel's file search (see dsk_search).
void* dev_fsearch(void* device, void* search, const char* spec, std::string* found,
                  req* request);
// Creates the folders on the way to name; negative on failure.
int dev_dcreate(void* device, const char* name, unsigned mode, void* header, char* out,
                int outSize);

// Lends the disk operations above to core code (file creation in update mode, kp_FileExists).
// Call once at start-up, before core code needs them.
void dev_register_disk_hooks();
