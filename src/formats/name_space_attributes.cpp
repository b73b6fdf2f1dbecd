// hdr_isdir over the name spaces' attribute words.
#include "formats/name_space_attributes.h"

namespace {

constexpr unsigned kDirectoryAttribute = 0x10;
constexpr unsigned kFileTypeMask = 0xF000;
constexpr unsigned kDirectoryType = 0x4000;

}  // namespace

bool hdr_isdir(int ns, unsigned attributes) {
    switch (ns) {
        case 0:  // DOS
        case 4:  // HPFS
        case 7:  // NetWare
        case 8:  // WIN32
            return (attributes & kDirectoryAttribute) != 0;
        case 2:  // POSIX
        case 9:  // AS/400
            return (attributes & kFileTypeMask) == kDirectoryType;
        default:
            return false;
    }
}
