// moccl::File: existence, name components and content signature of a file.
#include "core/moccl/file.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "core/moccl/signature.h"

namespace moccl {

namespace {

bool canExamine(const std::string& path) {
    struct stat64 status;
    return ::lstat64(path.c_str(), &status) == 0;
}

}  // namespace

bool File::exists(const std::string& path) { return !path.empty() && canExamine(path); }

int File::parts(const std::string& path) {
    if (path.empty() || path == "/") return 1;
    // Separators are counted, not names, so "/a/" has two of them and gives 3.
    return 1 + static_cast<int>(std::count(path.begin(), path.end(), '/'));
}

std::string File::signature(const std::string& path) {
    if (!exists(path)) return Signature::of();
    std::ifstream in(path, std::ios::in | std::ios::binary);
    // An entry can pass exists() and still not open: lstat64 sees a dangling link itself, while
    // the stream follows it to a target that is not there.
    if (!in.is_open()) return Signature::of();
    return Signature::of(in);
}

}  // namespace moccl
