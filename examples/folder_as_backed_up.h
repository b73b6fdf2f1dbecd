// The name a backup gives a folder named on a command line: the save-set maker records the
// names of the tree under it, and the restoring program selects them by it, so that every
// spelling of one folder names the same entries.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// `given` from the file system's root, with no "." or ".." level and no "/" at its end. A
// relative name is taken against the working folder as the user's shell shows it ($PWD,
// when that is the working folder: reached through a symbolic link, the system's own name
// for it is another name), and a ".." level by its text, as the shell's cd takes it. Where
// that names another folder than `given` does (a symbolic link before a ".."), the folder's
// name without links is taken. A folder that is not there (one to restore) keeps the name
// its text gives.
inline std::string folder_as_backed_up(const std::string& given) {
    namespace fs = std::filesystem;
    if (given.empty()) return given;
    const auto same = [](const std::string& one, const std::string& other) {
        struct stat a {}, b {};
        return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    };
    std::error_code unnamed;  // no working folder: the name stays relative
    fs::path working = fs::current_path(unnamed);
    if (const char* shown = std::getenv("PWD"); shown != nullptr && shown[0] == '/' && same(shown, "."))
        working = shown;
    std::string name = (working / given).lexically_normal().string();  // an absolute `given` stays
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (!same(name, given) && fs::exists(given, unnamed)) {
        const fs::path resolved = fs::canonical(given, unnamed);
        if (!unnamed) return resolved.string();
    }
    return name;
}
