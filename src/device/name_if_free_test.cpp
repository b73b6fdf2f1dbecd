// Giving an object a name only while it is free, on the file systems that refuse a rename
// that may replace nothing (FUSE) and, for a plain user, a second name of an object they show
// as another's (an NTFS drive shows every entry as root's): a file, a link, a pipe and a folder
// (which takes no second name) reach a free name as the same object, their old name gone; at a
// taken name nothing moves and what stands there stays. As root and as a plain user, on a
// plain folder, bindfs and ntfs-3g.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/name_if_free.h"
#include "tests/support/child_report.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mounts.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace name_if_free {

using qk::test::MountKind;

constexpr uid_t kUser = 4273;  // the plain user when the tests run as root: no other test's

struct Row {
    MountKind mount;
    bool asUser;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << qk::test::mount_kind_name(row.mount) << (row.asUser ? ", a plain user" : ", root");
}

// Makes an object of the kind at `name` in the folder open on `dir`; false when it could not.
bool make(int dir, const std::string& name, char kind)
{
    if (kind == 'f') {
        const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && write(fd, "bytes", 5) == 5;
        if (fd >= 0)
            close(fd);
        return written;
    }
    if (kind == 'l')
        return symlinkat("text", dir, name.c_str()) == 0;
    if (kind == 'd') {  // a folder holding a file
        if (mkdirat(dir, name.c_str(), 0755) != 0)
            return false;
        const int sub = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool made = sub >= 0 && make(sub, "inside", 'f');
        if (sub >= 0)
            close(sub);
        return made;
    }
    return mkfifoat(dir, name.c_str(), 0644) == 0;
}

// Whether the kernel refuses a user a hard link to an object she does not own.
bool links_protected()
{
    std::ifstream in("/proc/sys/fs/protected_hardlinks");
    int value = 0;
    return in >> value && value != 0;
}

class PlaceIfFree : public ::testing::TestWithParam<Row> {};

TEST_P(PlaceIfFree, TheSameObjectReachesAFreeNameAndNothingMovesToATakenOne)
{
    const Row row = GetParam();
    if (geteuid() != 0 && (row.mount != MountKind::Plain || !row.asUser))
        GTEST_SKIP() << "needs root: a mount, or a plain user's child";
    qk::test::TempDir work;
    const bool child = row.asUser && geteuid() == 0;
    if (child) {
        ASSERT_EQ(chown(work.path().c_str(), kUser, kUser), 0);
    }
    qk::test::TestMount mount(
        row.mount, work.file("fs"), [](const std::filesystem::path& folder) { std::filesystem::create_directory(folder / "d"); },
        child ? kUser : 0);
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    const std::string folder = (mount.path() / "d").string();
    const auto body = [&] {
        std::vector<std::string> lines;
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return std::vector<std::string>{"the folder could not be opened"};
        for (const char kind : {'f', 'l', 'p', 'd'}) {
            const std::string what = std::string(1, kind) + ": ";
            const std::string from = std::string("from-") + kind, to = std::string("to-") + kind;
            const std::string other = std::string("other-") + kind, taken = std::string("taken-") + kind;
            struct stat before {}, after {};
            if (!make(dir, from, kind) || !make(dir, other, kind) || !make(dir, taken, 'f') ||
                fstatat(dir, from.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
                lines.push_back(what + "could not be made: " + std::strerror(errno));
                continue;
            }
            FreeNaming how;
            if (dsk_place_if_free(dir, from.c_str(), dir, to.c_str(), how) != 0)
                lines.push_back(what + "not placed at a free name: " + std::strerror(errno));
            else if (fstatat(dir, to.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_ino != before.st_ino ||
                     (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT))
                lines.push_back(what + "another object at the free name");
            if (faccessat(dir, from.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
                lines.push_back(what + "the old name stays");
            // Where the kernel refuses the user a second name of what the mount shows as root's.
            if (row.mount == MountKind::Ntfs && child && kind != 'f' && links_protected() && !how.reserved)
                lines.push_back(what + "not placed over a reservation");
            struct stat otherBefore {}, takenBefore {}, st {};
            fstatat(dir, other.c_str(), &otherBefore, AT_SYMLINK_NOFOLLOW);
            fstatat(dir, taken.c_str(), &takenBefore, AT_SYMLINK_NOFOLLOW);
            errno = 0;
            if (dsk_place_if_free(dir, other.c_str(), dir, taken.c_str(), how) == 0 || errno != EEXIST)
                lines.push_back(what + "a taken name: not refused with EEXIST but " + std::strerror(errno));
            if (fstatat(dir, taken.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != takenBefore.st_ino ||
                st.st_size != 5)
                lines.push_back(what + "what stood at the taken name is gone");
            if (fstatat(dir, other.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_ino != otherBefore.st_ino)
                lines.push_back(what + "the object did not stay at its name");
        }
        close(dir);
        return lines;
    };
    const std::vector<std::string> lines =
        child ? qk::test::child_report(body, kUser, std::nullopt, "the plain user's child did not end well") : body();
    std::string all;
    for (const std::string& line : lines)
        all += "\n  " + line;
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(row) << all;
}

INSTANTIATE_TEST_SUITE_P(Mounts, PlaceIfFree,
                         testing::Values(Row{MountKind::Plain, false}, Row{MountKind::Plain, true},
                                         Row{MountKind::BindfsRootSquash, false},
                                         Row{MountKind::BindfsRootSquash, true}, Row{MountKind::Ntfs, false},
                                         Row{MountKind::Ntfs, true}),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char c : qk::test::mount_kind_name(info.param.mount))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name + (info.param.asUser ? "AsPlainUser" : "AsRoot");
                         });

}  // namespace name_if_free
