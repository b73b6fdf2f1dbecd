// full_pth and fnsblk: the full-path record of one file or directory, the file's attribute
// word and one name block per name space in which the file has a name. The same record
// describes a file found by the directory walk and the names read from a safeset stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One name of a file: the name-space number and the path of the file in that name space.
struct fnsblk {
    std::uint32_t name_space = 0;
    std::string path_name;
};

struct full_pth {
    // The file's attribute word: the mode (type bits 0xF000) in the POSIX and AS/400 name
    // spaces, the attribute bits in the others; hdr_isdir reads it.
    std::uint32_t mode = 0;
    // The local name space of the system the record describes.
    std::uint32_t name_space = 0;
    // The names, in the order in which they were found or read; erasing one moves the
    // following ones up.
    std::vector<fnsblk> fnsent;
};
