// Name-space header objects: a file's attributes, times and sizes in the form of one name
// space (0 FAT, 2 NFS, 4 HPFS, 7 NetWare, 8 Win32, 9 AS400) as a plain fixed-size record,
// reached through generic attribute ids or the SIDF FIDs of the name space's characteristics
// table. The NFS record (also AS400's) is the 72-byte file header of eighteen 32-bit words
// that the device layer and the restore engine share. The records live in memory only.
//
// Generic attribute ids and the type of the value they move (through `void*`):
//   1  initialise (set only; no value read)
//   2  size, low word                    std::uint32_t
//   3  number of blocks (FAT, HPFS)      std::uint32_t
//   4  size (HPFS: the second size)      std::uint32_t
//   5  as 3 (HPFS: second size blocks)   std::uint32_t
//   6  attributes or mode                std::uint8_t for FAT and HPFS, else std::uint32_t
//   7  modify time                       isotime
//   9  create time                       isotime
//   11 block size                        std::uint32_t
//   12 flag word                         std::uint16_t
//   13 device number (NFS, AS400)        std::uint32_t
//   14 size low, 15 size high            std::uint32_t
// A FID moves the value in the type of its characteristics-record member (times isotime,
// texts char arrays).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/isotime.h"
#include "formats/name_space_attributes.h"
#include "os/time_conversion.h"

// Name-space numbers.
inline constexpr int HDR_NS_FAT = 0;
inline constexpr int HDR_NS_NFS = 2;
inline constexpr int HDR_NS_HPFS = 4;
inline constexpr int HDR_NS_NWFS = 7;
inline constexpr int HDR_NS_WIN32 = 8;
inline constexpr int HDR_NS_AS400 = 9;

// Message of a header that cannot be allocated (module 29).
inline constexpr int HDR_MODULE = 29;

struct fat_fhdr {
    std::uint16_t flags;
    std::uint8_t attributes;
    sysdate modify_time;
    std::uint32_t size;
    std::uint32_t size_high;
    std::uint32_t block_size;
};

// The file header of name spaces 2 and 9: eighteen 32-bit words.
struct nfs_fhdr {
    std::uint16_t flags;  // word 0, first half
    std::uint16_t flags_unused;
    std::uint32_t mode;  // word 1
    std::uint32_t uid;   // word 2
    std::uint32_t gid;   // word 3
    std::uint32_t ino;   // word 4, low 32 bits
    std::uint32_t nlink;
    std::uint32_t dev;
    std::uint32_t rdev;  // word 7
    std::uint32_t blksize;
    std::uint32_t blocks;  // word 9, low 32 bits
    std::uint32_t unused_10;
    std::uint32_t unused_11;
    sysdate atime;  // words 12 and 13
    sysdate mtime;  // words 14 and 15
    std::uint32_t sizeLow;   // word 16
    std::uint32_t sizeHigh;  // word 17
};
static_assert(sizeof(nfs_fhdr) == 72, "eighteen 32-bit words");
static_assert(offsetof(nfs_fhdr, rdev) == 7 * 4 && offsetof(nfs_fhdr, atime) == 12 * 4 &&
                  offsetof(nfs_fhdr, mtime) == 14 * 4 && offsetof(nfs_fhdr, sizeLow) == 16 * 4,
              "the words the device layer and the restore engine read");

struct hpfs_fhdr {
    std::uint16_t flags;
    std::uint8_t attributes;
    sysdate modify_time;
    sysdate access_time;
    sysdate create_time;
    std::uint32_t size;
    std::uint32_t second_size;
};

struct nwfs_fhdr {
    std::uint16_t flags;
    std::uint32_t attributes;
    sysdate modify_time;
    std::uint32_t size_low;
    std::uint32_t size_high;
    std::uint16_t value_8151;
    std::uint16_t value_8159;
    sysdate create_time;
    sysdate access_time;
    sysdate archive_time;
    std::uint32_t value_8162;
    std::uint32_t value_816a;
    std::uint32_t value_8172;
    std::uint16_t value_8179;
    std::uint8_t value_8101;
    char text_8119[256];
    char text_8120[256];
    char text_8117[256];
};

// Longest Win32 short name kept by a header, without its NUL.
inline constexpr int HDR_SHORT_NAME_MAX = 13;

struct win32_fhdr {
    std::uint16_t flags;
    std::uint32_t attributes;
    sysdate create_time;
    sysdate access_time;
    sysdate modify_time;
    std::uint32_t size_high;
    std::uint32_t size_low;
    char short_name[HDR_SHORT_NAME_MAX + 1];
};

// A file filter: a from date and a to date (a date is set when its year is not 0), the
// archive flag and an attribute mask.
struct filter {
    isotime from_date;
    isotime to_date;
    int archive;
    std::uint32_t attributes;
};

// Bytes of the header object of name space `ns`; 0 for other numbers.
std::size_t hdr_overhead(int ns);

// A zeroed header for `ns` (FAT and HPFS attributes 0, the others initialised by id 1),
// filled from the codec's characteristics record of that name space when `record` is given
// (fat_char, nfs_char, hpfs_char, nwfs_char, win32_char, as400_char). Null for an unknown
// name space or when allocation fails (message 4109 of module 29). Freed by hdr_destroy.
void* hdr_create(int ns, const void* record);
// Frees a header (null accepted); 0.
int hdr_destroy(void* hdr);
// A new copy of hdr_overhead(ns) bytes, freed by hdr_destroy (or free); null for an unknown
// name space or when allocation fails.
void* hdr_clone(void* hdr, int ns);

// One attribute by generic id or FID. 1 moved, 0 for a null header, an unknown id or name
// space, or a time that cannot be converted. `length` serves the Win32 short name only.
int hdr_getattr(int ns, void* hdr, long id, void* value, int* length);
int hdr_setattr(int ns, void* hdr, long id, const void* value, int length);
int hdr_fat_getattr(void* hdr, long id, void* value, int* length);
int hdr_nfs_getattr(void* hdr, long id, void* value, int* length);
int hdr_hpfs_getattr(void* hdr, long id, void* value, int* length);
int hdr_nwfs_getattr(void* hdr, long id, void* value, int* length);
int hdr_win32_getattr(void* hdr, long id, void* value, int* length);
int hdr_as400_getattr(void* hdr, long id, void* value, int* length);
int hdr_fat_setattr(void* hdr, long id, const void* value, int length);
int hdr_nfs_setattr(void* hdr, long id, const void* value, int length);
int hdr_hpfs_setattr(void* hdr, long id, const void* value, int length);
int hdr_nwfs_setattr(void* hdr, long id, const void* value, int length);
int hdr_win32_setattr(void* hdr, long id, const void* value, int length);
int hdr_as400_setattr(void* hdr, long id, const void* value, int length);

// The attribute byte (FAT, HPFS) or the 32-bit attributes or mode; 1, or 0 for other name
// spaces.
int hdr_hdr2atr(unsigned* attributes, void* hdr, int ns);
// Whether the flag word says every stream of the file is unchanged (Win32, NFS).
bool hdr_fileunchanged(int ns, void* hdr);
// Win32: clears the unchanged bits 0x1AA of the flag word; any other name space throws the
// integer 0.
void hdr_clearunchangedflags(int ns, void* hdr);
// 1 when the file passes the filter: no attribute of the mask set, not archived when the
// archive flag asks, and a modify time at or after the from date and before the to date.
int hdr_compare(const filter* f, void* hdr, int ns);
// Converts nothing; null.
void* hdr_convert(int from, int to, void* hdr);
