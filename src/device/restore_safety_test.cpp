// What a restore may never do to the files around it, tried as a user restoring into a folder
// would: links planted in the target (at every depth, swapped in between two files, made by
// another user), names holding "..", a write that fails half way (a file-size limit in a
// forked child), and the file kept sparse; save-set files that are links or not files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "device/disk_channel.h"
#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/disk_save_set.h"
#include "device/directory_info.h"
#include "device/hard_link_table.h"
#include "device/restore_place.h"
#include "records/merge_file_names.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

using qk::test::CapturedMessages;
using qk::test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int kThroughLink = 4391;
constexpr int kDotDot = 4392;
constexpr int kOutside = 4393;

nfs_fhdr header(std::uint32_t mode)
{
    nfs_fhdr h = dsk_test_header(mode);
    h.atime.seconds = 1500000000;
    h.mtime.seconds = 1600000000;
    return h;
}

// Restores `bytes` as a regular file at `path` through the channel's calls; the answer of
// the first call that fails (create null: -2), else the close's answer.
int restore_file(const std::string& path, const std::string& bytes, std::uint32_t mode = 0640)
{
    nfs_fhdr h = header(S_IFREG | mode);
    void* file = dsk_bck_create(nullptr, path.c_str(), 0, &h, nullptr);
    if (file == nullptr)
        return -2;
    subStreamInfo info;
    info.seq = kStreamData;
    info.len = VBigInt(static_cast<std::uint64_t>(bytes.size()));
    if (dsk_bck_opensubstream(file, &info) != 1)
        return dsk_bck_close(file, nullptr);
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
        const std::string piece = bytes.substr(at, 65536);
        unsigned written = 0;
        if (dsk_bck_write(file, piece.data(), static_cast<unsigned>(piece.size()), &written) != 1)
            break;
    }
    return dsk_bck_close(file, nullptr);
}

// Writes a file with plain calls (the child of a forked test makes its own files).
bool put(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) ==
                                   static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

// Names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RestoreSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        mrgVecFileName.clear();
        thePhlMgr->clear();
        fs::create_directory(target);
        fs::create_directory(outside);
        dsk_set_restore_root(target.string());
    }
    void TearDown() override
    {
        dsk_set_restore_root("");
        mrgVecFileName.clear();
        thePhlMgr->clear();
    }
    std::string in_target(const std::string& name) const { return (target / name).string(); }

    TempDir dir;
    fs::path target = dir.path() / "target";
    fs::path outside = dir.path() / "outside";
};

TEST_F(RestoreSafety, ALinkPlantedAtAnyDepthIsNeverPassedThrough)
{
    // The link stands where the name's folder at that depth would be.
    const std::vector<std::string> links = {"ln", "a/ln", "a/b/ln"};
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        const fs::path at = target / link;
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(outside, at);
        const std::string file = in_target(link + "/planted");
        const std::string folder = in_target(link + "/newdir/");

        CapturedMessages messages;
        EXPECT_EQ(restore_file(file, "x"), -2);
        EXPECT_EQ(messages.count(kThroughLink, "DISK", 'E', file), 1u);
        nfs_fhdr d = header(S_IFDIR | 0777);
        EXPECT_EQ(dsk_credir(nullptr, folder.c_str(), 0, &d, nullptr, 0), -1);
        EXPECT_EQ(dsk_credir(nullptr, (in_target(link + "/parents/x")).c_str(), 0, nullptr,
                             nullptr, 0),
                  -1);
        // Each is refused by the link it would have passed, named with it; nothing is said
        // of a folder that could not be made: none was to be made there.
        EXPECT_EQ(messages.count(kThroughLink, "DISK", 'E', in_target(link) + "</P>"), 3u);
        EXPECT_EQ(messages.count(4341, "DISK", 'E'), 0u);
        EXPECT_TRUE(names_in(outside).empty());
        fs::remove(at);
    }
    // Without a root named the whole name is below the file system's root.
    dsk_set_restore_root("");
    fs::create_directory_symlink(outside, target / "ln");
    EXPECT_EQ(restore_file(in_target("ln/planted"), "x"), -2);
    EXPECT_TRUE(names_in(outside).empty());
}

TEST_F(RestoreSafety, NamesWithDotDotOrOutsideTheRootAreRefusedEachWithItsName)
{
    CapturedMessages messages;
    const std::string up = in_target("../outside/d/");
    nfs_fhdr d = header(S_IFDIR | 0755);
    EXPECT_EQ(dsk_credir(nullptr, up.c_str(), 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(dsk_credir(nullptr, up.c_str(), 0, &d, nullptr, 0), -1);
    EXPECT_EQ(messages.count(kDotDot, "DISK", 'E', up), 2u);
    const std::string file = in_target("a/../../outside/f");
    EXPECT_EQ(restore_file(file, "x"), -2);
    EXPECT_EQ(messages.count(kDotDot, "DISK", 'E', file), 1u);
    EXPECT_TRUE(names_in(outside).empty());

    const std::string elsewhere = (outside / "f").string();
    EXPECT_EQ(restore_file(elsewhere, "x"), -2);
    EXPECT_EQ(dsk_credir(nullptr, (outside / "d/").c_str(), 0, &d, nullptr, 0), -1);
    EXPECT_EQ(messages.count(kOutside, "DISK", 'E', elsewhere), 1u);
    EXPECT_TRUE(names_in(outside).empty());

    // Below the root, folders and files are made as before, the root's own name followed.
    fs::create_directory_symlink(target, dir.path() / "via");
    dsk_set_restore_root((dir.path() / "via").string());
    const std::string made = (dir.path() / "via/x/y/").string();
    EXPECT_EQ(dsk_credir(nullptr, made.c_str(), 0, &d, nullptr, 0), 1);
    EXPECT_EQ(restore_file((dir.path() / "via/x/y/f").string(), "data"), 1);
    EXPECT_EQ(TempDir::read(target / "x/y/f"), "data");
    EXPECT_EQ(fs::status(target / "x/y").permissions(), fs::perms(0755));
}

// The names below a folder that cannot be made (a file or a link stands there) are each passed
// over with their own reason, folders with their headers among them; the channel names the
// folder that could not be made once for them, and again after a folder was made in between;
// a link on the way is no folder that could not be made: each refusal names it.
TEST_F(RestoreSafety, AFolderThatCannotBeMadeIsNamedOnceForTheNamesBelowIt)
{
    ASSERT_TRUE(put(in_target("file"), "x"));
    fs::create_directory_symlink(outside, target / "ln");
    DiskChannel channel;
    for (const std::string blocker : {"file", "ln"}) {
        SCOPED_TRACE(blocker);
        CapturedMessages messages;
        const std::string folder = in_target(blocker);
        for (const char* below : {"/a", "/b/c", "/d/e/"})
            EXPECT_EQ(dsk_credir(&channel, (folder + below).c_str(), 0, nullptr, nullptr, 0), -1);
        // A link on the way is the refusal of each name below it, and no folder's failure.
        const std::size_t notMade = blocker == "ln" ? 0u : 1u;
        EXPECT_EQ(messages.count(4341, "DISK", 'E'), notMade);
        EXPECT_EQ(messages.count(4341, "DISK", 'E', folder + "</P>"), notMade);
        if (blocker == "ln")
            EXPECT_EQ(messages.count(kThroughLink, "DISK", 'E'), 3u);
        else
            EXPECT_EQ(messages.count(4101, "DISK", 'E', "Not a directory"), 3u);

        // A name made elsewhere in between does not name it again.
        EXPECT_EQ(dsk_credir(&channel, in_target("made/x").c_str(), 0, nullptr, nullptr, 0), 1);
        EXPECT_EQ(dsk_credir(&channel, (folder + "/g").c_str(), 0, nullptr, nullptr, 0), -1);
        nfs_fhdr d = header(S_IFDIR | 0755);
        EXPECT_EQ(dsk_credir(&channel, (folder + "/h").c_str(), 0, &d, nullptr, 0), -1);
        EXPECT_EQ(messages.count(4341, "DISK", 'E', folder + "</P>"), notMade);
        EXPECT_EQ(messages.count(4341, "DISK", 'E'), notMade);
    }
    // Once a name below it was made, the folder that fails again is named again.
    fs::remove(target / "file");
    EXPECT_EQ(dsk_credir(&channel, in_target("file/k").c_str(), 0, nullptr, nullptr, 0), 1);
    fs::remove_all(target / "file");
    ASSERT_TRUE(put(in_target("file"), "x"));
    CapturedMessages again;
    EXPECT_EQ(dsk_credir(&channel, in_target("file/l").c_str(), 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(again.count(4341, "DISK", 'E', in_target("file") + "</P>"), 1u);
    EXPECT_TRUE(fs::is_directory(target / "made"));
    EXPECT_TRUE(names_in(outside).empty());
}

TEST_F(RestoreSafety, ALinkSwappedInBetweenTwoFilesStopsTheSecond)
{
    ASSERT_EQ(restore_file(in_target("d/f1"), "one"), -2);  // no folder yet: not made here
    nfs_fhdr d = header(S_IFDIR | 0755);
    ASSERT_EQ(dsk_credir(nullptr, in_target("d/").c_str(), 0, &d, nullptr, 0), 1);
    ASSERT_EQ(restore_file(in_target("d/f1"), "one"), 1);
    fs::rename(target / "d", target / "d.old");
    fs::create_directory_symlink(outside, target / "d");
    EXPECT_EQ(restore_file(in_target("d/f2"), "two"), -2);
    EXPECT_EQ(dsk_credir(nullptr, in_target("d/e/").c_str(), 0, &d, nullptr, 0), -1);
    EXPECT_TRUE(names_in(outside).empty());
    EXPECT_EQ(TempDir::read(target / "d.old/f1"), "one");
    // Folder times set last do not go through the link either.
    fs::create_directory(outside / "sub");
    const auto before = fs::last_write_time(outside / "sub");
    csl::DirectoryInfo times(in_target("d/sub"), &d, 0, HDR_NS_NFS);
    times.RestoreInfo();
    EXPECT_EQ(fs::last_write_time(outside / "sub"), before);
}

// The folder of a name stays open for the names after it, but only while it is where it was
// reached: one moved away, at any depth above the name, and a link put in its place, is
// walked again, and the link stops the name.
TEST_F(RestoreSafety, AFolderKeptForTheNextNamesIsLeftOnceMovedAtAnyDepth)
{
    nfs_fhdr d = header(S_IFDIR | 0755);
    ASSERT_EQ(dsk_credir(nullptr, in_target("a/").c_str(), 0, &d, nullptr, 0), 1);
    ASSERT_EQ(dsk_credir(nullptr, in_target("a/b/").c_str(), 0, &d, nullptr, 0), 1);
    ASSERT_EQ(restore_file(in_target("a/b/f1"), "one"), 1);
    RestorePlace first;
    RestorePlace second;
    ASSERT_TRUE(first.open(in_target("a/b/f2"), false));
    ASSERT_TRUE(second.open(in_target("a/b/f3"), false));
    EXPECT_EQ(first.dir(), second.dir());  // one descriptor, not a walk per name
    first.close();
    second.close();

    fs::create_directories(outside / "b");
    fs::rename(target / "a", target / "a.old");
    fs::create_directory_symlink(outside, target / "a");
    EXPECT_EQ(restore_file(in_target("a/b/f2"), "two"), -2);
    EXPECT_TRUE(names_in(outside / "b").empty());
    EXPECT_EQ(names_in(target / "a.old/b"), std::vector<std::string>{"f1"});

    // Put back as it was, the folder is reached again.
    fs::remove(target / "a");
    fs::rename(target / "a.old", target / "a");
    EXPECT_EQ(restore_file(in_target("a/b/f2"), "two"), 1);
    EXPECT_EQ(TempDir::read(target / "a/b/f2"), "two");
}

TEST_F(RestoreSafety, AnotherUsersLinkInTheirWritableTreeIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to a second user and restore into it";
    const uid_t nobody = 65534;
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(target / "home");
    ASSERT_EQ(chown((target / "home").c_str(), nobody, nobody), 0);
    fs::permissions(outside, fs::perms(0700));
    const pid_t child = fork();
    if (child == 0) {
        // The other user plants a link to a folder only root may write.
        if (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
            _exit(2);
        _exit(symlink(outside.c_str(), (target / "home/ln").c_str()) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(restore_file(in_target("home/ln/owned"), "root's data"), -2);
    nfs_fhdr d = header(S_IFDIR | 0777);
    EXPECT_EQ(dsk_credir(nullptr, in_target("home/ln/sub/").c_str(), 0, &d, nullptr, 0), -1);
    EXPECT_TRUE(names_in(outside).empty());
}

// Runs `body` in a child whose files may grow to `limit` bytes; its exit code.
template <class Body>
int with_file_size_limit(rlim_t limit, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(RestoreSafety, AFailedWriteLeavesTheOldFileAndItsLinksAsTheyWere)
{
    const std::string name = dir.write("target/t", "old contents");
    const std::string other = in_target("l1");
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    ASSERT_EQ(chmod(name.c_str(), 0604), 0);
    std::string scan = target.string();
    ASSERT_EQ(thePhlMgr->scan(scan, false, true, true, nullptr), 1);
    mrgVecFileName = {name};
    struct stat before {};
    ASSERT_EQ(stat(name.c_str(), &before), 0);

    // The disk takes 64 KiB of the 256 KiB: the write fails, and so does the close.
    const int code = with_file_size_limit(65536, [&] {
        return restore_file(name, std::string(262144, 'n'), 0755) == 0 ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(TempDir::read(name), "old contents");
    EXPECT_EQ(TempDir::read(other), "old contents");
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));  // no temporary left

    // A sub-stream that cannot be closed (the data left the file 1 MiB long), and a seek that
    // fails: the close fails and the old file stays.
    const int closeCode = with_file_size_limit(65536, [&] {
        nfs_fhdr h = header(S_IFREG | 0755);
        void* file = dsk_bck_create(nullptr, name.c_str(), 0, &h, nullptr);
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(1u << 20);
        unsigned written = 0;
        if (file == nullptr || dsk_bck_opensubstream(file, &info) != 1 ||
            dsk_bck_write(file, "new", 3, &written) != 1 || dsk_bck_seek(file, 1 << 20, 1) != 1)
            return 2;
        if (dsk_bck_closesubstream(file) != -1)
            return 3;
        return dsk_bck_close(file, nullptr) == 0 ? 0 : 4;
    });
    EXPECT_EQ(closeCode, 0);
    const int seekCode = with_file_size_limit(65536, [&] {
        nfs_fhdr h = header(S_IFREG | 0755);
        void* file = dsk_bck_create(nullptr, name.c_str(), 0, &h, nullptr);
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(3u);
        if (file == nullptr || dsk_bck_opensubstream(file, &info) != 1)
            return 2;
        if (dsk_bck_seek(file, -100, 1) != -1)  // before the file's start
            return 3;
        unsigned written = 0;
        dsk_bck_write(file, "new", 3, &written);
        return dsk_bck_close(file, nullptr) == 0 ? 0 : 4;
    });
    EXPECT_EQ(seekCode, 0);
    EXPECT_EQ(TempDir::read(name), "old contents");
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));

    // The same restore with room completes: the name and its link hold the new data.
    ASSERT_EQ(restore_file(name, std::string(262144, 'n'), 0755), 1);
    EXPECT_EQ(TempDir::read(other), std::string(262144, 'n'));
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));
}

TEST_F(RestoreSafety, AFullDiskLeavesTheOldFileAsItWas)
{
    // A 256 KiB file system of its own, mounted in a child's private mount name space (the
    // mount goes with the child); the child reports what it found by its exit code.
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    // A step of the set-up that was refused and its errno, sent back for the skip to tell.
    static constexpr const char* kSetUpSteps[] = {
        "unshare(CLONE_NEWNS)", "mount(/, MS_REC | MS_PRIVATE)", "mount(tmpfs, size=256k)"};
    int refusal[2];
    ASSERT_EQ(pipe2(refusal, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(refusal[0]);
        auto refuse = [&](int step) {
            const int why[2] = {step, errno};
            if (write(refusal[1], why, sizeof why) != static_cast<ssize_t>(sizeof why))
                _exit(76);
            _exit(77);
        };
        if (unshare(CLONE_NEWNS) != 0)
            refuse(0);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse(1);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
            refuse(2);
        const std::string name = (small / "t").string();
        const std::string other = (small / "l1").string();
        if (!put(name, "old contents") || link(name.c_str(), other.c_str()) != 0)
            _exit(10);
        dsk_set_restore_root(small.string());
        std::string scan = small.string();
        thePhlMgr->scan(scan, false, true, true, nullptr);
        mrgVecFileName = {name};
        if (restore_file(name, std::string(1 << 20, 'n')) != 0)
            _exit(11);
        if (TempDir::read(name) != "old contents" || TempDir::read(other) != "old contents")
            _exit(12);
        if (names_in(small) != std::vector<std::string>{"l1", "t"})
            _exit(13);
        // A new file that does not fit leaves no name behind.
        if (restore_file((small / "new").string(), std::string(1 << 20, 'n')) != 0)
            _exit(14);
        if (names_in(small) != std::vector<std::string>{"l1", "t"})
            _exit(15);
        _exit(0);
    }
    close(refusal[1]);
    int why[2] = {-1, 0};
    const ssize_t got = read(refusal[0], why, sizeof why);
    close(refusal[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // Refused for want of the right (EPERM), or inside a chroot, where / is no mount point
    // and cannot be made private (EINVAL): the skip tells which.
    if (WEXITSTATUS(status) == 77 && got == static_cast<ssize_t>(sizeof why) && why[0] >= 0 &&
        why[0] < static_cast<int>(std::size(kSetUpSteps)))
        GTEST_SKIP() << "no file system of its own here: " << kSetUpSteps[why[0]]
                     << " failed: " << std::strerror(why[1])
                     << (why[0] == 1 && why[1] == EINVAL ? " (/ is not a mount point, as in a chroot)"
                                                         : "");
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A name that holds nothing gets the file under the name itself, owner-only until the close
// gives it its mode; a restore of it that fails leaves the name empty again.
TEST_F(RestoreSafety, ANewFileIsMadeUnderItsNameAndRemovedWhenItsRestoreFails)
{
    const std::string name = in_target("n");
    nfs_fhdr h = header(S_IFREG | 0644);
    void* file = dsk_bck_create(nullptr, name.c_str(), 0, &h, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(names_in(target), std::vector<std::string>{"n"});
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0600));
    ASSERT_EQ(dsk_test_open_data(file, 3), 1);
    unsigned written = 0;
    ASSERT_EQ(dsk_bck_write(file, "new", 3, &written), 1);
    ASSERT_EQ(dsk_bck_close(file, nullptr), 1);
    EXPECT_EQ(names_in(target), std::vector<std::string>{"n"});
    EXPECT_EQ(TempDir::read(name), "new");
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0644));

    // A failed write: the seek that a sparse or delta write makes fails on a lost position.
    const std::string failing = in_target("m");
    file = dsk_bck_create(nullptr, failing.c_str(), 0, &h, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(dsk_test_open_data(file, 3), 1);
    ASSERT_EQ(dsk_bck_write(file, "new", 3, &written), 1);
    CapturedMessages messages;
    EXPECT_EQ(dsk_bck_seek(file, -100, SEEK_CUR), -1);
    EXPECT_EQ(dsk_bck_close(file, nullptr), 0);
    EXPECT_EQ(names_in(target), std::vector<std::string>{"n"});
}

TEST_F(RestoreSafety, TheNewDataStaysInAnOwnerOnlyTemporaryFileUntilTheClose)
{
    const std::string name = dir.write("target/t", "old");
    nfs_fhdr h = header(S_IFREG | 0644);
    void* file = dsk_bck_create(nullptr, name.c_str(), 0, &h, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(dsk_test_open_data(file, 3), 1);
    unsigned written = 0;
    ASSERT_EQ(dsk_bck_write(file, "new", 3, &written), 1);
    const std::vector<std::string> during = names_in(target);
    ASSERT_EQ(during.size(), 2u);
    const std::string temp = during[0];
    EXPECT_EQ(temp.rfind(".t.", 0), 0u) << temp;
    EXPECT_EQ(fs::status(target / temp).permissions(), fs::perms(0600));
    EXPECT_EQ(TempDir::read(name), "old");
    ASSERT_EQ(dsk_bck_close(file, nullptr), 1);
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"t"}));
    EXPECT_EQ(TempDir::read(name), "new");
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0644));
}

TEST_F(RestoreSafety, RunsOfZerosBecomeHolesAndReadBackTheSame)
{
    // 1 MiB of zeros between two pieces of data, and 64 KiB of zeros at the end.
    std::string bytes = "head" + std::string(1 << 20, '\0') + "tail" + std::string(65536, '\0');
    const std::string name = in_target("sparse");
    ASSERT_EQ(restore_file(name, bytes), 1);
    EXPECT_EQ(TempDir::read(name), bytes);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
    // Two data blocks at most, however the file system counts them.
    EXPECT_LT(static_cast<std::size_t>(st.st_blocks) * 512, std::size_t{64 * 1024});
}

TEST_F(RestoreSafety, SaveSetFilesAreEmptiedPrivateAndNeverWrittenThroughALinkOrIntoAFifo)
{
    const std::string existing = dir.write("ss1", "an older save set");
    ASSERT_EQ(chmod(existing.c_str(), 0644), 0);
    void* file = dsk_ss_create(nullptr, existing.c_str(), 0, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dsk_ss_close(file, nullptr), 1);
    EXPECT_EQ(fs::file_size(existing), 0u);
    EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0600));

    const std::string victim = dir.write("victim", "keep me");
    const std::string link = dir.file("ss2");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string fifo = dir.file("ss3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    CapturedMessages messages;
    EXPECT_EQ(dsk_ss_create(nullptr, link.c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(TempDir::read(victim), "keep me");
    EXPECT_EQ(messages.count(4145, "DISK", 'F', link), 1u);
    EXPECT_EQ(dsk_ss_create(nullptr, fifo.c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(4394, "DISK", 'E', fifo), 1u);
}

// ---- a file rebuilt in place (the open-existing access of a regular file) ----

// The restore access of the file at `path` as the search finds it now, with a header of
// `mode`; null when refused.
void* open_existing(const std::string& path, std::uint32_t mode = S_IFREG | 0640)
{
    UNIX_FIND_DATA found;
    if (!dsk_test_find_data(path, found))
        return nullptr;
    nfs_fhdr h = header(mode);
    void* fh = &h;
    return dsk_bck_access_entry(&found, 0, &fh, nullptr, nullptr);
}

bool open_data(void* file, std::uint64_t length)
{
    subStreamInfo info;
    info.seq = kStreamData;
    info.len = VBigInt(length);
    return dsk_bck_opensubstream(file, &info) == 1;
}

std::string read_some(void* file, unsigned size)
{
    std::string out(size, '\0');
    unsigned got = 0;
    if (dsk_bck_read(file, out.data(), size, &got, nullptr) != 1)
        return "(read failed)";
    out.resize(got);
    return out;
}

bool write_text(void* file, const std::string& text)
{
    unsigned written = 0;
    return dsk_bck_write(file, text.data(), static_cast<unsigned>(text.size()), &written) == 1 &&
           written == text.size();
}

TEST_F(RestoreSafety, AnOldFileOpenedForChangesIsReadSeekedWrittenAndPutInPlaceAtTheClose)
{
    const std::string name = dir.write("target/t", "0123456789abcdef");
    const std::string other = in_target("l1");
    ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
    std::string scan = target.string();
    ASSERT_EQ(thePhlMgr->scan(scan, false, true, true, nullptr), 1);
    mrgVecFileName = {name};

    void* file = open_existing(name, S_IFREG | 0604);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(open_data(file, 16));
    EXPECT_EQ(read_some(file, 4), "0123");                 // the old bytes, from the start
    ASSERT_EQ(dsk_bck_seek(file, 2, SEEK_CUR), 1);         // over "45"
    ASSERT_TRUE(write_text(file, "XY"));                   // over "67"
    ASSERT_EQ(dsk_bck_seek(file, -4, SEEK_CUR), 1);
    EXPECT_EQ(read_some(file, 6), "45XY89");               // the span read back
    ASSERT_EQ(dsk_bck_seek(file, 6, SEEK_CUR), 1);         // to 16: the file's end

    // Until the close the name and its other link hold the old bytes; the new ones are in an
    // owner-only file beside them.
    std::vector<std::string> during = names_in(target);
    ASSERT_EQ(during.size(), 3u);
    EXPECT_EQ(during[0].rfind(".t.", 0), 0u) << during[0];
    EXPECT_EQ(fs::status(target / during[0]).permissions(), fs::perms(0600));
    EXPECT_EQ(TempDir::read(name), "0123456789abcdef");

    ASSERT_EQ(dsk_bck_closesubstream(file), 1);
    ASSERT_EQ(dsk_bck_close(file, nullptr), 1);
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));
    EXPECT_EQ(TempDir::read(name), "012345XY89abcdef");
    EXPECT_EQ(TempDir::read(other), "012345XY89abcdef");  // the hard-link group follows
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0604));
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);

    // Data that ends earlier cuts the file where it ends.
    file = open_existing(name);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(open_data(file, 3));
    ASSERT_TRUE(write_text(file, "new"));
    ASSERT_EQ(dsk_bck_close(file, nullptr), 1);
    EXPECT_EQ(TempDir::read(name), "new");
}

// Whatever stops the rebuilt file before its close completes, the old file stays byte-equal
// under its names and no temporary file is left.
TEST_F(RestoreSafety, AnOldFileOpenedForChangesStaysAsItWasWhenTheRestoreFails)
{
    const std::string old(100, 'o');
    struct Case {
        const char* what;
        bool limited;            // run in a child whose files may not grow beyond 64 KiB
        int (*run)(void* file);  // the close's answer
    } cases[] = {
        {"the restore gave the file up after writes", false,
         [](void* file) {
             if (!open_data(file, 100) || !write_text(file, "new"))
                 return -1;
             // What the restore does with an entry it cannot finish.
             static_cast<DiskFile*>(file)->failed = true;
             return dsk_bck_close(file, nullptr);
         }},
        {"a seek before the file's start", false,
         [](void* file) {
             if (!open_data(file, 100) || !write_text(file, "new"))
                 return -1;
             if (dsk_bck_seek(file, -100, SEEK_CUR) != -1)
                 return -2;
             return dsk_bck_close(file, nullptr);
         }},
        {"a write the disk does not take", true,
         [](void* file) {
             if (!open_data(file, 1 << 20) || write_text(file, std::string(1 << 17, 'n')))
                 return -1;
             return dsk_bck_close(file, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.write("target/t", old);
        const std::string other = in_target("l1");
        fs::remove(other);
        ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
        const auto run = [&] {
            void* file = open_existing(name);
            return file == nullptr ? -3 : c.run(file);
        };
        if (c.limited)
            EXPECT_EQ(with_file_size_limit(65536, [&] { return run() == 0 ? 0 : 1; }), 0);
        else
            EXPECT_EQ(run(), 0);
        EXPECT_EQ(TempDir::read(name), old);
        EXPECT_EQ(TempDir::read(other), old);
        EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));
    }

    // The copy of the old bytes does not fit (the old file is larger than the limit): the
    // access fails with the file's name and leaves nothing behind.
    const std::string big(262144, 'b');
    const std::string name = dir.write("target/t", big);
    const int code = with_file_size_limit(65536, [&] {
        CapturedMessages messages;
        if (open_existing(name) != nullptr)
            return 1;
        return messages.count(4145, "DISK", 'F', name) == 1 ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TempDir::read(name), big);
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"l1", "t"}));
}

TEST_F(RestoreSafety, TheOpenExistingAccessNeverFollowsALinkToAFile)
{
    const std::string victim = (outside / "victim").string();
    ASSERT_TRUE(put(victim, "keep me"));
    CapturedMessages messages;

    // The file the search found was swapped for a link before the access: refused.
    const std::string swapped = dir.write("target/swapped", "old");
    UNIX_FIND_DATA found;
    ASSERT_TRUE(dsk_test_find_data(swapped, found));
    fs::rename(swapped, in_target("aside"));
    ASSERT_EQ(symlink(victim.c_str(), swapped.c_str()), 0);
    nfs_fhdr h = header(S_IFREG | 0640);
    void* fh = &h;
    EXPECT_EQ(dsk_bck_access_entry(&found, 0, &fh, nullptr, nullptr), nullptr);
    // A file lost is an error, as wherever else it is said.
    EXPECT_EQ(messages.count(4451, "DISK", 'E', swapped), 1u);
    EXPECT_EQ(messages.count(4451, "DISK", 'W'), 0u);
    EXPECT_EQ(qk::test::shipped_text(messages.texts.back()), "The file " + swapped + " was not restored.");

    // A folder of the name is a link: refused with its reason.
    fs::create_directory_symlink(outside, target / "ln");
    const std::string through = in_target("ln/victim");
    ASSERT_TRUE(dsk_test_find_data(through, found));
    EXPECT_EQ(dsk_bck_access_entry(&found, 0, &fh, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(kThroughLink, "DISK", 'E', through), 1u);

    // A link the search found as a link is passed over, named: nothing it carries could be
    // applied to it without following it.
    EXPECT_EQ(open_existing(swapped), nullptr);
    EXPECT_EQ(messages.count(kThroughLink, "DISK", 'E', swapped), 1u);
    EXPECT_EQ(messages.count(4451, "DISK", 'E', swapped), 2u);

    EXPECT_EQ(TempDir::read(victim), "keep me");
    EXPECT_EQ(names_in(outside), std::vector<std::string>{"victim"});
    EXPECT_TRUE(fs::is_symlink(swapped));
    EXPECT_EQ(names_in(target), (std::vector<std::string>{"aside", "ln", "swapped"}));
}

// Folders (and a regular header over an entry of another kind) are held by a descriptor of
// the entry itself, not opened for data: nothing is copied or made beside them.
TEST_F(RestoreSafety, TheOpenExistingAccessOfOtherKindsMakesNoCopy)
{
    ASSERT_EQ(mkdir(in_target("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(in_target("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::uint32_t mode;
    } cases[] = {
        {"folder", S_IFDIR | 0750},
        {"folder", S_IFREG | 0640},
        {"fifo", S_IFREG | 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode));
        void* file = open_existing(in_target(c.name), c.mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(static_cast<DiskFile*>(file)->fd, -1);
        EXPECT_GE(static_cast<DiskFile*>(file)->entryFd, 0);
        EXPECT_TRUE(static_cast<DiskFile*>(file)->tempName.empty());
        EXPECT_EQ(dsk_bck_close(file, nullptr), 1);
        EXPECT_EQ(names_in(target), (std::vector<std::string>{"fifo", "folder"}));
    }
    EXPECT_TRUE(fs::is_directory(in_target("folder")));
    EXPECT_TRUE(fs::is_fifo(in_target("fifo")));
}

}  // namespace

namespace {

// A folder made but then not to be opened (no descriptor left to the process) is named once,
// as the folder it is, not as a file "not restored"; the names below it that cannot reach it
// then do not name it again.
TEST_F(RestoreSafety, AFolderThatCannotBeOpenedIsNamedOnceAsAFolder)
{
    DiskChannel channel;
    nfs_fhdr d = header(S_IFDIR | 0755);
    const std::string folder = in_target("folder");
    ASSERT_EQ(dsk_credir(&channel, folder.c_str(), 0, &d, nullptr, 0), 1);
    UNIX_FIND_DATA found;
    ASSERT_TRUE(dsk_test_find_data(folder, found));
    // The sanitizer's first check of an object's dynamic type opens a pipe, for which no free
    // descriptor is left below: the same refusal is made once first, of a folder gone before it
    // is opened, so that the checks its messages need are done while descriptors are free.
    {
        CapturedMessages warmUp;
        DiskChannel other;
        const std::string gone = in_target("gone");
        ASSERT_EQ(dsk_credir(&other, gone.c_str(), 0, &d, nullptr, 0), 1);
        UNIX_FIND_DATA stood;
        ASSERT_TRUE(dsk_test_find_data(gone, stood));
        ASSERT_TRUE(fs::remove(gone));
        void* goneHeader = &d;
        ASSERT_EQ(dsk_bck_access_entry(&stood, 0, &goneHeader, nullptr, nullptr), nullptr);
        ASSERT_EQ(warmUp.count(4341, "DISK", 'E', gone + "</P>"), 1u);
    }
    CapturedMessages messages;
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit none = limit;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    void* fh = &d;
    void* handle = dsk_bck_access_entry(&found, 0, &fh, nullptr, nullptr);
    const int below = dsk_credir(&channel, (folder + "/a").c_str(), 0, nullptr, nullptr, 0);
    const int deeper = dsk_credir(&channel, (folder + "/b/c").c_str(), 0, nullptr, nullptr, 0);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(below, -1);
    EXPECT_EQ(deeper, -1);
    EXPECT_EQ(messages.count(4341, "DISK", 'E', folder + "</P>"), 1u);
    EXPECT_EQ(messages.count(4341, "DISK", 'E'), 1u);
    EXPECT_EQ(messages.count(4451, "DISK", 'W'), 0u);
}

}  // namespace
