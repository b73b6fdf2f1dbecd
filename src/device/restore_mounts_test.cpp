// What the restore makes on a file system that shows it under another owner (a FUSE mount
// with a forced owner, or one that maps root to another user as a share with root squashed
// does) is its own by how it was made; a folder of an overlay copied up from the lower layer
// is the folder it was, a folder put in its place is not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "device/folder_making.h"
#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mounts.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace restore_mounts {

// The folder to exchange (RENAME_EXCHANGE) with the folder named `exchangeName` right after the
// call that put a folder at that name (its mkdirat, or the rename that gave it the name), as
// another user who may rename in its folder would: set by a test.
// Where the file system cannot exchange (an overlay's lower folder, a FUSE program without the
// flag) the new folder is renamed away and the other one renamed to its name.
std::string exchangeName;
std::string exchangeWith;
std::atomic<bool> exchanged{false};

}  // namespace restore_mounts

namespace restore_mounts {

// The exchange armed, once, after a call that put a folder at `name` in the folder open on `dir`.
void exchange_after(int dir, const char* name)
{
    struct stat st {};
    if (exchangeName.empty() || exchangeName != name || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || exchanged.exchange(true))
        return;
    if (syscall(SYS_renameat2, AT_FDCWD, exchangeWith.c_str(), dir, name, RENAME_EXCHANGE) != 0 &&
        syscall(SYS_renameat2, dir, name, dir, (std::string(name) + ".away").c_str(), 0) == 0)
        (void)syscall(SYS_renameat2, AT_FDCWD, exchangeWith.c_str(), dir, name, 0);
}

}  // namespace restore_mounts

// The test program's own mkdirat, renameat2 and renameat: the system's call, and the exchange a
// test armed after it.
extern "C" int mkdirat(int dir, const char* name, mode_t mode)
{
    const int rc = static_cast<int>(syscall(SYS_mkdirat, dir, name, mode));
    if (rc == 0)
        restore_mounts::exchange_after(dir, name);
    return rc;
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    const int rc = static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
    if (rc == 0)
        restore_mounts::exchange_after(toDir, to);
    return rc;
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    return renameat2(fromDir, from, toDir, to, 0);
}

namespace restore_mounts {

namespace fs = std::filesystem;

constexpr uid_t kOther = 4265;  // another user, whom no other test uses

struct stat stat_of(int fd)
{
    struct stat st {};
    EXPECT_EQ(fstat(fd, &st), 0);
    return st;
}

// Root restores into a folder of a mount it makes, and into one of another user's there. The
// folders it makes show the owner the mount gives root's objects, not root: they are the
// restore's all the same, reached again as the ones it made, and no one else may rename in
// them. Another user's folder shown as hers is not; on a mount that shows one owner for
// everything, only the owner shown (and root) may write it, which is what the restore knows.
TEST(RestoreMadeOwner, AFolderTheRestoreMadeIsItsOwnWhateverOwnerTheMountShows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: mounting a FUSE file system over another folder";
    const struct {
        qk::test::MountKind kind;
        uid_t rootShownAs;
        bool othersFolderOurs;
    } rows[] = {
        {qk::test::MountKind::BindfsForcedOwner, 65534, true},
        {qk::test::MountKind::BindfsRootSquash, 65534, false},
        {qk::test::MountKind::Plain, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(qk::test::mount_kind_name(row.kind));
        qk::test::TempDir dir;
        const qk::test::TestMount mount(row.kind, dir.path() / "fs", [](const fs::path& back) {
            fs::create_directories(back / "hers");
            ASSERT_EQ(chown((back / "hers").c_str(), kOther, kOther), 0);
        });
        if (!mount.mounted())
            GTEST_SKIP() << mount.why();
        const fs::path root = mount.path();
        dsk_set_restore_root((root / "fresh").string());
        RestorePlace place;
        ASSERT_TRUE(place.open((root / "fresh" / "a" / "b" / "f").string(), true))
            << static_cast<int>(place.refusal()) << " at " << place.blocked();
        const struct stat made = stat_of(place.dir());
        EXPECT_EQ(made.st_uid, row.rootShownAs);
        EXPECT_TRUE(dsk_owner_is_restores(made.st_dev, made.st_uid));
        EXPECT_TRUE(dsk_entry_fixed_in(place.dir(), 0));
        // Walked to again from the root, the folders made are the ones made.
        dsk_forget_kept_folder();
        ASSERT_TRUE(place.open((root / "fresh" / "a" / "b" / "g").string(), false))
            << static_cast<int>(place.refusal()) << " at " << place.blocked();
        EXPECT_EQ(stat_of(place.dir()).st_ino, made.st_ino);
        EXPECT_TRUE(dsk_folder_as_reached((root / "fresh" / "a" / "b").string(), place.dir(), false));
        // Another user's folder, on the mount whose owner for the restore's objects is known.
        const int hers = open((root / "hers").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(hers, 0);
        EXPECT_EQ(dsk_entry_fixed_in(hers, 0), row.othersFolderOurs);
        close(hers);
        place.close();
        dsk_set_restore_root("");
    }
}

// A folder of an overlay is told by its device, inode, owner and last change, and the last
// change moves with what the restore itself does there (its entries, a copy-up its writes
// cause): the folder is the same all the same, whoever owns it, while the restore changed it
// through a descriptor it held, and after a copy-up (a merged folder's inode is the lower
// layer's). A folder put at its name is not, nor one renamed there, nor a new folder of the
// same owner that took its freed inode (only its last change, not as the restore left it,
// tells that one).
TEST(FolderIdentityOnAnOverlay, TheRestoresOwnChangesAndCopyUpKeepAFolderPutInItsPlaceIsNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: mounting an overlay";
    qk::test::TempDir dir;
    const qk::test::TestMount mount(qk::test::MountKind::OverlayLower, dir.path() / "fs", [](const fs::path& lower) {
        for (const char* folder : {"a/b", "a/c", "o/p/q/r"})
            fs::create_directories(lower / folder);
        for (const char* folder : {"o", "o/p", "o/p/q", "o/p/q/r"})
            ASSERT_EQ(chown((lower / folder).c_str(), kOther, kOther), 0);
    });
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    const fs::path merged = mount.path();
    dsk_set_restore_root(merged.string());  // what was noted of folders starts afresh
    const auto identity_of = [](int fd) {
        FolderIdentity id;
        EXPECT_TRUE(dsk_folder_identity(fd, id));
        return id;
    };
    using Held = std::shared_ptr<const RestoreFolder>;
    const struct {
        const char* what;
        const char* folder;
        bool upper;  // made on the overlay (its upper layer only), of the other user
        void (*change)(const fs::path& folder, Held& held);
        bool same;
    } rows[] = {
        {"copied up by a new entry", "a/b", false, [](const fs::path& f, Held&) { std::ofstream(f / "new") << "x"; },
         true},
        {"copied up by a new mode", "a/c", false, [](const fs::path& f, Held&) { ASSERT_EQ(chmod(f.c_str(), 0700), 0); },
         true},
        {"another user's, copied up by a write far below while not held", "o", false,
         [](const fs::path& f, Held& held) {
             held.reset();
             std::ofstream(f / "p/q/r/new") << "x";
         },
         true},
        {"another user's, given entries through the restore's descriptor, then closed", "n1", true,
         [](const fs::path&, Held& held) {
             ASSERT_EQ(mkdirat(held->fd, "sub", 0700), 0);
             held.reset();
         },
         true},
        {"another user's, given entries through a descriptor the restore still holds", "n2", true,
         [](const fs::path&, Held& held) { ASSERT_EQ(mkdirat(held->fd, "sub", 0700), 0); }, true},
        {"replaced by a new folder",
         "a/b",
         false,
         [](const fs::path& f, Held& held) {
             held.reset();
             fs::remove_all(f);
             fs::create_directory(f);
         },
         false},
        {"replaced by a folder renamed there",
         "a/c",
         false,
         [](const fs::path& f, Held& held) {
             held.reset();
             fs::create_directory(f.parent_path() / "e");
             fs::rename(f.parent_path() / "e", f);
         },
         false},
        {"another user's, replaced by a new folder of hers that took its freed inode", "n3", true,
         [](const fs::path& f, Held& held) {
             held.reset();
             struct stat was {};
             ASSERT_EQ(stat(f.c_str(), &was), 0);
             fs::remove_all(f);
             // Made until one takes the freed inode (the upper layer's file system gives it
             // back at once, unless another process takes it first).
             for (int i = 0; i < 100; ++i) {
                 const fs::path q = f.parent_path() / ("q" + std::to_string(i));
                 fs::create_directory(q);
                 struct stat st {};
                 ASSERT_EQ(stat(q.c_str(), &st), 0);
                 if (st.st_ino == was.st_ino) {
                     ASSERT_EQ(chown(q.c_str(), kOther, kOther), 0);
                     fs::rename(q, f);
                     return;
                 }
             }
             // Another process took it: a folder on another inode, which the row passes over.
             fs::create_directory(f);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = merged / row.folder;
        if (row.upper) {
            fs::create_directories(folder);
            ASSERT_EQ(chown(folder.c_str(), kOther, kOther), 0);
        }
        Held held = std::make_shared<const RestoreFolder>(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(held->fd, 0);
        const FolderIdentity before = identity_of(held->fd);
        row.change(folder, held);
        const int later = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(later, 0);
        const FolderIdentity after = identity_of(later);
        close(later);
        if (row.upper && !row.same && after.inode != before.inode)
            continue;  // no new folder took the freed inode: nothing to tell here
        EXPECT_EQ(before.sameFolder(after), row.same);
        held.reset();
    }
    dsk_set_restore_root("");
}

// A user-space file system numbers the inodes it hands the kernel while the kernel keeps them;
// under memory pressure the kernel forgets a folder no one holds open, and on its next look-up
// the program gives it a new number (and the handle the number is in). The folder is the same
// one all the same; a new folder of another user's at its name is not. The kernel is made to
// forget at once by dropping the unused inodes from its caches.
TEST(FolderIdentityOnFuse, AFolderTheKernelForgotIsTheSameOneAFolderPutInItsPlaceIsNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: mounting a FUSE file system and dropping the kernel's caches";
    qk::test::TempDir dir;
    const qk::test::TestMount mount(qk::test::MountKind::BindfsRootSquash, dir.path() / "fs", [](const fs::path& back) {
        for (const char* folder : {"hers", "gone"}) {
            fs::create_directory(back / folder);
            ASSERT_EQ(chown((back / folder).c_str(), kOther, kOther), 0);
        }
    });
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    dsk_set_restore_root(mount.path().string());
    const auto identity_at = [](const fs::path& folder) {
        FolderIdentity id;
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << folder;
        EXPECT_TRUE(dsk_folder_identity(fd, id)) << folder;
        close(fd);
        return id;
    };
    const auto forget = []() { std::ofstream("/proc/sys/vm/drop_caches") << "2\n"; };
    const FolderIdentity hers = identity_at(mount.path() / "hers");
    const FolderIdentity gone = identity_at(mount.path() / "gone");
    forget();
    EXPECT_TRUE(hers.sameFolder(identity_at(mount.path() / "hers")));
    fs::remove(mount.path() / "gone");
    fs::create_directory(mount.path() / "gone");
    ASSERT_EQ(chown((mount.path() / "gone").c_str(), kOther, kOther), 0);
    forget();
    EXPECT_FALSE(gone.sameFolder(identity_at(mount.path() / "gone")));
    dsk_set_restore_root("");

    // The file system passed through gives a removed folder's inode number to the next folder
    // made, which the mount shows: a folder of root's made elsewhere, moved to the name of one
    // of root's that another user removed, is not that folder though it shows its number and
    // owner (a mount that shows root's folders as root's).
    const qk::test::TestMount open(qk::test::MountKind::BindfsAllOpen, dir.path() / "open", [](const fs::path& back) {
        fs::create_directories(back / "elsewhere");
    });
    if (!open.mounted())
        GTEST_SKIP() << open.why();
    dsk_set_restore_root(open.path().string());
    // Other processes on the file system passed through may take the number first: tried again.
    FolderIdentity made;
    fs::path next;
    for (int attempt = 0; attempt < 32 && next.empty(); ++attempt) {
        fs::create_directory(open.path() / "made");
        made = identity_at(open.path() / "made");
        fs::remove(open.path() / "made");
        const fs::path candidate = open.path() / "elsewhere" / std::to_string(attempt);
        fs::create_directory(candidate);
        if (identity_at(candidate).inode == made.inode)
            next = candidate;
    }
    if (next.empty())
        GTEST_SKIP() << "the file system gave no folder the freed inode number";
    fs::rename(next, open.path() / "made");
    EXPECT_FALSE(made.sameFolder(identity_at(open.path() / "made")));
    dsk_set_restore_root("");
}

// Root makes a folder "new" in "H", a folder whose entries another user may rename (hers, or
// shown open to all), on each kind of file system a restore meets: with birth times (ext4), and
// without (FUSE: bindfs, ntfs-3g with and without owners kept, FAT with every folder open and
// times in 2-second steps, where the folder is only made). Right after the making (the call that put the folder at
// "new"), "new" is exchanged with "S", a folder of root's (0700) holding a file, made long
// before or in the same clock tick as the making: the folder held is never "S", which keeps its
// file, its owner and its mode. Where the drive shows every folder open to all (bindfs
// --perms=a+rwX, ntfs-3g's default mount) "S" is open to her there as well, and the folder is
// made at its name; elsewhere the one held is the empty folder the restore made. Without the
// exchange the folder made is held.
TEST(FolderMadeByTheRestore, AFolderExchangedInRightAfterTheMakingIsNeverTheOneMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: mounting file systems, a folder of root's in another user's";
    for (const qk::test::MountKind kind :
         {qk::test::MountKind::Plain, qk::test::MountKind::BindfsRootSquash, qk::test::MountKind::BindfsAllOpen,
          qk::test::MountKind::Ntfs, qk::test::MountKind::NtfsPermissions, qk::test::MountKind::FatOpen}) {
        for (const bool exchange : {true, false}) {
            // fusefat exchanges nothing (EINVAL), and a folder it renames shows none of its
            // entries after: no exchange can be played there.
            if (exchange && kind == qk::test::MountKind::FatOpen)
                continue;
            for (const bool sameTick : {false, true}) {
                SCOPED_TRACE(testing::Message() << qk::test::mount_kind_name(kind) << (exchange ? ", exchanged" : "")
                                                << (sameTick ? ", S made in the same clock tick" : ""));
                qk::test::TempDir dir;
                const qk::test::TestMount mount(kind, dir.path() / "fs", [kind](const fs::path& back) {
                    fs::create_directories(back / "H");
                    if (kind == qk::test::MountKind::FatOpen)
                        return;  // no owners or modes: every folder is open to all
                    ASSERT_EQ(chown((back / "H").c_str(), kOther, kOther), 0);
                });
                if (!mount.mounted())
                    GTEST_SKIP() << mount.why();
                dsk_set_restore_root(mount.path().string());
                const fs::path h = mount.path() / "H";
                const int at = open(h.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                ASSERT_GE(at, 0);
                fs::create_directories(h / "S");
                std::ofstream(h / "S" / "s.txt") << "root's\n";
                if (kind != qk::test::MountKind::FatOpen)
                    fs::permissions(h / "S", fs::perms::owner_all);
                struct stat s {};
                ASSERT_EQ(lstat((h / "S").c_str(), &s), 0);
                // "S" older than the making: the coarse clock file systems stamp by has passed
                // its stamps. Else made within the same tick as the making.
                struct statx old {};
                ASSERT_EQ(statx(AT_FDCWD, (h / "S").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &old), 0);
                const auto stamp =
                    std::max(std::pair{static_cast<long long>(old.stx_btime.tv_sec), old.stx_btime.tv_nsec},
                             std::pair{static_cast<long long>(old.stx_mtime.tv_sec), old.stx_mtime.tv_nsec});
                for (struct timespec now {}; !sameTick && clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                                             std::pair{static_cast<long long>(now.tv_sec),
                                                       static_cast<std::uint32_t>(now.tv_nsec)} <= stamp;)
                    sched_yield();
                exchanged = false;
                exchangeWith = (h / "S").string();
                exchangeName = exchange ? "new" : "";
                const MadeFolderOpen made = dsk_make_folder(at, "new", 0700, false);
                exchangeName.clear();
                EXPECT_EQ(exchanged.load(), exchange);
                // Root's folder, wherever it stands now: root's, 0700, its file alone.
                const fs::path roots = h / (exchange ? "new" : "S");
                struct stat now {};
                ASSERT_EQ(lstat(roots.c_str(), &now), 0);
                EXPECT_EQ(now.st_ino, s.st_ino);
                EXPECT_TRUE(fs::exists(roots / "s.txt"));
                EXPECT_EQ(std::distance(fs::directory_iterator(roots), fs::directory_iterator()), 1);
                const bool allOpen = kind == qk::test::MountKind::BindfsAllOpen || kind == qk::test::MountKind::Ntfs;
                EXPECT_EQ(now.st_uid, s.st_uid);
                EXPECT_EQ(now.st_mode, s.st_mode);
                // Where the file system refuses the rename that replaces nothing, the name is
                // reserved by a folder made at it; one exchanged for that reservation makes the
                // making fail.
                if (!exchange) {
                    EXPECT_EQ(made.how, FolderMaking::Made);
                } else if (!allOpen) {
                    EXPECT_TRUE(made.how == FolderMaking::Made || made.how == FolderMaking::Failed);
                }
                if (made.how == FolderMaking::Made && (!exchange || !allOpen)) {
                    struct stat held {};
                    ASSERT_GE(made.fd, 0);
                    ASSERT_EQ(fstat(made.fd, &held), 0);
                    EXPECT_NE(held.st_ino, s.st_ino) << "root's folder is held as the one made";
                    EXPECT_TRUE(S_ISDIR(held.st_mode));
                    const int readable = openat(made.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    ASSERT_GE(readable, 0);
                    const fs::path shown = fs::read_symlink("/proc/self/fd/" + std::to_string(readable));
                    EXPECT_TRUE(fs::is_empty(shown)) << shown;
                    close(readable);
                }
                if (made.fd >= 0)
                    close(made.fd);
                close(at);
                dsk_set_restore_root("");
            }
        }
    }
}

}  // namespace restore_mounts
