// Helpers of the extended-attribute tests: a fixture that leaves the seam without a proxy
// before and after each test, folders on a chosen file system with a probe for user.*
// attributes, the attr tools (setfattr, getfattr) run as the independent side, and the count
// of the process's open descriptors.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"
#include "xattr/syscall_seam.h"

namespace qk::xattr::test {

using csl::ExtendedAttribute::Proxy;
using Seam = csl::ExtendedAttribute::Test;

// Each test starts and ends with no proxy in the seam: a proxy a test lent the seam never
// outlives it there, and what one test set never reaches the next.
class SeamFixture : public ::testing::Test {
protected:
    void SetUp() override { Seam::proxy(nullptr); }
    void TearDown() override { Seam::proxy(nullptr); }
};

// The number of descriptors the process has open.
inline int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A text quoted for the shell.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct ToolRun {
    int status = -1;  // exit status, -1 when the command did not end normally
    std::string out;  // standard output, bytes as written
};

// Runs a shell command, keeping its standard output; standard error is dropped.
inline ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

inline bool have_attr_tools() {
    return run_tool("command -v setfattr && command -v getfattr").status == 0;
}

// setfattr -n name -v value file; a value given as "0x..." is hexadecimal.
inline bool setfattr(const std::string& file, const std::string& name, const std::string& value) {
    return run_tool("setfattr -n " + quoted(name) + " -v " + quoted(value) + " " + quoted(file))
               .status == 0;
}

// The value of one attribute as getfattr reads it; nothing when getfattr fails.
inline std::optional<std::string> getfattr(const std::string& file, const std::string& name) {
    ToolRun run = run_tool("getfattr --absolute-names --only-values -n " + quoted(name) + " " +
                           quoted(file));
    if (run.status != 0) return std::nullopt;
    return run.out;
}

// The file systems the kernel-side tests run on.
struct FileSystem {
    const char* label;
    const char* parent;  // where the test's folder is made; null: the temporary folder
    long magic;          // statfs type of that file system
};

inline constexpr long kExt4Magic = 0xEF53;
inline constexpr long kTmpfsMagic = 0x01021994;

// The file systems each kernel-side test is run on.
inline constexpr FileSystem kFileSystems[] = {{"ext4", nullptr, kExt4Magic},
                                              {"tmpfs", "/dev/shm", kTmpfsMagic}};

inline std::ostream& operator<<(std::ostream& out, const FileSystem& fs) { return out << fs.label; }

// A folder on the file system of `fs` and the reason the tests cannot run there, if any:
// another file system where that one was expected, or no user.* attributes on it.
class FileSystemDir {
public:
    explicit FileSystemDir(const FileSystem& fs)
        : dir_(fs.parent != nullptr ? std::filesystem::path(fs.parent)
                                    : std::filesystem::temp_directory_path()) {
        struct statfs info {};
        if (::statfs(dir_.path().c_str(), &info) != 0 ||
            static_cast<long>(info.f_type) != fs.magic) {
            skip_ = std::string(dir_.path()) + " is not on " + fs.label;
            return;
        }
        const std::string probe = dir_.write("probe", "");
        if (::setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
            skip_ = std::string(fs.label) + " here takes no user.* attributes: " +
                    std::strerror(errno);
        ::unlink(probe.c_str());
    }

    const std::string& skip_reason() const { return skip_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::string file(std::string_view name) const { return dir_.file(name); }
    std::string write(std::string_view name, std::string_view bytes) const {
        return dir_.write(name, bytes);
    }

private:
    qk::test::TempDir dir_;
    std::string skip_;
};

}  // namespace qk::xattr::test
