// The attributes a name-space characteristics record gives an entry (its sizes, attribute
// word and times), read in the order each name space's header gives them, and the local
// header a foreign entry is carried over into. Shared by the restore's characteristics
// handlers and the delta recreation's.
#pragma once

#include <cstdint>

#include "core/isotime.h"
#include "core/big_int.h"

struct sidf;

struct RstEntryAttributes {
    std::uint32_t size = 0;
    std::uint32_t attributes = 0;  // one byte in FAT and HPFS headers
    isotime modifyTime{};
    isotime createTime{};  // now, for name spaces whose headers keep none
    std::uint32_t sizeLow = 0;
    std::uint32_t sizeHigh = 0;
    VBigInt size64;  // the two size words where the name space has them, else the size
};

// The characteristics area of `record` for a name space; null for a name space without one.
const void* rst_characteristics_area(const sidf* record, int nameSpace);

// Reads the attributes from `header` of `nameSpace`; false for an unknown name space or at
// the first read that fails.
bool rst_read_attributes(int nameSpace, void* header, RstEntryAttributes& a);

// A fresh local header with the entry's times and sizes only; the attribute word does not
// carry over. With `foreignFileMode` a POSIX local header is made a regular file readable
// and writable by its owner only (a foreign record carries no permissions, and a header
// without a file type would be taken for a special file). Null when the modification time,
// the creation time or the size cannot be set.
void* rst_local_header(const RstEntryAttributes& a, bool foreignFileMode);
