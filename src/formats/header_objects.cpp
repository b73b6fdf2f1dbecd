// The name-space header objects: creation from a characteristics record, copies, and the
// attribute access by generic id or FID for each name space.
#include "formats/header_objects.h"

#include <cstdlib>
#include <cstring>

#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/sidf_records.h"

namespace {

// ---- value moves -------------------------------------------------------------------------

template <class T, class M>
int get(void* value, const M& member) {
    *static_cast<T*>(value) = static_cast<T>(member);
    // 1 means the id was handled. The caller's buffer must be a T, the type named in the
    // accessor's case, which need not be the member's own type.
    return 1;
}

// Reads a T from the caller and converts it to the member's type. A value pointing to something
// smaller than T would be read past its end.
template <class T, class M>
int set(M& member, const void* value) {
    member = static_cast<M>(*static_cast<const T*>(value));
    return 1;
}

// Passes on the converter's result, so a time attribute reports what sys_sys2iso returned and not
// a fixed 1.
int get_time(void* value, const sysdate& member) {
    return sys_sys2iso(static_cast<isotime*>(value), &member);
}

int set_time(sysdate& member, const void* value) {
    return sys_iso2sys(&member, static_cast<const isotime*>(value));
}

// Copies all N bytes, not just up to the terminator, so the caller's buffer must have room for the
// whole member.
template <std::size_t N>
int get_text(void* value, const char (&member)[N]) {
    std::memcpy(value, member, N);
    return 1;
}

template <std::size_t N>
int set_text(char (&member)[N], const void* value) {
    // The header's text holds N - 1 characters and its terminator, the rest cleared: a
    // longer text (a record's may hold N) keeps its first N - 1.
    const char* text = static_cast<const char*>(value);
    // Clearing first supplies both the terminator and the zero tail, as the copy below never
    // reaches the last byte. The text must not be the member itself, which would be empty by then.
    std::memset(member, 0, N);
    std::memcpy(member, text, ::strnlen(text, N - 1));
    return 1;
}

// Rounds up: 1000 bytes in blocks of 512 give (1000 + 511) / 512 = 2, exactly 1024 also give 2,
// and 0 gives 0. A block size of 0 answers 0 instead of dividing by it.
std::uint32_t blocks(std::uint32_t size, std::uint32_t blockSize) {
    return blockSize == 0 ? 0 : (size + blockSize - 1) / blockSize;
}

// The block size FAT and HPFS report.
constexpr std::uint32_t kBlockSize = 512;

// An unchecked cast: the name space the caller names must be the one the header was created for.
template <class H>
H* as(void* hdr) {
    return static_cast<H*>(hdr);
}

}  // namespace

// ---- FAT ---------------------------------------------------------------------------------

int hdr_fat_getattr(void* hdr, long id, void* value, int*) {
    // A null header and an unknown id both answer 0 and leave the value untouched; the accessors
    // of the other name spaces keep to the same rule.
    if (hdr == nullptr) return 0;
    const fat_fhdr& h = *as<fat_fhdr>(hdr);
    // The small ids are the generic ones, the large ones FIDs. Several may reach one member, and
    // they must then use the same value type.
    switch (id) {
        case 2:
        case 4:
        case 14: return get<std::uint32_t>(value, h.size);
        case 3:
        // Uses the header's own block_size, not kBlockSize. It is 0 in a header fresh from
        // hdr_create, and the count is then 0 as well.
        case 5: return get<std::uint32_t>(value, blocks(h.size, h.block_size));
        case 6: return get<std::uint8_t>(value, h.attributes);
        case 7: return get_time(value, h.modify_time);
        case 11: return get<std::uint32_t>(value, kBlockSize);
        case 12: return get<std::uint16_t>(value, h.flags);
        case 15: return get<std::uint32_t>(value, h.size_high);
        case 0x8340: return get<std::uint8_t>(value, h.attributes);
        case 0x8342: return get<std::uint32_t>(value, h.size);
        case 0x83F400: return get_time(value, h.modify_time);
        default: return 0;
    }
}

int hdr_fat_setattr(void* hdr, long id, const void* value, int) {
    if (hdr == nullptr) return 0;
    fat_fhdr& h = *as<fat_fhdr>(hdr);
    switch (id) {
        // Id 1 resets the attributes and does not read the value, so hdr_create can pass a null
        // pointer.
        case 1: h.attributes = 0; return 1;
        case 2:
        case 4:
        case 14: return set<std::uint32_t>(h.size, value);
        case 3:
        case 5: return set<std::uint32_t>(h.block_size, value);
        case 6: return set<std::uint8_t>(h.attributes, value);
        case 7: return set_time(h.modify_time, value);
        // Accepted without effect, because the getter reports the fixed kBlockSize.
        case 11: return 1;
        case 12: return set<std::uint16_t>(h.flags, value);
        case 15: return set<std::uint32_t>(h.size_high, value);
        case 0x8340: return set<std::uint8_t>(h.attributes, value);
        case 0x8342: return set<std::uint32_t>(h.size, value);
        case 0x83F400: return set_time(h.modify_time, value);
        default: return 0;
    }
}

// ---- NFS and AS400 -----------------------------------------------------------------------

int hdr_nfs_getattr(void* hdr, long id, void* value, int*) {
    if (hdr == nullptr) return 0;
    const nfs_fhdr& h = *as<nfs_fhdr>(hdr);
    switch (id) {
        // The low half of the size; id 15 gives the high half. A size of 0x100003039 comes out as
        // 0x3039 here and 1 there.
        case 2:
        case 4:
        case 14:
        case 0x8342: return get<std::uint32_t>(value, h.sizeLow);
        case 6:
        case 0x80F203: return get<std::uint32_t>(value, h.mode);
        case 7:
        case 0x74: return get_time(value, h.mtime);
        case 12: return get<std::uint16_t>(value, h.flags);
        case 13:
        case 0x80F206: return get<std::uint32_t>(value, h.rdev);
        case 15: return get<std::uint32_t>(value, h.sizeHigh);
        case 0x80F204: return get<std::uint32_t>(value, h.gid);
        case 0x80F209: return get<std::uint32_t>(value, h.uid);
        case 0x44: return get_time(value, h.atime);
        default: return 0;
    }
}

int hdr_nfs_setattr(void* hdr, long id, const void* value, int) {
    if (hdr == nullptr) return 0;
    nfs_fhdr& h = *as<nfs_fhdr>(hdr);
    switch (id) {
        // The starting mode of a new header. hdr_create sends id 1 before it copies a record,
        // whose mode then replaces this value.
        case 1: h.mode = 0x80; return 1;
        case 2:
        case 4:
        case 14:
        case 0x8342: return set<std::uint32_t>(h.sizeLow, value);
        case 6:
        case 0x80F203: return set<std::uint32_t>(h.mode, value);
        case 7:
        case 0x74: return set_time(h.mtime, value);
        case 12: return set<std::uint16_t>(h.flags, value);
        case 13:
        case 0x80F206: return set<std::uint32_t>(h.rdev, value);
        case 15: return set<std::uint32_t>(h.sizeHigh, value);
        case 0x80F204: return set<std::uint32_t>(h.gid, value);
        case 0x80F209: return set<std::uint32_t>(h.uid, value);
        case 0x44: return set_time(h.atime, value);
        default: return 0;
    }
}

namespace {
constexpr long kCcsid = 0x8640;  // not kept by the header
}

int hdr_as400_getattr(void* hdr, long id, void* value, int* length) {
    if (hdr == nullptr) return 0;
    // Writes a 16-bit 0 and reports success, so a caller cannot tell from the result that the
    // value was not kept.
    if (id == kCcsid) return get<std::uint16_t>(value, 0);
    // Works because an AS400 header is an nfs_fhdr too, as hdr_overhead shows.
    return hdr_nfs_getattr(hdr, id, value, length);
}

int hdr_as400_setattr(void* hdr, long id, const void* value, int length) {
    // Tested before the id, so a null header is refused even for the id that is otherwise ignored.
    if (hdr == nullptr) return 0;
    // Reported as done, so that setting all members of an AS400 record meets no refusal.
    if (id == kCcsid) return 1;
    return hdr_nfs_setattr(hdr, id, value, length);
}

// ---- HPFS --------------------------------------------------------------------------------

int hdr_hpfs_getattr(void* hdr, long id, void* value, int*) {
    if (hdr == nullptr) return 0;
    const hpfs_fhdr& h = *as<hpfs_fhdr>(hdr);
    switch (id) {
        // Unlike FAT, HPFS keeps two sizes: ids 2 and 14 give the first, id 4 the second, and the
        // block counts 3 and 5 follow the same split.
        case 2:
        case 14:
        case 0x8442: return get<std::uint32_t>(value, h.size);
        // Always counted in blocks of 512, as the header's id 11 reports: a size of 513 gives 2.
        case 3: return get<std::uint32_t>(value, blocks(h.size, kBlockSize));
        case 4:
        case 0x8452: return get<std::uint32_t>(value, h.second_size);
        case 5: return get<std::uint32_t>(value, blocks(h.second_size, kBlockSize));
        case 6:
        case 0x8440: return get<std::uint8_t>(value, h.attributes);
        case 7:
        case 0x84F400: return get_time(value, h.modify_time);
        case 9:
        case 0x84F402: return get_time(value, h.create_time);
        case 0x84F401: return get_time(value, h.access_time);
        case 11: return get<std::uint32_t>(value, kBlockSize);
        case 12: return get<std::uint16_t>(value, h.flags);
        // A 32-bit 0, so callers that join the two halves of a size need no special case for HPFS.
        case 15: return get<std::uint32_t>(value, 0);
        default: return 0;
    }
}

int hdr_hpfs_setattr(void* hdr, long id, const void* value, int) {
    if (hdr == nullptr) return 0;
    hpfs_fhdr& h = *as<hpfs_fhdr>(hdr);
    switch (id) {
        case 1: h.attributes = 0; return 1;
        case 2:
        case 14:
        case 0x8442: return set<std::uint32_t>(h.size, value);
        case 4:
        case 0x8452: return set<std::uint32_t>(h.second_size, value);
        case 3:
        case 5:
        case 11:
        case 15: return 1;  // derived or fixed: accepted and ignored
        case 6:
        case 0x8440: return set<std::uint8_t>(h.attributes, value);
        case 7:
        case 0x84F400: return set_time(h.modify_time, value);
        case 9:
        case 0x84F402: return set_time(h.create_time, value);
        case 0x84F401: return set_time(h.access_time, value);
        case 12: return set<std::uint16_t>(h.flags, value);
        default: return 0;
    }
}

// ---- NetWare -----------------------------------------------------------------------------

int hdr_nwfs_getattr(void* hdr, long id, void* value, int*) {
    if (hdr == nullptr) return 0;
    const nwfs_fhdr& h = *as<nwfs_fhdr>(hdr);
    switch (id) {
        // Id 4 is not known here, nor are the block ids 3, 5 and 11; they answer 0.
        case 2:
        case 14:
        case 0x814A:
        case 0x8552: return get<std::uint32_t>(value, h.size_low);
        case 15:
        case 0x8542: return get<std::uint32_t>(value, h.size_high);
        case 6:
        case 0x8142: return get<std::uint32_t>(value, h.attributes);
        case 7:
        case 0x81F400: return get_time(value, h.modify_time);
        case 9:
        case 0x81F402: return get_time(value, h.create_time);
        case 12: return get<std::uint16_t>(value, h.flags);
        case 0x81F401: return get_time(value, h.access_time);
        case 0x81F404: return get_time(value, h.archive_time);
        // From here on the value widths vary from id to id. The caller's variable must have
        // exactly the width named, or the getter writes past it or fills only part of it.
        case 0x8151: return get<std::uint16_t>(value, h.value_8151);
        case 0x8159: return get<std::uint16_t>(value, h.value_8159);
        case 0x8162: return get<std::uint32_t>(value, h.value_8162);
        case 0x816A: return get<std::uint32_t>(value, h.value_816a);
        case 0x8172: return get<std::uint32_t>(value, h.value_8172);
        case 0x8179: return get<std::uint16_t>(value, h.value_8179);
        case 0x8101: return get<std::uint8_t>(value, h.value_8101);
        // The text getters fill the whole member array and do not report a length, so the
        // receiving buffer has to be at least as large as the member.
        case 0x8119: return get_text(value, h.text_8119);
        case 0x8120: return get_text(value, h.text_8120);
        case 0x8117: return get_text(value, h.text_8117);
        default: return 0;
    }
}

int hdr_nwfs_setattr(void* hdr, long id, const void* value, int) {
    if (hdr == nullptr) return 0;
    nwfs_fhdr& h = *as<nwfs_fhdr>(hdr);
    switch (id) {
        // Sets the same 0 that calloc left behind, yet hdr_create still sends this id for NetWare
        // and gives up if it is refused.
        case 1: h.attributes = 0; return 1;
        case 2:
        case 14:
        case 0x814A:
        case 0x8552: return set<std::uint32_t>(h.size_low, value);
        case 15:
        case 0x8542: return set<std::uint32_t>(h.size_high, value);
        case 6:
        case 0x8142: return set<std::uint32_t>(h.attributes, value);
        case 7:
        case 0x81F400: return set_time(h.modify_time, value);
        case 9:
        case 0x81F402: return set_time(h.create_time, value);
        case 12: return set<std::uint16_t>(h.flags, value);
        case 0x81F401: return set_time(h.access_time, value);
        case 0x81F404: return set_time(h.archive_time, value);
        case 0x8151: return set<std::uint16_t>(h.value_8151, value);
        case 0x8159: return set<std::uint16_t>(h.value_8159, value);
        case 0x8162: return set<std::uint32_t>(h.value_8162, value);
        case 0x816A: return set<std::uint32_t>(h.value_816a, value);
        case 0x8172: return set<std::uint32_t>(h.value_8172, value);
        case 0x8179: return set<std::uint16_t>(h.value_8179, value);
        case 0x8101: return set<std::uint8_t>(h.value_8101, value);
        // These take terminated text and ignore the length argument, unlike the Win32 short name,
        // which is counted.
        case 0x8119: return set_text(h.text_8119, value);
        case 0x8120: return set_text(h.text_8120, value);
        case 0x8117: return set_text(h.text_8117, value);
        default: return 0;
    }
}

// ---- Win32 -------------------------------------------------------------------------------

int hdr_win32_getattr(void* hdr, long id, void* value, int* length) {
    if (hdr == nullptr) return 0;
    const win32_fhdr& h = *as<win32_fhdr>(hdr);
    switch (id) {
        case 2:
        case 4:
        case 14:
        case 0x8552: return get<std::uint32_t>(value, h.size_low);
        case 15:
        case 0x8542: return get<std::uint32_t>(value, h.size_high);
        case 6:
        case 0x8562: return get<std::uint32_t>(value, h.attributes);
        case 7:
        case 0x85F402: return get_time(value, h.modify_time);
        case 9:
        case 0x85F400: return get_time(value, h.create_time);
        case 0x85F401: return get_time(value, h.access_time);
        case 12: return get<std::uint16_t>(value, h.flags);
        case 0x8501:
            // Copies the full array, so the buffer must have that size even when the name is
            // short; the length reports only the characters before the terminator.
            get_text(value, h.short_name);
            // The length pointer is optional, and this is the only attribute that writes through
            // it.
            if (length != nullptr) *length = static_cast<int>(std::strlen(h.short_name));
            return 1;
        default: return 0;
    }
}

int hdr_win32_setattr(void* hdr, long id, const void* value, int length) {
    if (hdr == nullptr) return 0;
    win32_fhdr& h = *as<win32_fhdr>(hdr);
    switch (id) {
        // New Win32 headers start with attributes 0x80 until a record's own attributes overwrite
        // them.
        case 1: h.attributes = 0x80; return 1;
        case 2:
        case 4:
            // Ids 2 and 4 set the size as one 32-bit number, so an old high half has to go. With
            // size_high 1, setting 500 through id 2 gives 500, while through id 14 it gives
            // 0x100000000 + 500. Whoever sets both halves must send id 15 after id 2.
            h.size_high = 0;
            return set<std::uint32_t>(h.size_low, value);
        case 14:
        case 0x8552: return set<std::uint32_t>(h.size_low, value);
        case 15:
        case 0x8542: return set<std::uint32_t>(h.size_high, value);
        case 6:
        case 0x8562: return set<std::uint32_t>(h.attributes, value);
        case 7:
        case 0x85F402: return set_time(h.modify_time, value);
        case 9:
        case 0x85F400: return set_time(h.create_time, value);
        case 0x85F401: return set_time(h.access_time, value);
        case 12: return set<std::uint16_t>(h.flags, value);
        case 0x8501: {
            // The name is counted, so it needs no terminator. A negative length becomes 0 and
            // empties the name; a longer one is cut to HDR_SHORT_NAME_MAX.
            const int n = length < 0 ? 0 : length > HDR_SHORT_NAME_MAX ? HDR_SHORT_NAME_MAX : length;
            // Removes the rest of a longer earlier name, since the copy writes only n bytes.
            std::memset(h.short_name, 0, sizeof h.short_name);
            std::memcpy(h.short_name, value, static_cast<std::size_t>(n));
            return 1;
        }
        default: return 0;
    }
}

// ---- dispatch ----------------------------------------------------------------------------

std::size_t hdr_overhead(int ns) {
    switch (ns) {
        case HDR_NS_FAT: return sizeof(fat_fhdr);
        case HDR_NS_NFS:
        case HDR_NS_AS400: return sizeof(nfs_fhdr);
        case HDR_NS_HPFS: return sizeof(hpfs_fhdr);
        case HDR_NS_NWFS: return sizeof(nwfs_fhdr);
        case HDR_NS_WIN32: return sizeof(win32_fhdr);
        default: return 0;
    }
}

// The name space alone selects how the header's memory is read, and nothing in the header is
// checked against it. An unknown number answers 0 without touching the header.
int hdr_getattr(int ns, void* hdr, long id, void* value, int* length) {
    switch (ns) {
        case HDR_NS_FAT: return hdr_fat_getattr(hdr, id, value, length);
        case HDR_NS_NFS: return hdr_nfs_getattr(hdr, id, value, length);
        case HDR_NS_HPFS: return hdr_hpfs_getattr(hdr, id, value, length);
        case HDR_NS_NWFS: return hdr_nwfs_getattr(hdr, id, value, length);
        case HDR_NS_WIN32: return hdr_win32_getattr(hdr, id, value, length);
        case HDR_NS_AS400: return hdr_as400_getattr(hdr, id, value, length);
        default: return 0;
    }
}

int hdr_setattr(int ns, void* hdr, long id, const void* value, int length) {
    switch (ns) {
        case HDR_NS_FAT: return hdr_fat_setattr(hdr, id, value, length);
        case HDR_NS_NFS: return hdr_nfs_setattr(hdr, id, value, length);
        case HDR_NS_HPFS: return hdr_hpfs_setattr(hdr, id, value, length);
        case HDR_NS_NWFS: return hdr_nwfs_setattr(hdr, id, value, length);
        case HDR_NS_WIN32: return hdr_win32_setattr(hdr, id, value, length);
        case HDR_NS_AS400: return hdr_as400_setattr(hdr, id, value, length);
        default: return 0;
    }
}

namespace {

// Copies a characteristics record's members into a new header through their FIDs.
void copy_record(int ns, void* h, const void* record) {
    // Drops the setter's result, so an id the setter does not know would leave its field unset
    // without any sign. Members go by address and must have the type which that id's setter reads.
    auto put = [&](long id, const void* value, int length = 0) {
        hdr_setattr(ns, h, id, value, length);
    };
    switch (ns) {
        case HDR_NS_FAT: {
            const auto& r = *static_cast<const fat_char*>(record);
            put(0x83F400, &r.modify_time);
            put(0x8342, &r.size);
            put(0x8340, &r.attributes);
            break;
        }
        case HDR_NS_NFS:
        case HDR_NS_AS400: {
            // An AS400 record is read through nfs_char as well, so as400_char has to begin with
            // the same members in the same places.
            const auto& r = *static_cast<const nfs_char*>(record);
            put(0x80F203, &r.mode);
            put(0x44, &r.access_time);
            put(0x80F206, &r.rdev);
            put(0x74, &r.modify_time);
            // The halves go through the generic ids 14 and 15, which touch one half each.
            put(14, &r.nfs_size_low);
            put(15, &r.nfs_size_high);
            put(0x80F204, &r.group_id);
            put(0x80F209, &r.owner_id);
            if (ns == HDR_NS_AS400) put(kCcsid, &static_cast<const as400_char*>(record)->ccsid);
            break;
        }
        case HDR_NS_HPFS: {
            const auto& r = *static_cast<const hpfs_char*>(record);
            put(0x84F400, &r.modify_time);
            put(0x84F401, &r.access_time);
            put(0x84F402, &r.create_time);
            put(0x8442, &r.size);
            put(0x8452, &r.second_size);
            put(0x8440, &r.attributes);
            break;
        }
        case HDR_NS_NWFS: {
            const auto& r = *static_cast<const nwfs_char*>(record);
            put(0x8142, &r.attributes);
            put(0x81F400, &r.modify_time);
            put(0x8552, &r.size_low);
            put(0x8542, &r.size_high);
            put(0x8151, &r.value_8151);
            put(0x8159, &r.value_8159);
            put(0x81F402, &r.create_time);
            put(0x81F401, &r.access_time);
            put(0x81F404, &r.archive_time);
            put(0x8162, &r.value_8162);
            put(0x816A, &r.value_816a);
            put(0x8172, &r.value_8172);
            put(0x8179, &r.value_8179);
            put(0x8101, &r.value_8101);
            // The texts are arrays and pass as pointers to their first character. set_text cuts
            // one that fills its array without a terminator.
            put(0x8119, r.text_8119);
            put(0x8120, r.text_8120);
            put(0x8117, r.text_8117);
            break;
        }
        case HDR_NS_WIN32: {
            const auto& r = *static_cast<const win32_char*>(record);
            put(0x8562, &r.attributes);
            put(0x85F400, &r.create_time);
            put(0x85F401, &r.access_time);
            put(0x85F402, &r.modify_time);
            // This id leaves the high half alone, so the two size lines may stand in either order.
            // With id 2 the high half would have to come second.
            put(0x8552, &r.size_low);
            put(0x8542, &r.size_high);
            // The only member sent with a length; without it the default 0 would store an empty
            // name.
            put(0x8501, r.short_name, static_cast<int>(r.short_name_length));
            break;
        }
        default: break;
    }
}

}  // namespace

void* hdr_create(int ns, const void* record) {
    const std::size_t size = hdr_overhead(ns);
    // An unknown name space gives null without a message, whereas failed memory is logged below.
    if (size == 0) return nullptr;
    // Zeroed memory matters: members that a record does not supply, such as the flag word, are
    // expected to start at 0.
    void* h = std::calloc(1, size);
    if (h == nullptr) {
        I18NMessage::Message::LogMsg(4109, msg_mod2str(HDR_MODULE), I18NMessage::SeverityFatal,
                                     0);
        return nullptr;
    }
    // FAT and HPFS need no call, as id 1 would only set the attributes to the 0 they already have.
    // The defaults must come before the record is copied, or they would overwrite its attributes.
    if (ns != HDR_NS_FAT && ns != HDR_NS_HPFS && hdr_setattr(ns, h, 1, nullptr, 0) != 1) {
        std::free(h);
        return nullptr;
    }
    // Without a record the caller gets a header with default attributes and zeros elsewhere. The
    // caller owns the result and gives it to hdr_destroy.
    if (record != nullptr) copy_record(ns, h, record);
    return h;
}

int hdr_destroy(void* hdr) {
    // Accepts null. Other pointers must come from hdr_create or hdr_clone, which both allocate
    // with the C functions that free belongs to.
    std::free(hdr);
    return 0;
}

void* hdr_clone(void* hdr, int ns) {
    const std::size_t size = hdr_overhead(ns);
    if (size == 0 || hdr == nullptr) return nullptr;
    void* copy = std::malloc(size);
    // A byte copy as long as the given name space's header, so ns must be the one the source was
    // made for; a larger type would read beyond it. The copy is released separately.
    if (copy != nullptr) std::memcpy(copy, hdr, size);
    return copy;
}

// Widens the attributes, 8 bits in some headers, to one unsigned. On 0 the caller's variable is
// unchanged, so the result must be tested before it is used.
int hdr_hdr2atr(unsigned* attributes, void* hdr, int ns) {
    if (hdr == nullptr) return 0;
    switch (ns) {
        case HDR_NS_FAT: *attributes = as<fat_fhdr>(hdr)->attributes; return 1;
        case HDR_NS_HPFS: *attributes = as<hpfs_fhdr>(hdr)->attributes; return 1;
        case HDR_NS_NFS:
        case HDR_NS_AS400: *attributes = as<nfs_fhdr>(hdr)->mode; return 1;
        case HDR_NS_NWFS: *attributes = as<nwfs_fhdr>(hdr)->attributes; return 1;
        case HDR_NS_WIN32: *attributes = as<win32_fhdr>(hdr)->attributes; return 1;
        default: return 0;
    }
}

namespace {

std::uint16_t flag_word(int ns, void* hdr) {
    // Every header starts with its flag word.
    std::uint16_t w = 0;
    // Id 12 is known to all six getters. For an unknown name space the word stays 0, which reads
    // as no flags set.
    hdr_getattr(ns, hdr, 12, &w, nullptr);
    return w;
}

constexpr std::uint16_t kWin32Unchanged = 0x1AA;

}  // namespace

bool hdr_fileunchanged(int ns, void* hdr) {
    if (hdr == nullptr) return false;
    const std::uint16_t w = flag_word(ns, hdr);
    switch (ns) {
        // All bits of either pattern must be set, not just some. 0x1AA and 0x1B8 share 0x1A8,
        // which alone is not enough: the first also needs 0x02, the second 0x10.
        case HDR_NS_WIN32: return (w & kWin32Unchanged) == kWin32Unchanged || (w & 0x1B8) == 0x1B8;
        case HDR_NS_NFS: return (w & 0xF8) == 0xF8;
        // AS400 ends up here too, although its header has the same type as an NFS one.
        default: return false;
    }
}

void hdr_clearunchangedflags(int ns, void* hdr) {
    // Throws an int, and does so before looking at the header, so callers must check the name
    // space first even when the header is null.
    if (ns != HDR_NS_WIN32) throw 0;
    // Removing the bits of one pattern defeats both tests in hdr_fileunchanged: 0x1B8 without
    // 0x1AA leaves 0x10, which matches neither. Flags outside the pattern survive.
    if (hdr != nullptr) as<win32_fhdr>(hdr)->flags &= static_cast<std::uint16_t>(~kWin32Unchanged);
}

int hdr_compare(const filter* f, void* hdr, int ns) {
    unsigned attributes = 0;
    // A header whose attributes cannot be read is turned down like one that fails the filter; the
    // caller sees 0 in both cases.
    if (hdr == nullptr || hdr_hdr2atr(&attributes, hdr, ns) != 1) return 0;
    // One common bit is enough to refuse: filter 0x06 against attributes 0x22 share 0x02.
    if ((f->attributes & attributes) != 0) return 0;
    // In the POSIX-style name spaces the attribute word is a mode, where 0x20 is a permission bit,
    // so the test below must not be applied to it.
    const bool hasArchiveBit = ns != HDR_NS_NFS && ns != HDR_NS_AS400;
    if (hasArchiveBit && f->archive != 0 && (attributes & 0x20) != 0) return 0;
    // A year of 0 marks a date that is not set. With neither date set, the header's time is not
    // read at all.
    const bool fromSet = f->from_date.year != 0;
    const bool toSet = f->to_date.year != 0;
    if (!fromSet && !toSet) return 1;
    isotime modified{};
    hdr_getattr(ns, hdr, 7, &modified, nullptr);
    if (ns == HDR_NS_HPFS || ns == HDR_NS_NWFS) {
        // These name spaces compare to the hour.
        modified.minute = 0;
        // Only the file's time is cut, 14:59:30 to 14:00:00. Minutes in the filter's own dates
        // still take part in the comparison.
        modified.second = 0;
        modified.hundredths = 0;
        modified.tenthousandths = 0;
        modified.millionths = 0;
    }
    // The two tests treat a comparison result of 0 differently: it passes the from date but fails
    // the to date. With only a from date set, passing this line is enough for a 1.
    if (fromSet && dat_compare(f->from_date, modified) < 0) return 0;
    if (!toSet || dat_compare(f->to_date, modified) < 0) return 1;
    return 0;
}

void* hdr_convert(int, int, void*) { return nullptr; }
