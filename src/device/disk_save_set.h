// The disk save-set channel: a save set kept in one ordinary local file. Create makes the
// file (and its folders), search finds save-set files by a name pattern, access opens the
// file a search found for reading; read, write, seek and close work on that one file. A
// write the file system refuses for lack of room or rights is the end of the medium.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct chan;
struct req;
class FileHdrChecksum;

int dsk_ss_init(void* context, const char* label, unsigned size);
int dsk_ss_mount(void* context, const char* label, char* out, unsigned outSize, bool flag);
int dsk_ss_mount_any_dev(chan* device, const char* label, char* out, unsigned outSize);
int dsk_ss_dismount(void* context, int a, int b);
void* dsk_ss_search(void* context, void* search, const char* pattern, std::string* name,
                    req* request);
void* dsk_ss_srchdir(void* context, void* search, const char* pattern, std::string* name,
                     req* request);
void* dsk_ss_create(void* context, const char* name, unsigned flags, void* header,
                    std::string* createdName);
void* dsk_ss_access(void* search, unsigned flags, void** header, const FileHdrChecksum* prev,
                    void* out);
int dsk_ss_read(void* handle, void* buffer, unsigned size, unsigned* got, bool* end);
int dsk_ss_write(void* handle, const void* buffer, unsigned size, unsigned* written);
int dsk_ss_seek(void* handle, std::int64_t offset, int origin);
int dsk_ss_close(void* handle, void* extra);

// The write(2) the channel calls, replaceable for tests (an empty function restores it).
using SaveSetWriter = std::function<long(int fd, const void* buffer, unsigned size)>;
void dsk_ss_set_writer(SaveSetWriter writer);
// The close(2) the channel calls, replaceable for tests (an empty function restores it).
using SaveSetCloser = std::function<int(int fd)>;
void dsk_ss_set_closer(SaveSetCloser closer);
