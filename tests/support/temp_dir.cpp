// A temporary folder for one test.
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qk::test {

namespace {

// Gives each object a uniquely named folder and deletes the whole tree with it; the parent kept
// here is read only at construction, so changing it later moves no existing folder.
std::filesystem::path g_parent;  // empty: the system's temporary folder

}  // namespace

std::filesystem::path temp_parent() {
    return g_parent.empty() ? std::filesystem::temp_directory_path() : g_parent;
}

void set_temp_parent(const std::filesystem::path& parent) { g_parent = parent; }

TempDir::TempDir() : TempDir(temp_parent()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
    // mkdtemp replaces the six X's in place, so it needs this writable copy, which then holds the
    // real name.
    std::string pattern = (parent / "qk-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder in " + parent.string() + ": " +
                                 std::strerror(errno));
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // With `ec`, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const { return (path_ / name).string(); }

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open lands here too, for instance when `name` lies in a subfolder not yet made.
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
}

std::string TempDir::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields "", just as an empty one does.
    s << in.rdbuf();
    return s.str();
}

}  // namespace qk::test
