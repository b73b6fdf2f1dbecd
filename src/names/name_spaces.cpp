// The local name-space constants and the classification of name-space numbers.
#include "names/name_spaces.h"

// Holds the local defaults, of which resolve_ns reads SIDF_LCL_NS in place of -1, and classifies
// name-space numbers with two stateless switches.
int SIDF_LCL_NS = NAM_NS_NFS;
int SIDF_LCL_OS = 4;

// Returns the constant, not SIDF_LCL_NS, so assigning that variable changes resolve_ns but not
// this result.
int sidf_get_ns() {
    return NAM_NS_NFS;
}

int sidf_get_sos() {
    return 4;
}

namespace qk::names {

bool is_known_ns(int nameSpace) {
    switch (nameSpace) {
        case NAM_NS_DOS:
        case NAM_NS_MAC:
        case NAM_NS_NFS:
        case NAM_NS_HPFS:
        case NAM_NS_NWFS:
        case NAM_NS_WIN32:
        case NAM_NS_AS400:
        case NAM_NS_MIXED:
            return true;
        // An unresolved -1 also lands here, so resolve_ns must run first.
        default:
            return false;
    }
}

// Its cases must cover the same numbers as is_known_ns, or a known name space would get NUL.
char path_separator(int nameSpace) {
    switch (nameSpace) {
        case NAM_NS_NFS:
        case NAM_NS_AS400:
            return '/';
        case NAM_NS_DOS:
        case NAM_NS_MAC:
        case NAM_NS_HPFS:
        case NAM_NS_NWFS:
        case NAM_NS_WIN32:
        case NAM_NS_MIXED:
            return '\\';
        default:
            return '\0';
    }
}

}  // namespace qk::names
