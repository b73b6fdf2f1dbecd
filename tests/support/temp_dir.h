// A temporary folder for one test, created fresh and removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qk::test {

class TempDir {
public:
    TempDir();
    // A fresh folder inside `parent` instead of the system's temporary folder (for a test
    // that needs a given file system, such as a tmpfs).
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
