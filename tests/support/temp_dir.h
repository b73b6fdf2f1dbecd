// A temporary folder for one test, created fresh and removed with everything in it, and the
// folder such folders are made in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qk::test {

// The folder a TempDir is made in unless it is given one: the system's temporary folder,
// or the one set_temp_parent chose (the shared test main chooses one a restore writes
// into and a backup reads, which a tmpfs at /tmp is not). Set before any test runs.
std::filesystem::path temp_parent();
void set_temp_parent(const std::filesystem::path& parent);

class TempDir {
public:
    // A fresh folder in temp_parent().
    TempDir();
    // A fresh folder inside `parent` instead (for a test that needs a given file system,
    // such as a tmpfs).
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of a name inside the folder, as text.
    std::string file(std::string_view name) const;
    // Writes the bytes to a file inside the folder and returns its path.
    std::string write(std::string_view name, std::string_view bytes) const;
    // Reads a whole file back.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

}  // namespace qk::test
