// Device channels: the channel record `chan` with its table of 22 operations, the kinds of
// channel and their slot tables, and the dev_ functions through which callers reach them.
// dev_assign picks the kind by the device name (the tape-name rule) and the assign type:
// tape, disk save set, file system, or the file system with the raw plug-in streams swapped
// in; dev_assign_to_disk opens the plain disk channel that only searches, creates folders,
// deletes and answers device information. dev_mount and dev_dismount add the operator
// dialogue and the waits around media.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/big_int.h"
#include "core/vstring.h"
#include "names/name_spaces.h"  // SIDF_LCL_NS, the name-space code of the local file system

struct req;
struct full_pth;
struct subStreamInfo;
class FileHdrChecksum;
class VProgress;
struct chan;

// The 22 operations of a channel, in slot order; null where the kind has none.
struct DeviceOps {
    int (*init)(void* context, const char* label, unsigned size) = nullptr;
    int (*mount)(void* context, const char* label, char* out, unsigned outSize,
                 bool readOnly) = nullptr;
    int (*mount_any_dev)(chan* device, const char* label, char* out, unsigned outSize) = nullptr;
    int (*dismount)(void* context, int first, int second) = nullptr;
    int (*finish)(void* context, const char* label, unsigned size) = nullptr;
    int (*dcreate)(void* context, const char* name, unsigned mode, void* header, char* out,
                   int outSize) = nullptr;
    void* (*sidf_search)(void* context, void* search, const char* spec, std::string* out,
                         full_pth* record, req* request) = nullptr;
    void* (*search)(void* context, void* search, const char* spec, std::string* out,
                    req* request) = nullptr;
    void* (*dsearch)(void* context, void* search, const char* spec, std::string* out,
                     req* request) = nullptr;
    void* (*create)(void* context, const char* name, unsigned flags, void* header,
                    std::string* out) = nullptr;
    void* (*access)(void* search, unsigned flags, void** header, const FileHdrChecksum* prev,
                    void* out) = nullptr;
    int (*opensubstream)(void* handle, subStreamInfo* info) = nullptr;
    int (*closesubstream)(void* handle) = nullptr;
    int (*seek)(void* handle, std::int64_t offset, int whence) = nullptr;
    int (*write)(void* handle, const void* buffer, unsigned size, unsigned* written) = nullptr;
    int (*read)(void* handle, void* buffer, unsigned size, unsigned* got, bool* end) = nullptr;
    int (*close)(void* handle, void* extra) = nullptr;
    int (*replaceonreboot)(const char* name, const char* newName, bool flag) = nullptr;
    int (*del)(const char* name) = nullptr;  // the `delete` slot
    int (*error)(void* handle) = nullptr;
    int (*eom)(void* handle) = nullptr;
    int (*getinfo)(void* context, int code, void* out) = nullptr;
};

// The kinds of channel. A kind's table names its slots and how its context is opened and
// released; the file-system and plain disk kinds open theirs with dsk_assign.
enum class DeviceKind { Tape, DiskSaveSet, FileSystem, PlainDisk, RawBackup, RawRestore };

struct DeviceKindTable {
    DeviceOps ops;
    // Opens the context of a tape (the tape kind only); 1 on success.
    int (*assign)(const char* name, void** context) = nullptr;
    // Releases a context that `assign` opened.
    int (*dassgn)(void* context) = nullptr;
};

// The process's table of a kind. Each kind's implementation fills its slots; the raw kinds
// (device/raw_backup_stream.h, device/raw_restore_stream.h) hold only the slots they replace
// in the file-system table (backup: sidf_search, search, access, opensubstream,
// closesubstream, read, close, error; restore: create, opensubstream, closesubstream,
// write, close). A kind whose slots are null (a table a test emptied) makes a tape or
// save-set assign fail with its message.
DeviceKindTable& dev_kind_table(DeviceKind kind);

// The no-op of the finish slot of the disk kinds; answers 1.
int _dev_nullop(void* context, const char* label, unsigned size);

// One open channel. Callers hold it as an opaque pointer.
struct chan {
    void* context = nullptr;  // the implementation's channel context
    int type = 0;             // the assign type; 0 for a plain disk channel
    char name[1025] = {};     // the device name as given, cut at 1,024 characters
    DeviceOps ops;
    // Which kind opened `context` (the tape kind releases and reopens it itself).
    DeviceKind kind = DeviceKind::PlainDisk;
};

// The tape-name rule: "/dev/..." (but not "/dev/./*.*" or "/dev/*.*"), "Tape" and a digit,
// or "ST", any character, a digit and then the end or ":" (or one more digit before them).
bool dev_is_tape_name(const char* name);

// A new channel for the name: type 0 a save-set device (tape or disk save set), any other a
// file-system channel (for a plug-in object that the plug-in processes raw, type 3 gets the
// raw backup and type 4 the raw restore slots). Null on failure (message 4109, 8299 or 8302).
// The three strings go to dsk_assign, which does not use them.
void* dev_assign(const char* name, int type, std::string s1 = "", std::string s2 = "",
                 std::string s3 = "");
// A new plain disk channel for the disk on which the name lies, or null.
void* dev_assign_to_disk(const char* name);
// Releases a channel and its context; null is accepted. Always answers null.
void* dev_dassgn(void* device);
// The channel's name as the caller gave it.
const char* dev_name(void* device);

// Mounts the medium: up to three tries (each failure waits 10 seconds, 60 with longWait,
// status message 7202), then the operator is asked "OK,Cancel" with the label as prompt; OK
// tries again (a tape is reopened first). tryFirst false asks the operator first. Answers 1
// or 2 as soon as a try gives them, the last answer when it is positive after three tries,
// 0 when the operator cancels, -1 when the request fails.
int dev_mount(void* device, const char* label, char* out, unsigned outSize, bool tryFirst,
              bool longWait, bool readOnly, VProgress* progress);
// The dismount operation; when it answers positive and both first and wait are set, waits
// 60 seconds (status message 7203).
int dev_dismount(void* device, bool first, bool second, bool wait, VProgress* progress);
// Waits whole seconds; with a progress object the status message shows the seconds left
// and a cancelled job ends the wait.
void dev_sleep(int seconds, VProgress* progress, int statusMsgId);

// The waits of dev_sleep and the operator requests of dev_mount, replaceable for tests (an
// empty function restores sys_sleep, respectively sys_operRequest).
using DeviceSleeper = std::function<void(int seconds)>;
void dev_set_sleeper(DeviceSleeper sleeper);
using DeviceOperatorRequest = std::function<int(const char* prompt, const char* options)>;
void dev_set_operator_request(DeviceOperatorRequest request);

// One disk of dev_getdisks.
struct _devInfoEntry {
    VString name;
    VString description;
    std::uint32_t word = 0;
    VBigInt size;
};
// Lists the disks: the root only. A null position gives "/" and "Root Device" and a
// non-null position; any other position empty texts and null.
void* dev_getdisks(void* position, _devInfoEntry* entry, int);

// The dispatchers: each passes its arguments to one slot.
int dev_init(void* device, const char* label, unsigned size);
int dev_finish(void* device, const char* label, unsigned size);
int dev_dcreate(void* device, const char* name, unsigned mode, void* header, char* out,
                int outSize);
void* dev_fsearch(void* device, void* search, const char* spec, std::string* out,
                  full_pth* record, req* request);
void* dev_fsearch(void* device, void* search, const char* spec, std::string* found,
                  req* request);
void* dev_dsearch(void* device, void* search, const char* spec, std::string* out, req* request);
void* dev_dsearch(void* device, void* search);
void* dev_create(void* device, const char* name, unsigned flags, void* header, std::string* out);
void* dev_create(void* device, const char* name, unsigned flags, void* header);
// A create flag: the entry is made only where its name holds nothing (for a regular file the
// exclusive making is itself the look). Where something stands there, nothing is made and
// nothing logged: the answer is null with `out` holding the name. Only for a channel whose
// creation keeps it (dev_creates_if_free).
inline constexpr unsigned kCreateIfFree = 0x40000000;
bool dev_creates_if_free(void* device);
void* dev_access(void* device, void* search, unsigned flags, void** header,
                 const FileHdrChecksum* prev, void* out);
int dev_opensubstream(void* device, void* handle, subStreamInfo* info);
int dev_closesubstream(void* device, void* handle);
int dev_seek(void* device, void* handle, std::int64_t offset, int whence);
int dev_write(void* device, void* handle, const void* buffer, unsigned size, unsigned* written);
int dev_read(void* device, void* handle, void* buffer, unsigned size, unsigned* got, bool* end);
int dev_close(void* device, void* handle, void* extra);
int dev_replaceonreboot(void* device, const char* name, const char* newName);
int dev_delete(void* device, const char* name);
int dev_error(void* device, void* handle);
int dev_eom(void* device, void* handle);
// The getinfo slot's answer, traced; code 1 asks whether the medium is mounted.
int dev_getinfo(void* device, int code, void* out);

// Lends the disk operations above to core code (file creation in update mode, kp_FileExists).
// Call once at start-up, before core code needs them.
void dev_register_disk_hooks();
