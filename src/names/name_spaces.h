// Name spaces, the name descriptor and part codes: the model shared by every nam_ function.
//
// A name text belongs to one name space (the naming convention of the system that owns the
// file). A parse splits it into four parts (node, device, path, file), each a list of
// elements, and records the split as (offset, length) pairs into the text in a name
// descriptor, `namblk`. A descriptor is a plain fixed-size record, valid only together with
// the text it was made from; the caller owns it, normally on its stack, so parsing never
// allocates.
#pragma once

#include <cstdint>
#include <string_view>

// Name-space numbers handled by the parsers; any other value is refused.
inline constexpr int NAM_NS_LOCAL = -1;  // stands for SIDF_LCL_NS
inline constexpr int NAM_NS_DOS = 0;
inline constexpr int NAM_NS_MAC = 1;
inline constexpr int NAM_NS_NFS = 2;  // POSIX
inline constexpr int NAM_NS_HPFS = 4;
inline constexpr int NAM_NS_NWFS = 7;  // NetWare
inline constexpr int NAM_NS_WIN32 = 8;
inline constexpr int NAM_NS_AS400 = 9;
inline constexpr int NAM_NS_MIXED = 119;

// The local name space and the local source operating-system code of the data format,
// set once at start-up: POSIX names (2) and code 4 here.
extern int SIDF_LCL_NS;
extern int SIDF_LCL_OS;
int sidf_get_ns();
int sidf_get_sos();

// Parts of a descriptor, in text order.
inline constexpr int NAM_NODE = 0;
inline constexpr int NAM_DEVICE = 1;
inline constexpr int NAM_PATH = 2;
inline constexpr int NAM_FILE = 3;
inline constexpr int NAM_PART_COUNT = 4;

// Elements (and separators) one scan or one part can hold.
inline constexpr int NAM_MAX_ELEMENTS = 256;

// Part codes of nam_fmtextr, nam_fmtincl, nam_fmtremv and VFileName::GetPart/SetPart.
inline constexpr int NAM_CODE_NODE_ELEMENT = 1;  // 1 to 5: node elements 0 to 4
inline constexpr int NAM_CODE_DEVICE_ELEMENT = 6;
inline constexpr int NAM_CODE_LAST_LEVEL = 7;
inline constexpr int NAM_CODE_FILE_NAME = 8;
inline constexpr int NAM_CODE_FILE_EXTENSION = 9;
inline constexpr int NAM_CODE_FILE_THIRD = 10;
inline constexpr int NAM_CODE_NODE = 11;
inline constexpr int NAM_CODE_DEVICE = 12;
inline constexpr int NAM_CODE_PATH = 13;
inline constexpr int NAM_CODE_FILE = 14;
inline constexpr int NAM_CODE_LAST_PART = 15;

// One element: offset of its first character in the parsed text and its length in bytes.
// Separators, quotes and the extension dot are never inside an element.
struct namelm {
    std::int32_t offset;
    std::int32_t length;
};

// One part: its element count and the element slots.
struct prtblk {
    std::int32_t count;
    namelm elements[NAM_MAX_ELEMENTS];
};

// The descriptor: 4 after a successful parse, 0 when cleared; node, device, path, file.
struct namblk {
    std::int32_t count;
    prtblk parts[NAM_PART_COUNT];
};
static_assert(sizeof(namblk) == 8212, "a descriptor is 2053 signed 32-bit words");

namespace qk::names {

// -1 becomes the local name space; every other value is kept.
inline int resolve_ns(int nameSpace) {
    return nameSpace == NAM_NS_LOCAL ? SIDF_LCL_NS : nameSpace;
}

// True for the name spaces of the table (after resolving -1).
bool is_known_ns(int nameSpace);

// POSIX and AS/400 names compare case-sensitively; all others fold ASCII letters.
inline bool is_case_sensitive_ns(int nameSpace) {
    return nameSpace == NAM_NS_NFS || nameSpace == NAM_NS_AS400;
}

// The directory separator of a name space: '/' for 2 and 9, a backslash for 0, 1, 4, 7, 8
// and 119, NUL for any other value.
char path_separator(int nameSpace);

// Clears a descriptor (part count and element counts 0) without touching the slots.
inline void clear_descriptor(namblk& dsc) {
    dsc.count = 0;
    for (prtblk& part : dsc.parts) part.count = 0;
}

// The text of element `index` of a part of a descriptor over `text`.
inline std::string_view element_text(const prtblk& part, int index, const char* text) {
    const namelm& e = part.elements[index];
    return {text + e.offset, static_cast<std::size_t>(e.length)};
}

}  // namespace qk::names
