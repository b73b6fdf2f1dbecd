// moccl::File: questions about a file by its path: does it exist, how many components has
// its name, and what is the signature (SHA-1) of its contents.
#pragma once

#include <string>

namespace moccl {

class File {
public:
    // False for an empty path; otherwise true when the entry can be examined without
    // following a final symbolic link (a dangling link exists).
    static bool exists(const std::string& path);
    // 1 for "/" and for the empty path, otherwise 1 plus the number of "/" characters.
    static int parts(const std::string& path);
    // The hex signature of the file's bytes; the signature of no data for an empty path,
    // an entry that cannot be examined or a file that cannot be read.
    static std::string signature(const std::string& path);
};

}  // namespace moccl
