// DiskFile: the per-file handle of the file-system channel, and the file streams that work
// on it. On backup the access operation opens a file the walk found, decides which of its
// sub-streams changed since the previous backup, and the sub-stream, read, seek and close
// operations deliver it as security (ACL block), data and attribute sub-streams. On restore
// the create operation makes the file (any kind, hard links cleaned up and relinked), or the
// access operation opens an existing one (a regular file is changed in a copy of its bytes,
// any other entry is held by a descriptor and only gets what the close applies), the
// sub-streams are written into it, and the close applies owner, mode, times, ACL and
// attributes. The disk save-set channel reuses the handle for its one open file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "device/folder_loan.h"
#include "device/restore_place.h"
#include "device/sub_stream.h"
#include "formats/file_hdr_checksum.h"
#include "formats/header_objects.h"
#include "records/capture_switches.h"  // csl::DoACLs: ACLs are read on backup only while on
#include "xattr/attribute_file.h"


// The record the access operation stores the file's new checksum into: a word of the
// caller's, then the checksum.
struct AccessChecksumRecord {
    std::uint32_t word = 0;
    FileHdrChecksum checksum;
};

// File header flags.
inline constexpr std::uint16_t kFhNoData = 0x0001;
inline constexpr std::uint16_t kFhBackupAccess = 0x0012;
inline constexpr std::uint16_t kFhSecurityExcluded = 0x0004;
inline constexpr std::uint16_t kFhDataUnchanged = 0x0008;
inline constexpr std::uint16_t kFhSecurityUnchanged = 0x0020;
inline constexpr std::uint16_t kFhAltDataExcluded = 0x0040;
inline constexpr std::uint16_t kFhAltDataUnchanged = 0x0080;

// Access and create flags.
inline constexpr unsigned kAccessForBackup = 0x1;
inline constexpr unsigned kAccessNoLockTest = 0x100;
inline constexpr unsigned kAccessNoAclsEas = 0x400000 | 0x800000;

// Sizes that allocation failures name: the handle's bytes in its 32-bit layout, so that logs
// read the same on every platform.
inline constexpr unsigned kDiskFileSize = 3376;

// Device numbers travel in the file header as major << 18 | minor (majors below 16,384,
// minors below 262,144).
std::uint32_t dsk_encode_device(std::uint64_t device);
std::uint64_t dsk_decode_device(std::uint32_t word);

struct DiskFile {
    DiskFile();
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Reads the file's ACL block text into aclBuffer (1 without reading when ACLs and
    // attributes are off); negative on error.
    int readACLs();
    // Applies aclBuffer to the file through its descriptor, or the entry's (by path only for a
    // handle that holds neither); 1 when ACLs and attributes are off; negative on failure, -3
    // another platform's block, -5 another file-system type's, 2 no support. `mode` (not -1):
    // the permission bits a regular file open on `fd` is to be given after it (see the
    // descriptor form of csl::Unix::ACL::write): 1 when the block says no more than them.
    int writeACLs(int mode = -1) const;

    int fd = -1;
    nfs_fhdr fh{};
    char fname[2048] = {};
    bool bSymLink = false;
    bool bSpecial = false;
    bool bForWrite = false;
    bool bHasData = false;
    bool bFakeStreamIO = false;
    bool bDoACLsEAs = true;
    bool bSkipStream = false;
    int error = 0;
    int eom = 0;
    // A save set's write that met the end of its medium: the system's reason (ENOSPC, say).
    int eomError = 0;
    subStreamInfo streamInfo;
    std::int16_t lastSeq = 0;
    // The target of a restored symbolic link, collected across the data writes.
    std::string linkTarget;
    std::string aclBuffer;
    csl::ExtendedAttribute::File eaInfo;

    // Restore: the folder that holds the name (reached from the restore root without
    // following a link) and the name's last component, which every call made on the name
    // goes through. The descriptor is the folder's, shared with the places that name it.
    std::shared_ptr<const RestoreFolder> folder;
    int dirFd = -1;
    std::string leaf;
    // Restore of anything but a folder: that folder opened to its owner for as long as the
    // handle writes in it (an ordinary user's read-only folder), given back when it goes.
    FolderLoan loan;
    // Restore of a folder, a special file or a symbolic link (once made): the entry itself,
    // opened in that folder without following a link: a folder for reading where it may be
    // read, anything else (and a folder without read right) for its name only (O_PATH: a
    // device is not opened). Owner, mode, times, ACL and attributes are applied through it,
    // so a name that another process swaps for a link meanwhile leads nowhere. Closed with the
    // handle. `entryPathOnly`: it was opened O_PATH, so the calls that take a descriptor
    // refuse it and the calls that take a name reach it by its /proc name.
    int entryFd = -1;
    bool entryPathOnly = false;
    // The entry is one a search found, held as it stands (not made, nor cleared of what its
    // folder passed on, by the folder creation).
    bool entryFound = false;
    // Restore of a regular file: the data goes to this temporary name in the same folder,
    // made owner-only (empty, or a copy of the old file's bytes when the file is opened to
    // be changed), and takes the name only at a close after which nothing failed.
    std::string tempName;
    // The name held nothing, so the file was made under the name itself (tempName is the
    // leaf): nothing old has to survive, and a failed restore removes what was made.
    bool madeInPlace = false;
    // Restore: what the name held when the file was created (the hard-link clean-up reads
    // it). Backup: the walk's status of the file (its access time is put back at the close).
    bool existed = false;
    struct stat old {};
    // A write or a sub-stream close failed: the close discards the new data.
    bool failed = false;
    // Restore: the bytes the new file holds so far; a run of zeros beyond it is left as a hole.
    std::uint64_t dataEnd = 0;
    // Restore: the descriptor's offset while only the data writes have moved it (-1 when not
    // known), so a write needs no seek to learn it; and whether the file is one just made,
    // empty and at its start.
    std::int64_t knownPos = -1;
    bool fresh = false;
    // Restore of a regular file: the file the descriptor holds was made by the restore in a
    // folder known to pass no ACL on to it, so it holds none (see made_without_acl).
    bool madeBare = false;
    // Restore: the entry is made only where its names hold nothing (kCreateIfFree): its other
    // names are linked to it only where they are still free, never over what stands there.
    bool keepStanding = false;
    // Restore: something came to the name of such an entry before it could take it, and stays.
    bool keptStanding = false;
};

// Copies a path into the handle; false when it does not fit (2,047 characters).
bool dsk_set_file_name(DiskFile& file, const char* path);

struct UNIX_FIND_DATA;

// ---- the file-system channel's file operations (backup and restore) ----
// The access slot: opens the entry the search context (a DiskSearchContext) found last.
void* dsk_bck_access(void* search, unsigned flags, void** fh, const FileHdrChecksum* prev,
                     void* out);
// The same for a walk entry. Backup (flag 0x1): `out`, when given, is an
// AccessChecksumRecord that receives the new checksum. Restore: *fh is the caller's header;
// a regular file (by the header and by the entry) is opened for reading, seeking and writing
// in a temporary copy that its close puts in place, as a created file's; any other entry (a
// folder) is held by a descriptor (see DiskFile::entryFd). Null (logged) when the name no
// longer holds the entry found, a link stands there, or the copy cannot be made.
void* dsk_bck_access_entry(const UNIX_FIND_DATA* findData, unsigned flags, void** fh,
                           const FileHdrChecksum* prev, void* out);
void* dsk_bck_create(void* context, const char* path, unsigned flags, void* fh,
                     std::string* name);
int dsk_bck_opensubstream(void* handle, subStreamInfo* info);
int dsk_bck_read(void* handle, void* buffer, unsigned size, unsigned* got, bool* end);
int dsk_bck_write(void* handle, const void* buffer, unsigned size, unsigned* written);
int dsk_bck_seek(void* handle, std::int64_t offset, int whence);
int dsk_bck_closesubstream(void* handle);
// 1 closed, 0 failed (logged); for a restore handle also kCloseNotRestored, kCloseKeptStanding.
int dsk_bck_close(void* handle, void* extra);
// The answer of a restore handle's close whose new data is complete but could not take its
// name (a name held by a mount or an immutable file, say): the reason is logged, the new data
// is gone, the name and its other links keep what they held, and the handle is freed. The
// entry alone is lost: the caller names it and goes on with the next.
inline constexpr int kCloseNotRestored = 2;
// The answer of a restore handle's close for an entry to be made only where its name holds
// nothing (kCreateIfFree) when something came to that name before the entry could take it:
// what came stays, the entry's other names are said as not restored, and the handle is freed.
// The caller says the name as kept.
inline constexpr int kCloseKeptStanding = 3;
// Whether another process holds a lock over the open file that keeps us from writing it
// (also true when the question fails).
bool dsk_locked_by_other(int fd);
// The same for a file that may not be opened (no read right): whether the system's lock
// table (/proc/locks) lists a POSIX or open-file lock over the file of this device and inode
// held by another process. True also when the table cannot be read.
bool dsk_locked_by_other(dev_t device, ino_t inode);
// Whether one line of the system's lock table is such a lock over the file of `device` and
// `inode` held by a process other than `self` (a waiting request, a whole-file flock or a
// lease is not).
bool dsk_lock_line_holds(std::string_view line, dev_t device, ino_t inode, pid_t self);
// The handle's error and end-of-medium flags (the channel's queries).
int dsk_error(void* handle);
int dsk_eom(void* handle);
// The system's reason a save set's medium ended (ENOSPC, say); 0 when it gave none.
int dsk_eom_error(void* handle);
