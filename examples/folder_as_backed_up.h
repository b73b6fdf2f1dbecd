// The name a backup gives a folder named on a command line: the save-set maker records the
// folder and the tree under it by the folder's name without symbolic links, and the restoring
// program selects them by that name and by the one the user's shell shows, so that every
// spelling of one folder, and each of its names, names the same entries.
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
// its text gives. With `physical`, the name the system itself has for the folder: every
// symbolic link on the way resolved, as far as the folders stand (what a program started
// without $PWD, by sudo say, takes a relative name against).
inline std::string folder_as_backed_up(const std::string& given, bool physical = false) {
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
    if (physical && name.front() == '/') {
        std::string resolved = fs::weakly_canonical(name, unnamed).string();
        while (!unnamed && resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
        if (!unnamed) return resolved;
    }
    return name;
}
