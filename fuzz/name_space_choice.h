// The name spaces a fuzz input chooses from by one byte: every one the name parsers know.
#pragma once

#include <cstdint>

#include "names/name_spaces.h"

namespace qk::fuzz {

inline constexpr int kNameSpaces[] = {NAM_NS_DOS,   NAM_NS_MAC,   NAM_NS_NFS,   NAM_NS_HPFS,
                                      NAM_NS_NWFS,  NAM_NS_WIN32, NAM_NS_AS400, NAM_NS_MIXED};

// The name space of a selector byte.
inline int name_space_of(std::uint8_t selector) {
    return kNameSpaces[selector % (sizeof kNameSpaces / sizeof kNameSpaces[0])];
}

}  // namespace qk::fuzz
