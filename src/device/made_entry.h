// What the making of every kind of restored entry shares: regular files and hard links
// (disk_file_restore.cpp) as well as symbolic links, pipes and devices
// (special_object_restore.cpp): fresh names beside a name, the looks that tell the restore's
// own object at a name, the entry a handle holds, and the messages about them. Both include
// this file; neither includes the other's.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <random>
#include <string>

#include "device/disk_file.h"

namespace dskfile {

// A name of the restore's own (`name` in the folder of the handle's name) that it could not
// remove, for the reason `error`: said, so that nothing it leaves goes unnamed.
void log_not_cleared(const DiskFile& file, const std::string& name, int error);
// The same for `name` in the folder named `folder` (empty: `name` is whole).
void log_not_cleared_at(const std::string& folder, const std::string& name, int error);

// Says that the object the restore made for the handle's entry was replaced by another (see
// hold_made, took_name), by the name the user knows.
void log_replaced(const DiskFile& file);

// Whether two looks show the same entry: device, inode and kind.
bool same_file(const struct stat& a, const struct stat& b);

// Whether `leaf` in `dir` holds the restore's entry `made` (as fstat of its descriptor gave it).
bool holds(int dir, const std::string& leaf, const struct stat& made);

// Makes `fd` the entry the handle holds, and the one its attributes are written through.
void take_entry(DiskFile& file, int fd);

// Clears the way for a new object at the name: an existing empty folder is removed (a file
// cannot replace it), anything else is replaced when the new object takes the name. A folder
// that cannot be removed (one the user filled) keeps the name: false, the reason said; the
// caller names the entry as not restored.
bool clear_folder(DiskFile& file);

// Makes an object under a fresh name beside `leaf` in `dir`: `make` is tried with candidate
// names until one does not exist yet. Its answer (-1 with errno on failure); `name` is the
// name used.
template <class Make>
int make_beside(const std::string& leaf, std::string& name, Make make)
{
    static std::mt19937 random{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string stem(1, '.');
    stem.append(leaf, 0, 200);
    stem += '.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem;
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const int answer = make(name.c_str());
        if (answer >= 0 || errno != EEXIST)
            return answer;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace dskfile
