// What the restore makes on a file system that shows it under another owner (a FUSE mount
// with a forced owner, or one that maps root to another user as a share with root squashed
// does) is its own by how it was made; a folder of an overlay copied up from the lower layer
// is the folder it was, a folder put in its place is not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "tests/support/temp_dir.h"

extern char** environ;

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace restore_mounts {

namespace fs = std::filesystem;

constexpr uid_t kOther = 4265;  // another user, whom no other test uses

// A mount made for one test, taken away at its end.
class Mounted {
public:
    // bindfs over `back` at `at` with `options`; null (with `why`) when it cannot be made.
    static std::unique_ptr<Mounted> bindfs(const fs::path& back, const fs::path& at,
                                           const std::vector<std::string>& options, std::string& why)
    {
        std::vector<std::string> words{"bindfs"};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(back.string());
        words.push_back(at.string());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        int status = 0;
        // bindfs returns once the mount stands (it goes on in the background).
        if (posix_spawnp(&child, "bindfs", nullptr, nullptr, argv.data(), environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why = "bindfs could not mount (is the bindfs package installed, /dev/fuse there?)";
            return nullptr;
        }
        return std::unique_ptr<Mounted>(new Mounted(at));
    }

    // An overlay of `lower` under `upper` at `at`; null (with `why`) when it cannot be made.
    static std::unique_ptr<Mounted> overlay(const fs::path& lower, const fs::path& upper, const fs::path& work,
                                            const fs::path& at, std::string& why)
    {
        const std::string options =
            "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        if (mount("overlay", at.c_str(), "overlay", 0, options.c_str()) != 0) {
            why = std::string("overlayfs could not mount: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<Mounted>(new Mounted(at));
    }

    ~Mounted() { umount2(at_.c_str(), MNT_DETACH); }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

private:
    explicit Mounted(fs::path at) : at_(std::move(at)) {}
    fs::path at_;
};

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
        const char* mount;
        std::vector<std::string> options;  // none: no mount, the folder itself
        uid_t rootShownAs;
        bool othersFolderOurs;
    } rows[] = {
        {"forced owner", {"--force-user=nobody", "--force-group=nogroup"}, 65534, true},
        {"root squashed", {"--map=0/65534:@0/@65534"}, 65534, false},
        {"the folder itself", {}, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mount);
        qk::test::TempDir dir;
        const fs::path back = dir.path() / "back", mnt = dir.path() / "mnt";
        fs::create_directories(back / "hers");
        fs::create_directories(mnt);
        ASSERT_EQ(chmod(back.c_str(), 0755), 0);
        ASSERT_EQ(chown((back / "hers").c_str(), kOther, kOther), 0);
        std::unique_ptr<Mounted> mounted;
        fs::path root = back;
        if (!row.options.empty()) {
            std::string why;
            mounted = Mounted::bindfs(back, mnt, row.options, why);
            if (!mounted)
                GTEST_SKIP() << why;
            root = mnt;
        }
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
    const fs::path lower = dir.path() / "lower", upper = dir.path() / "upper", work = dir.path() / "work",
                   merged = dir.path() / "merged";
    for (const char* folder : {"a/b", "a/c"})
        fs::create_directories(lower / folder);
    for (const fs::path& folder : {upper, work, merged})
        fs::create_directories(folder);
    std::string why;
    const std::unique_ptr<Mounted> mounted = Mounted::overlay(lower, upper, work, merged, why);
    if (!mounted)
        GTEST_SKIP() << why;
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
