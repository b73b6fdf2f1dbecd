// full_pth and fnsblk: the full-path record of one file or directory, the file's attribute
// word, sizes and times and one name block per name space in which the file has a name. The
// same record describes a file found by the directory walk and the names read from a safeset
// stream; the SIDF full-path table codes its name blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/big_int.h"
#include "core/isotime.h"

// One name of a file: the name-space number and the path of the file in that name space.
struct fnsblk {
    std::uint32_t name_space = 0;
    // Carried with the entry and never coded in a stream.
    std::uint32_t spare_word_1 = 0;
    std::uint8_t spare_bytes_1[32] = {};
    std::uint32_t spare_word_2 = 0;
    std::uint8_t spare_bytes_2[32] = {};
    std::string path_name;
    // Not coded; when set, delta processing names the entry by it instead of path_name.
    std::string alternate_name;
    std::uint8_t spare_flag = 0;

    fnsblk() = default;
    fnsblk(std::uint32_t nameSpace, std::string path)
        : name_space(nameSpace), path_name(std::move(path)) {}

    // Numbers and arrays 0, both names empty.
    void Init();
};

struct full_pth {
    // The file's attribute word: the mode (type bits 0xF000) in the POSIX and AS/400 name
    // spaces, the attribute bits in the others; hdr_isdir reads it.
    std::uint32_t mode = 0;
    // The local name space of the system the record describes.
    std::uint32_t name_space = 0;
    // The file's size (0 for block and character devices); the walk sets both to the same.
    VBigInt size;
    VBigInt second_size;
    std::uint8_t spare_flags[3] = {};
    // The walk sets the access and the modification time.
    isotime access_time{};
    isotime time_2{};
    isotime time_3{};
    isotime modify_time{};
    // 1 when the paths are fully qualified.
    std::uint8_t fully_qualified = 0;
    // The names, in the order in which they were found or read; erasing one moves the
    // following ones up.
    std::vector<fnsblk> fnsent;
    // The entry being read from a stream, before it is appended.
    fnsblk working;
    std::uint32_t bNFS = 0;      // whether NFS checking applies to the file
    std::uint32_t NFSMount = 0;  // NFS mount kind (1 or 2)
    // The low 32 bits of the file's inode number (0 when not set): with the file system it
    // identifies hard links to the same file.
    std::uint32_t file_id = 0;
    // Where the table writer goes on: the entry and its next field (0: the table is not
    // started). A written table leaves the position at its end; Init clears it.
    std::uint32_t put_entry = 0;
    std::uint32_t put_field = 0;

    // Numbers, sizes, dates and the writer position 0, every entry dropped.
    void Init();
};
