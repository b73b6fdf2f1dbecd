// What the restore makes on a file system that shows it under another owner (a FUSE mount
// with a forced owner, or one that maps root to another user as a share with root squashed
// does) is its own by how it was made; a folder of an overlay copied up from the lower layer
// is the folder it was, a folder put in its place is not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mounts.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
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

// A folder of an overlay's lower layer that a write copies up shows another birth time and
// last change: it is the same folder all the same. A folder put at its name is not, nor one
// renamed there.
TEST(FolderIdentityOnAnOverlay, AFolderCopiedUpIsTheSameOnePutInItsPlaceIsNot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: mounting an overlay";
    qk::test::TempDir dir;
    const qk::test::TestMount mount(qk::test::MountKind::OverlayLower, dir.path() / "fs", [](const fs::path& lower) {
        for (const char* folder : {"a/b", "a/c"})
            fs::create_directories(lower / folder);
    });
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    const fs::path merged = mount.path();
    const auto identity_of = [](const fs::path& folder) {
        FolderIdentity id;
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << folder;
        EXPECT_TRUE(dsk_folder_identity(fd, id)) << folder;
        close(fd);
        return id;
    };
    const struct {
        const char* what;
        const char* folder;
        void (*change)(const fs::path& folder);
        bool same;
    } rows[] = {
        {"copied up by a new entry", "a/b", [](const fs::path& f) { std::ofstream(f / "new") << "x"; }, true},
        {"copied up by a new mode", "a/c", [](const fs::path& f) { ASSERT_EQ(chmod(f.c_str(), 0700), 0); }, true},
        {"replaced by a new folder",
         "a/b",
         [](const fs::path& f) {
             fs::remove_all(f);
             fs::create_directory(f);
         },
         false},
        {"replaced by a folder renamed there",
         "a/c",
         [](const fs::path& f) {
             fs::create_directory(f.parent_path() / "e");
             fs::rename(f.parent_path() / "e", f);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = merged / row.folder;
        const FolderIdentity before = identity_of(folder);
        row.change(folder);
        EXPECT_EQ(before.sameFolder(identity_of(folder)), row.same);
    }
}

}  // namespace restore_mounts
