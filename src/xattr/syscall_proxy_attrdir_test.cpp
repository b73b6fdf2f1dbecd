// The six attribute-directory calls through the seam: emulated on the hidden tree of real
// folders, and, with the proxy disabled, passed to glibc (or refused where this machine has
// no attribute directories).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "xattr/xattr_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qk::xattr::test;
using csl::ExtendedAttribute::O_XATTR;
using qk::test::TempDir;

struct stat stat_of(const fs::path& p, bool follow = true) {
    struct stat st {};
    if (follow)
        ::stat(p.c_str(), &st);
    else
        ::lstat(p.c_str(), &st);
    return st;
}

class AttributeDirectoryTest : public SeamFixture {
protected:
    void SetUp() override {
        SeamFixture::SetUp();
        Seam::proxy(proxy_);
    }

    // The attribute directory of the test's file in the hidden tree.
    fs::path hidden() const { return dir_.path() / ".extended_attributes_XXX" / "f"; }

    // Opens the test's file's attribute directory through the seam (the emulated attropen),
    // making it the current file.
    void open_current() {
        const int fd = Seam::attropen(file_.c_str(), ".", O_RDONLY, 0);
        ASSERT_NE(fd, -1) << std::strerror(errno);
        ::close(fd);
    }

    Proxy proxy_;
    TempDir dir_;
    std::string file_ = dir_.write("f", "data");
};

// ---- emulated ----------------------------------------------------------------------------

TEST_F(AttributeDirectoryTest, AttropenOfDotOpensTheAttributeDirectory) {
    proxy_.Enable();
    const int fd = Seam::attropen(file_.c_str(), ".", O_RDONLY, 0666);
    ASSERT_NE(fd, -1) << std::strerror(errno);
    struct stat opened {};
    ASSERT_EQ(::fstat(fd, &opened), 0);
    ::close(fd);
    const struct stat made = stat_of(hidden());
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(opened.st_ino, made.st_ino);
    EXPECT_EQ(made.st_mode & 07777, 0700u);
    EXPECT_EQ(stat_of(hidden().parent_path()).st_mode & 07777, 0700u);
    EXPECT_EQ(proxy_.current_path(), file_);
}

TEST_F(AttributeDirectoryTest, AttributesAreFilesOfTheCurrentFilesDirectory) {
    proxy_.Enable();
    open_current();
    // The directory descriptor is not looked at, an invalid one included; the create flag
    // is needed as on a real system; O_XATTR is taken off before the kernel sees the flags.
    for (const int any : {-1, 9999}) {
        const std::string name = "user." + std::to_string(any);
        errno = 0;
        EXPECT_EQ(Seam::openat(any, name.c_str(), O_RDONLY, 0), -1);
        EXPECT_EQ(errno, ENOENT);
        const int fd = Seam::openat(any, name.c_str(), O_CREAT | O_WRONLY | O_XATTR, 0600);
        ASSERT_NE(fd, -1) << std::strerror(errno);
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_XATTR, 0);
        EXPECT_EQ(::write(fd, "value", 5), 5);
        ::close(fd);
        EXPECT_EQ(TempDir::read(hidden() / name), "value");
    }

    struct stat st {};
    EXPECT_EQ(Seam::fstatat(-1, "user.-1", &st, 0), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(Seam::fstatat(-1, ".", &st, 0), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // A name never created: ENOENT, and the directories above its hidden path are made.
    ASSERT_TRUE(Proxy::recursive_cleanup_directories(hidden().parent_path().string()));
    errno = 0;
    EXPECT_EQ(Seam::fstatat(-1, "user.never", &st, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(fs::is_directory(hidden()));
}

TEST_F(AttributeDirectoryTest, FlagsChooseTheLinkOrDirectoryForm) {
    proxy_.Enable();
    open_current();
    ::close(Seam::openat(-1, "user.a", O_CREAT | O_WRONLY, 0600));
    fs::create_directory(hidden() / "sub");
    fs::create_symlink(hidden() / "user.a", hidden() / "link");

    // fstatat: any non-zero flags take lstat.
    struct stat st {};
    EXPECT_EQ(Seam::fstatat(-1, "link", &st, 0), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Seam::fstatat(-1, "link", &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Seam::fstatat(-1, "link", &st, 0x8000), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // unlinkat: any non-zero flags take rmdir, which refuses a regular file.
    for (const int flags : {AT_REMOVEDIR, 1}) {
        errno = 0;
        EXPECT_EQ(Seam::unlinkat(-1, "user.a", flags), -1);
        EXPECT_EQ(errno, ENOTDIR);
    }
    EXPECT_TRUE(fs::exists(hidden() / "user.a"));
    EXPECT_EQ(Seam::unlinkat(-1, "sub", 1), 0);
    EXPECT_FALSE(fs::exists(hidden() / "sub"));
    EXPECT_EQ(Seam::unlinkat(-1, "user.a", 0), 0);
    EXPECT_FALSE(fs::exists(hidden() / "user.a"));
    errno = 0;
    EXPECT_EQ(Seam::unlinkat(-1, "user.a", 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(AttributeDirectoryTest, FutimesatSetsTheAttributesTimes) {
    proxy_.Enable();
    open_current();
    ::close(Seam::openat(-1, "user.a", O_CREAT | O_WRONLY, 0600));
    const struct timeval times[2] = {{1000000000, 0}, {1200000000, 500000}};
    EXPECT_EQ(Seam::futimesat(-1, "user.a", times), 0);
    const struct stat st = stat_of(hidden() / "user.a");
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
}

TEST_F(AttributeDirectoryTest, FchownatChangesTheLinkItselfWithFlags) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    proxy_.Enable();
    open_current();
    ::close(Seam::openat(-1, "user.a", O_CREAT | O_WRONLY, 0600));
    fs::create_symlink(hidden() / "user.a", hidden() / "link");

    EXPECT_EQ(Seam::fchownat(-1, "link", 4242, 4343, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(stat_of(hidden() / "link", false).st_uid, 4242u);
    EXPECT_EQ(stat_of(hidden() / "link", false).st_gid, 4343u);
    EXPECT_EQ(stat_of(hidden() / "user.a").st_uid, 0u);

    EXPECT_EQ(Seam::fchownat(-1, "link", 4444, static_cast<gid_t>(-1), 0), 0);
    EXPECT_EQ(stat_of(hidden() / "user.a").st_uid, 4444u);
    EXPECT_EQ(stat_of(hidden() / "user.a").st_gid, 0u);  // (gid_t)-1 leaves the group
}

TEST_F(AttributeDirectoryTest, BeforeAnyAttropenTheEmptyPathIsUsed) {
    // The hidden paths start "../.extended_attributes_XXX/": run in a folder below the
    // test's own.
    fs::create_directory(dir_.path() / "cwd");
    const fs::path before = fs::current_path();
    fs::current_path(dir_.path() / "cwd");
    proxy_.Enable();
    const int fd = Seam::openat(-1, "user.a", O_CREAT | O_WRONLY, 0600);
    const int error = errno;
    fs::current_path(before);
    ASSERT_NE(fd, -1) << std::strerror(error);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / ".extended_attributes_XXX" / "user.a"));
}

TEST_F(AttributeDirectoryTest, CurrentPathChangesOnlyWhenAnEmulatedAttropenGetsThatFar) {
    const std::string other = dir_.write("g", "");
    // Disabled: attropen is refused and the current file stays.
    EXPECT_EQ(Seam::attropen(file_.c_str(), ".", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(proxy_.current_path(), "");

    proxy_.Enable();
    open_current();
    // A forced failure comes first.
    proxy_.AddFailPattern("user.f*");
    EXPECT_EQ(Seam::attropen(other.c_str(), "user.fail", O_RDONLY, 0), -1);
    EXPECT_EQ(proxy_.current_path(), file_);
    // A name that would leave the tree changes nothing either.
    errno = 0;
    EXPECT_EQ(Seam::attropen(other.c_str(), "../escape", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(proxy_.current_path(), file_);
    // A tree that cannot be made: the current file has changed already.
    fs::create_directory(dir_.path() / "sub");
    const std::string blocked = dir_.write("sub/h", "");
    dir_.write("sub/.extended_attributes_XXX", "in the way");
    EXPECT_EQ(Seam::attropen(blocked.c_str(), "user.a", O_RDONLY, 0), -1);
    EXPECT_EQ(proxy_.current_path(), blocked);

    proxy_.Disable();
    EXPECT_EQ(Seam::attropen(other.c_str(), ".", O_RDONLY, 0), -1);
    EXPECT_EQ(proxy_.current_path(), blocked);
}

// The six calls with the same name argument, for the tables below; each gives its result.
std::vector<std::pair<const char*, std::function<int(const char*)>>> six_calls(
    const std::string& file) {
    return {
        {"attropen",
         [file](const char* n) {
             const int fd = Seam::attropen(file.c_str(), n, O_CREAT | O_RDONLY, 0600);
             if (fd >= 0) ::close(fd);
             return fd >= 0 ? 0 : fd;
         }},
        {"openat",
         [](const char* n) {
             const int fd = Seam::openat(-1, n, O_CREAT | O_RDONLY, 0600);
             if (fd >= 0) ::close(fd);
             return fd >= 0 ? 0 : fd;
         }},
        {"unlinkat", [](const char* n) { return Seam::unlinkat(-1, n, 0); }},
        {"fstatat",
         [](const char* n) {
             struct stat st {};
             return Seam::fstatat(-1, n, &st, 0);
         }},
        {"futimesat", [](const char* n) { return Seam::futimesat(-1, n, nullptr); }},
        {"fchownat",
         [](const char* n) {
             return Seam::fchownat(-1, n, static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0);
         }},
    };
}

// An empty name names nothing, as an empty path does to the system: no call makes a file
// where the attribute folder belongs.
TEST_F(AttributeDirectoryTest, AnEmptyNameIsNotFound) {
    proxy_.Enable();
    open_current();
    for (const auto& [label, call] : six_calls(file_)) {
        errno = 0;
        EXPECT_EQ(call(""), -1) << label;
        EXPECT_EQ(errno, ENOENT) << label;
    }
    errno = 0;
    EXPECT_EQ(Seam::attropen(file_.c_str(), "", O_RDWR | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::is_regular_file(hidden()));
}

TEST_F(AttributeDirectoryTest, NamesThatWouldLeaveTheTreeAreInvalid) {
    proxy_.Enable();
    open_current();
    const fs::path sentinel = dir_.path() / "escape";
    for (const auto& [label, call] : six_calls(file_)) {
        for (const char* name : {"..", "../escape", "a/b", "x/", "/etc/passwd", "../../escape"}) {
            errno = 0;
            EXPECT_EQ(call(name), -1) << label << " " << name;
            EXPECT_EQ(errno, EINVAL) << label << " " << name;
        }
    }
    EXPECT_FALSE(fs::exists(sentinel));
    EXPECT_FALSE(fs::exists(hidden() / "a"));
    EXPECT_EQ(proxy_.current_path(), file_);
}

TEST_F(AttributeDirectoryTest, ForcedFailuresInBothModes) {
    proxy_.SetFailErrno(EIO).AddFailPattern("user.*");
    for (const bool enabled : {true, false}) {
        if (enabled)
            proxy_.Enable();
        else
            proxy_.Disable();
        for (const auto& [label, call] : six_calls(file_)) {
            errno = 0;
            EXPECT_EQ(call("user.a"), -1) << label << (enabled ? " enabled" : " disabled");
            EXPECT_EQ(errno, EIO) << label << (enabled ? " enabled" : " disabled");
        }
    }
    EXPECT_EQ(proxy_.current_path(), "");
    EXPECT_FALSE(fs::exists(dir_.path() / ".extended_attributes_XXX"));  // nothing was made
}

// ---- disabled: glibc's calls -------------------------------------------------------------

TEST_F(AttributeDirectoryTest, DisabledCallsActOnRealFilesBesideTheDescriptor) {
    const int dirfd = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(dirfd, -1);

    // openat without O_XATTR is glibc's; with it, refused before the kernel sees it.
    int fd = Seam::openat(dirfd, "f", O_RDONLY, 0);
    ASSERT_NE(fd, -1);
    char buffer[4];
    EXPECT_EQ(::read(fd, buffer, 4), 4);
    ::close(fd);
    errno = 0;
    EXPECT_EQ(Seam::openat(dirfd, "new", O_CREAT | O_WRONLY | O_XATTR, 0600), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_FALSE(fs::exists(dir_.path() / "new"));
    fd = Seam::openat(dirfd, "made", O_CREAT | O_WRONLY, 0600);
    ASSERT_NE(fd, -1);
    ::close(fd);

    struct stat st {};
    EXPECT_EQ(Seam::fstatat(dirfd, "f", &st, 0), 0);
    EXPECT_EQ(st.st_size, 4);
    errno = 0;
    EXPECT_EQ(Seam::fstatat(dirfd, "missing", &st, 0), -1);
    EXPECT_EQ(errno, ENOENT);

    const struct timeval times[2] = {{1000000000, 0}, {1100000000, 0}};
    EXPECT_EQ(Seam::futimesat(dirfd, "made", times), 0);
    EXPECT_EQ(stat_of(dir_.path() / "made").st_mtim.tv_sec, 1100000000);

    const struct stat owner = stat_of(dir_.path() / "made");
    EXPECT_EQ(Seam::fchownat(dirfd, "made", static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0),
              0);
    EXPECT_EQ(stat_of(dir_.path() / "made").st_uid, owner.st_uid);
    errno = 0;
    EXPECT_EQ(Seam::fchownat(-1, "made", 0, 0, 0), -1);
    EXPECT_EQ(errno, EBADF);

    errno = 0;
    EXPECT_EQ(Seam::unlinkat(dirfd, "made", AT_REMOVEDIR), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(Seam::unlinkat(dirfd, "made", 0), 0);
    EXPECT_FALSE(fs::exists(dir_.path() / "made"));
    ::close(dirfd);

    EXPECT_FALSE(fs::exists(dir_.path() / ".extended_attributes_XXX"));  // no hidden tree
}

}  // namespace
