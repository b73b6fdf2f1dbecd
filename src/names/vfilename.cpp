// VFileName construction and the name text.
#include "names/vfilename.h"

namespace {

// The separator that ends a folder name in a name space: "/" for POSIX (2) and AS/400 (9),
// none in the mixed form (119), a backslash elsewhere.
const char* folderSeparator(int nameSpace) {
    if (nameSpace == 2 || nameSpace == 9) return "/";
    if (nameSpace == 119) return "";
    return "\\";
}

}  // namespace

VFileName::VFileName() = default;

VFileName::VFileName(const char* name, int nameSpace, bool isFolder) {
    Initialize(VString(name), nameSpace, isFolder);
}

VFileName::VFileName(const VString& name, int nameSpace, bool isFolder) {
    Initialize(name, nameSpace, isFolder);
}

VFileName::VFileName(const std::string& name, int nameSpace, bool isFolder) {
    Initialize(VString(name), nameSpace, isFolder);
}

VFileName::~VFileName() = default;

void VFileName::Initialize(const VString& name, int nameSpace, bool isFolder) {
    m_name = name;
    m_nameSpace = nameSpace == -1 ? kLocalNameSpace : nameSpace;
    m_flags = 0;
    if (isFolder) {
        const char* separator = folderSeparator(m_nameSpace);
        std::string text(static_cast<const char*>(m_name), m_name.GetLength());
        if (*separator != '\0' && !text.ends_with(separator)) m_name += separator;
    }
}
