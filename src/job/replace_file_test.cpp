// Tests of replacing a file's contents on real files: owner, group and permissions of the
// file replaced, links followed to files that do not exist yet, long names, what an
// interrupted save leaves and the next one removes, and writing in place where the folder
// allows no new file. Cases that need another user's files run in a child process that takes
// an ordinary user's identity; they are skipped when the tests do not run as the superuser.
#include "job/replace_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/test_processes.h"
#include "tests/support/temp_dir.h"

namespace {

using job::ReplaceFileContents;
using job::ReplaceResult;
using qk::test::ForkedChild;
using qk::test::TempDir;

// Identities the child processes take when the tests run as the superuser: an ordinary
// user with its own group and a supplementary one, another user whose files it meets, and a
// group it is not in.
constexpr uid_t kUser = 47101;
constexpr gid_t kUserPrimaryGroup = 47105;
constexpr gid_t kUserGroup = 47103;
constexpr uid_t kOtherUser = 47102;
constexpr gid_t kForeignGroup = 47104;

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

mode_t permissions(const std::string& path) {
    return statusOf(path).st_mode & 07777;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The result of a save run in a child process as the ordinary user kUser.
ReplaceResult saveAsUser(const std::string& path, const std::string& bytes, bool ownerOnly) {
    ForkedChild child([&] {
        const gid_t groups[] = {kUserGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(kUserPrimaryGroup) != 0 || ::setuid(kUser) != 0)
            return 100;
        return static_cast<int>(ReplaceFileContents(path, bytes, ownerOnly));
    });
    const auto code = child.exitCode();
    EXPECT_TRUE(code.has_value() && *code < 100) << "the child could not take the user's identity";
    return static_cast<ReplaceResult>(code.value_or(100));
}

// A folder inside `dir` that kUser owns and may write.
std::string userFolder(const TempDir& dir, const char* name) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string folder = dir.file(name);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(::chown(folder.c_str(), kUser, kUserGroup), 0);
    return folder;
}

TEST(ReplaceFile, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
    TempDir dir;
    const std::string path = dir.write("job.kpc", "old\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A group the process may give: any as the superuser, else one of its own.
    gid_t group = getegid();
    if (::geteuid() == 0) {
        group = kForeignGroup;
        ASSERT_EQ(::chown(path.c_str(), kOtherUser, group), 0);
    } else {
        std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
        ::getgroups(static_cast<int>(groups.size()), groups.data());
        for (gid_t g : groups)
            if (g != getegid()) group = g;
        if (group == getegid()) GTEST_SKIP() << "the process has no supplementary group to keep";
        ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
    }
    const struct stat before = statusOf(path);

    ASSERT_EQ(ReplaceFileContents(path, "new\n", false), ReplaceResult::kReplaced);
    const struct stat after = statusOf(path);
    EXPECT_EQ(TempDir::read(path), "new\n");
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    // With credentials it becomes the owner's alone, still in its group.
    ASSERT_EQ(ReplaceFileContents(path, "secret\n", true), ReplaceResult::kReplaced);
    EXPECT_EQ(permissions(path), 0600u);
    EXPECT_EQ(statusOf(path).st_gid, group);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"job.kpc"});
}

TEST(ReplaceFile, AnOrdinaryUserKeepsTheGroupOrWritesInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs another user's files: run as the superuser";
    TempDir dir;
    const std::string folder = userFolder(dir, "tasks");

    // Another user's file in the user's supplementary group: the user becomes its owner, group
    // and permissions stay.
    const std::string shared = dir.write("tasks/shared.kpc", "old\n");
    ASSERT_EQ(::chown(shared.c_str(), kOtherUser, kUserGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    ASSERT_EQ(saveAsUser(shared, "new\n", false), ReplaceResult::kReplaced);
    struct stat status = statusOf(shared);
    EXPECT_EQ(TempDir::read(shared), "new\n");
    EXPECT_EQ(status.st_uid, kUser);
    EXPECT_EQ(status.st_gid, kUserGroup);
    EXPECT_EQ(status.st_mode & 07777, 0664u);

    // A group the user is not in cannot be kept by a new file: the file is written in place.
    const std::string foreign = dir.write("tasks/foreign.kpc", "old\n");
    ASSERT_EQ(::chown(foreign.c_str(), kOtherUser, kForeignGroup), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0666), 0);
    const ino_t inode = statusOf(foreign).st_ino;
    ASSERT_EQ(saveAsUser(foreign, "new, and longer\n", false), ReplaceResult::kReplaced);
    status = statusOf(foreign);
    EXPECT_EQ(TempDir::read(foreign), "new, and longer\n");
    EXPECT_EQ(status.st_ino, inode);
    EXPECT_EQ(status.st_uid, kOtherUser);
    EXPECT_EQ(status.st_gid, kForeignGroup);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    // Credentials never go into it: its permissions are not the user's to cut.
    EXPECT_EQ(saveAsUser(foreign, "secret\n", true), ReplaceResult::kCannotOpen);
    EXPECT_EQ(TempDir::read(foreign), "new, and longer\n");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"foreign.kpc", "shared.kpc"}));
}

TEST(ReplaceFile, AFolderWithoutRoomForANewFileIsWrittenInPlace) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    const std::string folder = root ? userFolder(dir, "tasks") : dir.file("tasks");
    if (!root) std::filesystem::create_directory(folder);
    const std::string path = dir.write("tasks/job.kpc", "old contents\n");
    const std::string secret = dir.write("tasks/secret.kpc", "old\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), kUser, kUserGroup), 0);
        ASSERT_EQ(::chown(secret.c_str(), kUser, kUserGroup), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const ino_t inode = statusOf(path).st_ino;
    const auto save = [&](const std::string& file, const std::string& bytes, bool ownerOnly) {
        return root ? saveAsUser(file, bytes, ownerOnly)
                    : ReplaceFileContents(file, bytes, ownerOnly);
    };

    EXPECT_EQ(save(path, "new\n", false), ReplaceResult::kReplaced);
    EXPECT_EQ(TempDir::read(path), "new\n");
    EXPECT_EQ(statusOf(path).st_ino, inode);
    // Its owner cuts its permissions before the credentials go in.
    EXPECT_EQ(save(secret, "secret\n", true), ReplaceResult::kReplaced);
    EXPECT_EQ(permissions(secret), 0600u);
    EXPECT_EQ(TempDir::read(secret), "secret\n");
    // A new file cannot be made there at all.
    EXPECT_EQ(save(dir.file("tasks/new.kpc"), "new\n", false), ReplaceResult::kCannotOpen);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"job.kpc", "secret.kpc"}));
}

TEST(ReplaceFile, LinksAreFollowedToTheFileTheyNameEvenWhenItIsMissing) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "real");
    // A relative link to a link to a file that does not exist yet.
    ASSERT_EQ(::symlink("real/target.kpc", dir.file("inner.kpc").c_str()), 0);
    ASSERT_EQ(::symlink("inner.kpc", dir.file("outer.kpc").c_str()), 0);
    const mode_t mask = ::umask(027);
    const ReplaceResult result = ReplaceFileContents(dir.file("outer.kpc"), "first\n", false);
    ::umask(mask);
    ASSERT_EQ(result, ReplaceResult::kReplaced);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("outer.kpc")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("inner.kpc")));
    EXPECT_EQ(TempDir::read(dir.file("real/target.kpc")), "first\n");
    EXPECT_EQ(permissions(dir.file("real/target.kpc")), 0640u);  // 0666 under the umask

    // Now that it exists, the file is replaced and the links stay.
    ASSERT_EQ(ReplaceFileContents(dir.file("outer.kpc"), "second\n", true),
              ReplaceResult::kReplaced);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("outer.kpc")));
    EXPECT_EQ(TempDir::read(dir.file("real/target.kpc")), "second\n");
    EXPECT_EQ(permissions(dir.file("real/target.kpc")), 0600u);
    EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"target.kpc"});

    // A loop of links names no file.
    ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
    EXPECT_EQ(ReplaceFileContents(dir.file("loop-a"), "x\n", false), ReplaceResult::kCannotOpen);
}

TEST(ReplaceFile, TheTemporaryNameStaysWithinTheNameLimit) {
    TempDir dir;
    const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 20);
    for (const std::size_t length :
         {std::size_t(limit) - 12, std::size_t(limit) - 11, std::size_t(limit)}) {
        const std::string name(length - 4, 'n');
        const std::string path = dir.file(name + ".kpc");
        ASSERT_EQ(ReplaceFileContents(path, "first\n", false), ReplaceResult::kReplaced) << length;
        ASSERT_EQ(ReplaceFileContents(path, "second\n", false), ReplaceResult::kReplaced) << length;
        EXPECT_EQ(TempDir::read(path), "second\n");
    }
    EXPECT_EQ(entries(dir.path()).size(), 3u);
}

// Saves in a child process that the file-size limit kills in the middle of writing, as a
// crash would: its temporary file stays behind.
void interruptedSave(const std::string& path) {
    ForkedChild child([&] {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return static_cast<int>(ReplaceFileContents(path, std::string(100, 'x'), false));
    });
    EXPECT_FALSE(child.exitCode().has_value()) << "the child was not stopped by the size limit";
}

TEST(ReplaceFile, TheNextSaveRemovesWhatAnInterruptedOneLeftBehind) {
    TempDir dir;
    const std::string path = dir.write("job.kpc", "old\n");
    ::chmod(path.c_str(), 0644);
    interruptedSave(path);
    interruptedSave(path);  // which removed what the first left
    EXPECT_EQ(TempDir::read(path), "old\n");
    std::vector<std::string> left = entries(dir.path());
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& name : left) {
        if (name == "job.kpc") continue;
        EXPECT_TRUE(name.starts_with(".job.kpc.") && name.ends_with(".tmp")) << name;
        // Created for the owner alone: nothing of the new text was ever readable by others.
        EXPECT_EQ(permissions(dir.file(name)), 0600u) << name;
    }

    // A save that is still running holds its file locked: it stays. So do names that are
    // not temporary files of this file.
    const std::string live = dir.write(".job.kpc.123456.tmp", "being written\n");
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    dir.write(".job.kpc.12345.tmp", "");
    dir.write(".other.kpc.123456.tmp", "");

    ASSERT_EQ(ReplaceFileContents(path, "new\n", false), ReplaceResult::kReplaced);
    ::close(held);
    EXPECT_EQ(TempDir::read(path), "new\n");
    EXPECT_EQ(permissions(path), 0644u);
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{".job.kpc.12345.tmp", ".job.kpc.123456.tmp",
                                        ".other.kpc.123456.tmp", "job.kpc"}));
}

}  // namespace
