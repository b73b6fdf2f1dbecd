// Reading a characteristics record's attributes and carrying a foreign entry over into a
// local header.
#include "restore/entry_attributes.h"

#include "core/isotime.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"

namespace {

// These ids name an attribute in the hdr_getattr and hdr_setattr calls below, and the read loop
// also picks the destination field by them.
constexpr long kAttrSize = 2;
constexpr long kAttrWord = 6;
constexpr long kAttrModifyTime = 7;
constexpr long kAttrCreateTime = 9;
constexpr long kAttrDevice = 13;
constexpr long kAttrSizeLow = 14;
constexpr long kAttrSizeHigh = 15;

// How a name space's characteristics are read: the ids in their order, where the 64-bit size
// comes from and whether the header carries a creation time.
struct AttributeLayout {
    int nameSpace;
    // Slots a row leaves out are zero: FAT fills three of six, and count = 3 stops the loop before
    // the rest.
    long ids[6];
    int count;
    bool size64;          // ids 14 and 15 give the size; else id 2 alone
    bool createTime;      // id 9 is read; else the creation time is now
    bool byteAttributes;  // the attribute word is one byte (FAT, HPFS)
};

// A row added here also needs a case in rst_characteristics_area, which _rstchar asks first, and a
// new id needs a case in the read switch.
constexpr AttributeLayout kLayouts[] = {
    {HDR_NS_FAT, {kAttrSize, kAttrWord, kAttrModifyTime}, 3, false, false, true},
    {HDR_NS_NFS, {kAttrSize, kAttrWord, kAttrDevice, kAttrSizeLow, kAttrSizeHigh, kAttrModifyTime}, 6,
     true, false, false},
    {HDR_NS_AS400, {kAttrSize, kAttrWord, kAttrDevice, kAttrSizeLow, kAttrSizeHigh, kAttrModifyTime},
     6, true, false, false},
    {HDR_NS_WIN32, {kAttrSize, kAttrWord, kAttrSizeLow, kAttrSizeHigh, kAttrModifyTime, kAttrCreateTime},
     6, true, true, false},
    {HDR_NS_HPFS, {kAttrSize, kAttrWord, kAttrModifyTime, kAttrCreateTime}, 4, false, true, true},
    {HDR_NS_NWFS, {kAttrSize, kAttrSizeLow, kAttrSizeHigh, kAttrWord, kAttrModifyTime, kAttrCreateTime},
     6, true, true, false},
};

// Octal: 0100000 is the regular-file type and 0600 is read and write for the owner.
constexpr std::uint32_t kForeignFileMode = 0100600;

}  // namespace

// The result points into the record itself, so it is valid only as long as the record; a null
// record must be turned away before the call, as _rstchar does.
const void* rst_characteristics_area(const sidf* record, int nameSpace) {
    switch (nameSpace) {
        case HDR_NS_FAT: return &record->fatchar;
        case HDR_NS_NFS: return &record->nfs;
        case HDR_NS_AS400: return &record->as400char;
        case HDR_NS_WIN32: return &record->win32char;
        case HDR_NS_HPFS: return &record->hpfschar;
        case HDR_NS_NWFS: return &record->nwfschar;
        default: return nullptr;
    }
}

// On false, `a` may be partly filled, so the caller must not use it. The header stays the caller's
// to destroy either way.
bool rst_read_attributes(int nameSpace, void* header, RstEntryAttributes& a) {
    const AttributeLayout* layout = nullptr;
    for (const AttributeLayout& l : kLayouts)
        if (l.nameSpace == nameSpace) layout = &l;
    if (layout == nullptr) return false;
    for (int i = 0; i < layout->count; ++i) {
        const long id = layout->ids[i];
        int length = 0;
        // Stays 0 for an id without a case, so the check after the switch rejects it.
        int got = 0;
        std::uint8_t byte = 0;
        std::uint32_t device = 0;
        switch (id) {
            case kAttrSize: got = hdr_getattr(nameSpace, header, id, &a.size, &length); break;
            case kAttrWord:
                // The one-byte word is read into its own variable and then widened, so the upper
                // 24 bits of the field are zero whatever the byte order.
                if (layout->byteAttributes) {
                    got = hdr_getattr(nameSpace, header, id, &byte, &length);
                    a.attributes = byte;
                } else {
                    got = hdr_getattr(nameSpace, header, id, &a.attributes, &length);
                }
                break;
            case kAttrModifyTime: got = hdr_getattr(nameSpace, header, id, &a.modifyTime, &length); break;
            case kAttrCreateTime: got = hdr_getattr(nameSpace, header, id, &a.createTime, &length); break;
            // The value is dropped, but the read still counts: if it fails, the whole entry is
            // refused.
            case kAttrDevice: got = hdr_getattr(nameSpace, header, id, &device, &length); break;  // not used
            case kAttrSizeLow: got = hdr_getattr(nameSpace, header, id, &a.sizeLow, &length); break;
            case kAttrSizeHigh: got = hdr_getattr(nameSpace, header, id, &a.sizeHigh, &length); break;
            default: break;
        }
        if (got < 1) return false;
    }
    // With the two words, low 0 and high 1 stand for 4294967296, which the 32-bit size alone could
    // not hold.
    a.size64 = layout->size64 ? VBigInt(a.sizeLow, a.sizeHigh) : VBigInt(a.size);
    // Name spaces that keep no creation time: the entry counts as made now.
    if (!layout->createTime && dat_lcltime(&a.createTime) < 1) return false;
    return true;
}

// The caller owns the returned header and frees it with hdr_destroy, as ec_finish does for
// _rstchar.
void* rst_local_header(const RstEntryAttributes& a, bool foreignFileMode) {
    const int local = static_cast<int>(SIDF_LCL_NS);
    void* header = hdr_create(local, nullptr);
    if (header == nullptr) return nullptr;
    // These are the name spaces whose kLayouts rows have createTime set; the two lists must agree.
    const bool withCreateTime = local == HDR_NS_WIN32 || local == HDR_NS_HPFS || local == HDR_NS_NWFS;
    bool ok = hdr_setattr(local, header, kAttrModifyTime, &a.modifyTime, 0) >= 1 &&
              (!withCreateTime || hdr_setattr(local, header, kAttrCreateTime, &a.createTime, 0) >= 1) &&
              hdr_setattr(local, header, kAttrSize, &a.size, 0) >= 1;
    // The size words may be refused without harm to the result, since FAT and HPFS, for instance,
    // list no ids 14 and 15.
    if (ok) {
        (void)hdr_setattr(local, header, kAttrSizeLow, &a.sizeLow, 0);
        (void)hdr_setattr(local, header, kAttrSizeHigh, &a.sizeHigh, 0);
        if (foreignFileMode && (local == HDR_NS_NFS || local == HDR_NS_AS400))
            ok = hdr_setattr(local, header, kAttrWord, &kForeignFileMode, 0) >= 1;
    }
    // The caller gets only null and could not free a half-filled header, so it is destroyed here.
    if (!ok) {
        hdr_destroy(header);
        return nullptr;
    }
    return header;
}
