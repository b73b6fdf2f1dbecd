// The disk channel context and the disk operations behind the plain disk channel of
// dev_assign_to_disk: assign and release, folder creation and file search.
#pragma once

#include <string>

struct req;

// Channel context of the disk kinds.
struct DiskChannel {
    char name[1024] = {};  // the device name after sys_trans
    int fd = -1;           // descriptor held by the channel, -1 when none
    int assignState = 0;   // 2 once dsk_assign has filled the context
    unsigned char mounted = 1;
};

// Makes a DiskChannel for the name and stores it in *context; 1 on success, 0 when the name
// is too long or memory runs out. The three strings are not used.
int dsk_assign(const char* name, void** context, int mode, std::string, std::string,
               std::string);
// Closes the channel's descriptor and frees the context; 0 when closing failed, else 1.
int dsk_dassgn(void* context);

// Creates the missing folders on the way to path (mode 0700), not its last component: a
// path that ends in "/" has all its folders made. 1 when they exist or were made, 0 when one
// could not be made, a component is not a folder or the path is too long.
int CreateUnixPath(const char* path);

// Creates the folders of dirspec. The form with a file header record (a backed-up folder's
// mode, owner and times) is not available here and fails. 1 on success, -1 on failure.
int dsk_credir(void* context, const char* dirspec, unsigned opts, void* header, char* fullName,
               int fullNameSize);

// File search: starts a search (no search context, a specification and out given), steps it
// (search and out given) or ends it (search given, out null). Answers the search context
// with the match's path in *out, or null at the end.
void* dsk_search(void* context, void* search, const char* spec, std::string* out,
                 req* request);
