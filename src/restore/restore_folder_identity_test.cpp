// Whole restores while another user puts a different folder where a folder of the restore was:
// a folder the restore let go, emptied and removed, whose freed inode a new folder of another
// user took and which then took its name; a folder renamed away while the restore wrote deep
// below it, another user's put in its place; a missing target made by another user between
// the start and the restore's first folder; a folder the restore made or reached for a later
// name of a hard-link group, renamed away and another put in its place before its own entry.
// Each change is made from inside the file-system channel (at the first write of a chosen file,
// or at the first folder creation, of any name or a chosen one), so it lands at the same point
// every time. The other user's folder gets nothing (mode, owner, times, entries), each entry not
// restored is named, and the job ends with errors. On a file system without birth times (an
// ext2 image with 128-byte inodes, where the test may mount one) a new folder that took a freed
// inode is still told apart, and folders that take entries after the restore let them go are
// not taken for replaced ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_job_log.h"
#include "restore/restore_test_folders.h"

namespace folder_identity {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// The other users: alice changes the tree, bob's folder takes a freed inode (ids no other test
// uses as owners of what they make).
constexpr uid_t kAlice = 4251;
constexpr uid_t kBob = 4252;
constexpr std::int64_t kTime = 1500000000;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Makes `path` another user's (as root; as a plain user it stays the test's) with `mode`.
void give(const std::string& path, uid_t owner, mode_t mode) {
    if (geteuid() == 0) require(chown(path.c_str(), owner, owner) == 0, "chown " + path);
    require(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

// Hands everything below `folder` to `owner`, its mode and times kept (as root).
void hand_over(const std::string& folder, uid_t owner) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        require(lstat(entry.path().c_str(), &st) == 0, "lstat " + entry.path().string());
        require(lchown(entry.path().c_str(), owner, owner) == 0, "lchown " + entry.path().string());
        if (S_ISDIR(st.st_mode)) require(chmod(entry.path().c_str(), st.st_mode & 07777) == 0, "chmod");
    }
}

fx::Entry file(std::string path, std::int64_t mtime) {
    fx::Entry e;
    e.path = std::move(path);
    e.data = fx::contents(40, static_cast<std::uint32_t>(mtime));
    e.mode = 0644;
    e.mtime = mtime;
    e.atime = mtime + 5;
    return e;
}

// `top`, below it a chain of nine folders ending in the file "deep", and the file "f" (after the
// chain: a folder's entries come in the order of their names): `top` is let go (a restore holds
// only its innermost folders open) while the chain is restored. `after` names another file of
// `top`.
fx::Tree deep_below(const std::string& top, mode_t mode, const std::string& after) {
    std::int64_t t = kTime;
    fx::Tree tree{fx::folder_entry(top, mode, ++t), file(top + "/f", ++t)};
    std::string path = top;
    for (const char* name : {"a", "b", "c", "d", "e", "g", "h", "i", "j"}) {
        path += std::string("/") + name;
        tree.push_back(fx::folder_entry(path, 0755, ++t));
    }
    tree.push_back(file(path + "/deep", ++t));
    if (!after.empty()) tree.push_back(file(top + "/" + after, ++t));
    return tree;
}

// ---- the hooks: the channel's write and folder creation, with a change made once ----------

std::function<void()> g_change;  // made once, then cleared
std::string g_trigger;           // at the first write of this file (empty: at the first folder)
bool g_atFolder = false;         // at the first folder creation of g_trigger instead
int (*g_realWrite)(void*, const void*, unsigned, unsigned*) = nullptr;
int (*g_realCreate)(void*, const char*, unsigned, void*, char*, int) = nullptr;

void change_once() {
    if (g_change) {
        const std::function<void()> change = std::move(g_change);
        g_change = nullptr;
        change();
    }
}

int changing_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    if (!g_atFolder && !g_trigger.empty() && g_trigger == static_cast<const DiskFile*>(handle)->fname)
        change_once();
    return g_realWrite(handle, buffer, size, written);
}

int changing_create(void* context, const char* name, unsigned mode, void* header, char* out, int size) {
    if (g_trigger.empty() || (g_atFolder && g_trigger == name)) change_once();
    return g_realCreate(context, name, mode, header, out, size);
}

struct Seen {
    mode_t mode = 0;
    uid_t uid = 0;
    time_t mtime = 0;
    ino_t inode = 0;
    bool empty = false;
};

Seen seen(const std::string& path) {
    struct stat st {};
    require(lstat(path.c_str(), &st) == 0, "lstat " + path);
    return {st.st_mode, st.st_uid, st.st_mtime, st.st_ino, fs::is_empty(path)};
}

std::string not_same(const std::string& folder) {
    return "DISK 4399 E: The mode and times of the folder " + folder +
           " are not restored: it was moved or replaced during the restore.";
}

std::string replaced(const std::string& entry, const std::string& folder) {
    return "DISK 4390 E: " + entry + " is not restored: the folder " + folder +
           " is not the one the restore made or reached there; it was moved or replaced during the restore.";
}

class RestoreFolderIdentity : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        g_realWrite = ops.write;
        g_realCreate = ops.dcreate;
        ops.write = &changing_write;
        ops.dcreate = &changing_create;
    }
    void TearDown() override {
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        ops.write = g_realWrite;
        ops.dcreate = g_realCreate;
        g_change = nullptr;
        g_atFolder = false;
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
        if (!lowerMounted.empty()) umount2(lowerMounted.c_str(), MNT_DETACH);
    }

    // Puts the target on a new ext2 file system with 128-byte inodes (an image in the work
    // folder, loop-mounted there until the test ends), which keeps no birth time: one block
    // group, so a new folder takes the lowest free inode. False with why it cannot.
    bool targetOnExt2(std::string& why) {
        if (geteuid() != 0) {
            why = "needs root to mount a file system image";
            return false;
        }
        const std::string image = work.file("ext2.img");
        { std::ofstream(image.c_str()); }
        fs::resize_file(image, 8u << 20);
        if (std::system(("mkfs.ext2 -q -F -I 128 '" + image + "' >/dev/null 2>&1").c_str()) != 0) {
            why = "mkfs.ext2 could not make an image (not installed?)";
            return false;
        }
        fs::create_directories(target());
        if (std::system(("mount -o loop '" + image + "' '" + target() + "' >/dev/null 2>&1").c_str()) != 0) {
            why = "the image could not be loop-mounted (no loop device here?)";
            return false;
        }
        mounted = target();
        struct statx st {};
        if (statx(AT_FDCWD, target().c_str(), 0, STATX_BTIME, &st) != 0 || (st.stx_mask & STATX_BTIME) != 0) {
            why = "the mounted image shows birth times";
            return false;
        }
        return true;
    }

    // Puts the target on an overlay (a container's tree), its upper layer empty and its lower
    // layer holding what `lower` puts in the folder it is given; mounted there until the test
    // ends or leaveOverlay. False with why it cannot.
    // With `lowerElsewhere`, the lower layer is a file system of its own (a tmpfs): the overlay
    // then shows its folders under inode numbers of its own, given anew when it looks a folder
    // up again after letting it go from its cache.
    bool targetOnOverlay(const std::function<void(const std::string&)>& lower, std::string& why,
                         bool lowerElsewhere = false) {
        if (geteuid() != 0) {
            why = "needs root to mount an overlay";
            return false;
        }
        const std::string layers = work.file("layers");
        fs::remove_all(layers);
        for (const char* part : {"lower", "upper", "work"}) fs::create_directories(layers + "/" + part);
        if (lowerElsewhere) {
            if (mount("tmpfs", (layers + "/lower").c_str(), "tmpfs", 0, "size=8m") != 0) {
                why = std::string("no tmpfs for the lower layer: ") + std::strerror(errno);
                return false;
            }
            lowerMounted = layers + "/lower";
        }
        lower(layers + "/lower");
        fs::create_directories(target());
        const std::string options =
            "lowerdir=" + layers + "/lower,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
        if (mount("overlay", target().c_str(), "overlay", 0, options.c_str()) != 0) {
            why = std::string("the overlay could not be mounted: ") + std::strerror(errno);
            return false;
        }
        mounted = target();
        return true;
    }

    void leaveOverlay() {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
        mounted.clear();
        if (!lowerMounted.empty()) umount2(lowerMounted.c_str(), MNT_DETACH);
        lowerMounted.clear();
        fs::remove_all(work.file("layers"));
    }

    // An empty target, whether a folder or a file system mounted there.
    void emptyTarget() {
        fs::create_directories(target());
        for (const auto& entry : fs::directory_iterator(target())) fs::remove_all(entry.path());
    }

    // Restores `set` into `into` in `model` as a job of its own, `change` made at the first
    // write of `trigger` (empty: at the first folder creation; with `atFolder`, at the first
    // creation of the folder `trigger`); the exit code, the job's failures to `failures`.
    int restore(const fx::SaveSet& set, int model, const std::string& into, const std::string& trigger,
                std::function<void()> change, std::vector<std::string>& failures, bool atFolder = false,
                bool overwrite = false) {
        fx::RestoreJobState::reset();
        rstreq r;
        fx::restore_request(r, set, model, into, &selections);
        if (overwrite) {
            r.renameOverwrite = kRstModeOverwrite;
            r.rstopt.filopt |= kRestoreOverwrite;
        }
        g_trigger = trigger;
        g_atFolder = atFolder;
        g_change = std::move(change);
        std::vector<fx::LoggedMessage> logged;
        const int exitCode = fx::restore_with_job_log(r, work.file("job" + std::to_string(++jobs)), shipped, logged);
        fx::release_session(r);
        EXPECT_FALSE(g_change) << "the change was never made";
        failures = fx::failure_lines(logged);
        std::sort(failures.begin(), failures.end());
        return exitCode;
    }

    // `p` (recorded 0777) ends with its subfolder `x`, so both wait for their mode and times
    // to the end of the restore, and are let go while the chain of `w` is restored. At the
    // write of the chain's deepest file, alice empties and removes `p`; a new folder, made
    // next, takes its freed inode (owned by `owner`) and she renames it to `p`. At its end `p`
    // is that folder, not the one the restore made: it keeps its mode, owner and times, and is
    // named; so is `p/x`, gone. How many runs a new folder took the freed inode in.
    // With `treeOwner` set, the tree backed up is that user's, and so is what the restore
    // gives back.
    int freedInodeRuns(uid_t owner, std::optional<uid_t> treeOwner = std::nullopt) {
        constexpr int kTries = 200;
        fx::Tree tree{fx::folder_entry("p", 0777, kTime - 2), fx::folder_entry("p/x", 0755, kTime - 1)};
        for (const fx::Entry& e : deep_below("w", 0755, "")) tree.push_back(e);
        makeSource(tree, false);
        if (treeOwner) hand_over(source(), *treeOwner);
        const fx::SaveSet set = saveSet();
        int made = 0;
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "model " << model);
            emptyTarget();
            bool tookInode = false;
            Seen theirs;
            const auto change = [&] {
                const ino_t freed = seen(at("p")).inode;
                fs::remove_all(at("p"));
                // Made until one takes the freed inode (ext4 gives it back at once, unless
                // another process takes it first or a lower one is free).
                for (int i = 0; i < kTries && !tookInode; ++i) {
                    const std::string q = at("q" + std::to_string(i));
                    require(mkdir(q.c_str(), 0700) == 0, "mkdir " + q);
                    tookInode = seen(q).inode == freed;
                    if (tookInode) {
                        give(q, owner, 0700);
                        require(rename(q.c_str(), at("p").c_str()) == 0, "rename " + q);
                        theirs = seen(at("p"));
                    }
                }
            };
            std::vector<std::string> failures;
            const int exitCode = restore(set, model, target(), at("w/a/b/c/d/e/g/h/i/j/deep"), change, failures);
            for (int i = 0; i < kTries; ++i) fs::remove(at("q" + std::to_string(i)));
            // Another process may take the freed inode first.
            if (!tookInode) continue;
            ++made;
            const Seen now = seen(at("p"));
            EXPECT_EQ(now.mode, theirs.mode);
            EXPECT_EQ(now.uid, theirs.uid);
            EXPECT_EQ(now.mtime, theirs.mtime);
            EXPECT_TRUE(now.empty);
            EXPECT_EQ(failures, (std::vector<std::string>{not_same(at("p")), not_same(at("p/x"))}));
            EXPECT_EQ(exitCode, 2);
            EXPECT_EQ(fx::tree_differences(source() + "/w", at("w")), std::vector<std::string>{});
        }
        return made;
    }

    fx::RestoreJobState job;
    fx::ShippedTexts shipped;
    int jobs = 0;
    std::string mounted;  // the target, while a file system image is mounted there
    std::string lowerMounted;  // an overlay's lower layer, while a tmpfs is mounted there
};

// A new folder of bob's takes the freed inode of a folder the restore let go.
TEST_F(RestoreFolderIdentity, AFolderThatTookALetGoFoldersFreedInodeIsNotGivenItsModeAndTimes) {
    if (freedInodeRuns(kBob) == 0) GTEST_SKIP() << "no new folder took the freed inode on this file system";
}

// Without birth times, and with the new folder's owner the same as the one the restore made
// (root's, or the user's own): only the inode's generation tells them apart.
TEST_F(RestoreFolderIdentity, WithoutBirthTimesAFolderThatTookAFreedInodeIsStillToldApart) {
    std::string why;
    if (!targetOnExt2(why)) GTEST_SKIP() << why;
    if (freedInodeRuns(geteuid()) == 0) GTEST_SKIP() << "no new folder took the freed inode on the image";
}

// On an overlay a folder is told by its owner and last change, which the restore's own work
// moves; a folder of alice's restored by root, emptied and removed by her, whose freed inode a
// new folder of hers takes, and which she renames to its name, shows the same device, inode and
// owner: only its last change, not as the restore left it, tells it apart.
TEST_F(RestoreFolderIdentity, OnAnOverlayAnotherUsersFolderThatTookAFreedInodeIsNotGivenItsModeAndTimes) {
    std::string why;
    if (!targetOnOverlay([](const std::string&) {}, why)) GTEST_SKIP() << why;
    if (freedInodeRuns(kAlice, kAlice) == 0) GTEST_SKIP() << "no new folder took the freed inode on the overlay";
}

// Blocks until the wall clock has turned to the next whole second (a little past it, for the
// file system's coarser clock): an image with 128-byte inodes keeps whole seconds, so only then
// does a change show in a folder's last change.
void next_second() {
    const int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    require(timer >= 0, "timerfd_create");
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct itimerspec at {};
    at.it_value.tv_sec = now.tv_sec + 1;
    at.it_value.tv_nsec = 50'000'000;
    std::uint64_t expired = 0;
    const bool ok = timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr) == 0 &&
                    read(timer, &expired, sizeof expired) == static_cast<ssize_t>(sizeof expired);
    close(timer);
    require(ok, "timerfd");
}

// Twelve folders, each recorded with its own mode (read-only ones among them) and times, and
// each holding a file that comes after its subfolder's tree: the restore lets the folders above
// its innermost go, and puts that file in each after. On a file system without birth times
// their last change moves with it (the file system's clock turns a second at the innermost
// file); nothing is taken for replaced, and every folder gets its mode and times.
TEST_F(RestoreFolderIdentity, WithoutBirthTimesFoldersThatTakeEntriesAfterBeingLetGoGetTheirModesAndTimes) {
    std::string why;
    if (!targetOnExt2(why)) GTEST_SKIP() << why;
    constexpr mode_t kModes[] = {0755, 0555, 0750, 0700, 0500, 0711};
    fx::Tree tree;
    std::string path;
    std::int64_t t = kTime;
    for (int level = 0; level < 12; ++level) {
        path += path.empty() ? "d" : "/d";
        tree.push_back(fx::folder_entry(path, kModes[level % 6], t + 2 * level));
    }
    // A folder's entries in the order of their names: its subfolder "d", then its file "f".
    for (std::string folder = path; !folder.empty(); folder = fs::path(folder).parent_path().string())
        tree.push_back(file(folder + "/f", ++t));
    makeSource(tree, false);
    const fx::SaveSet set = saveSet();
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        emptyTarget();
        std::vector<std::string> failures;
        const int exitCode = restore(set, model, target(), at(path + "/f"), next_second, failures);
        EXPECT_EQ(failures, std::vector<std::string>{});
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(fx::tree_differences(source() + "/d", at("d")), std::vector<std::string>{});
    }
}

// What root restores of alice's onto an overlay (a container's tree), fresh into an empty one
// and with the overwrite mode over her changed copy in its lower layer, and fresh where the
// lower layer is a file system of its own: her 2775 project folder holding a chain ten folders
// deep and then a file, a link and a pipe (made where she may rename, so beside a folder of the
// restore's own); a tree twelve folders deep with a file in each; a file whose other names lie
// in folders of hers, two recorded before it and twenty after (standing in the lower layer, or
// made ahead for them: more of them than the restore holds open). The restore lets the upper folders go while it is
// deep below them, puts entries in them after, gives them her owner, and its writes copy them
// up: all of it moves their last change, and none of it is taken for a folder moved or
// replaced; nor, where the layers lie on different file systems, is a folder the overlay let
// go from its cache and showed under another inode number after (its cache emptied after the
// group's folders were made ahead and its names linked there, as their own entries begin). Everything comes back as
// backed up, hers, the group's names one file.
TEST_F(RestoreFolderIdentity, OnAnOverlayTheRestoresOwnWorkNeverMakesAFolderMovedOrReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay and restore another user's tree";
    fx::Tree tree{fx::folder_entry("proj", 02775, kTime)};
    std::string path = "proj/b";
    std::int64_t t = kTime;
    tree.push_back(fx::folder_entry(path, 02775, ++t));
    for (int level = 1; level <= 10; ++level) {
        path += "/" + std::to_string(level);
        tree.push_back(fx::folder_entry(path, 02775, ++t));
    }
    tree.push_back(file(path + "/f", ++t));
    tree.push_back(file("proj/z", ++t));
    path.clear();
    for (int level = 0; level < 12; ++level) {
        path += path.empty() ? "d" : "/d";
        tree.push_back(fx::folder_entry(path, 0755, ++t));
        tree.push_back(file(path + "/f", ++t));
    }
    std::vector<std::string> groupFolders = {"h2", "h3"};
    for (int k = 10; k < 30; ++k) groupFolders.push_back("k" + std::to_string(k));
    for (const char* folder : {"h1", "h2", "h3"}) tree.push_back(fx::folder_entry(folder, 0755, ++t));
    tree.push_back(file("h1/x", ++t));
    for (const std::string& folder : groupFolders)
        if (folder[0] == 'k') tree.push_back(fx::folder_entry(folder, 0755, ++t));
    makeSource(tree, false);
    require(symlink("z", (source() + "/proj/ln").c_str()) == 0, "symlink");
    require(mkfifo((source() + "/proj/pipe").c_str(), 0640) == 0, "mkfifo");
    for (const std::string& folder : groupFolders) {
        const std::string other = folder + (folder == "h3" ? "/y" : "/x");
        require(link((source() + "/h1/x").c_str(), (source() + "/" + other).c_str()) == 0, other);
    }
    for (const char* folder : {"proj", "h2", "h3"}) {
        const struct timespec times[2] = {{kTime, 0}, {kTime, 0}};
        require(utimensat(AT_FDCWD, (source() + "/" + folder).c_str(), times, 0) == 0, folder);
    }
    hand_over(source(), kAlice);
    fx::SaveSetOptions options;
    options.otherNames = fx::hard_link_groups(source());
    const fx::SaveSet set = saveSet(options);
    // Her copy: older bytes in a file of each part, all of it hers.
    const auto her_copy = [&](const std::string& lower) {
        require(std::system(("cp -a '" + source() + "/.' '" + lower + "/'").c_str()) == 0, "cp -a");
        for (const char* changed : {"proj/z", "d/d/d/d/d/f", "h1/x"})
            std::ofstream(lower + "/" + changed, std::ios::trunc) << "her change\n";
    };
    // The kernel's own switch that lets go of every folder no one holds from its caches, as it
    // does under memory pressure.
    const auto empty_caches = [] { std::ofstream("/proc/sys/vm/drop_caches") << "2\n"; };
    enum class Layers { Fresh, OverHerCopy, FreshLowerElsewhere };
    for (const Layers layers : {Layers::Fresh, Layers::OverHerCopy, Layers::FreshLowerElsewhere}) {
        const bool over = layers == Layers::OverHerCopy;
        const bool elsewhere = layers == Layers::FreshLowerElsewhere;
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "model " << model
                                            << (over ? ", over her copy" : elsewhere ? ", fresh, lower layer elsewhere" : ", fresh"));
            std::string why;
            if (!targetOnOverlay(over ? std::function<void(const std::string&)>(her_copy) : [](const std::string&) {}, why,
                                 elsewhere))
                GTEST_SKIP() << why;
            std::vector<std::string> failures;
            const int exitCode = elsewhere ? restore(set, model, target(), at("k10"), empty_caches, failures, true)
                                           : restore(set, model, target(), "", nullptr, failures, false, over);
            EXPECT_EQ(failures, std::vector<std::string>{});
            EXPECT_EQ(exitCode, 1);
            EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
            std::vector<std::string> notHers;
            for (const auto& entry : fs::recursive_directory_iterator(target())) {
                struct stat st {};
                if (lstat(entry.path().c_str(), &st) != 0 || st.st_uid != kAlice)
                    notHers.push_back(entry.path().lexically_relative(target()).string());
            }
            EXPECT_EQ(notHers, std::vector<std::string>{});
            for (const std::string& folder : groupFolders) {
                const std::string other = folder + (folder == "h3" ? "/y" : "/x");
                EXPECT_EQ(seen(at(other)).inode, seen(at("h1/x")).inode) << other;
            }
            leaveOverlay();
        }
    }
}

// alice renames `s` (let go while the chain below it is restored) away at the write of the
// chain's deepest file and puts her own open folder in its place: the file of `s` that comes
// next is not written into hers, nor anywhere, and is named; `s` and the let-go folder below it
// are named at their end, and her folder stays as she made it.
TEST_F(RestoreFolderIdentity, AnEntryAfterItsFolderWasSwappedIsNotWrittenIntoTheFolderPutInItsPlace) {
    makeSource(deep_below("s", 0755, "z"), false);
    const fx::SaveSet set = saveSet();
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        fs::remove_all(target());
        fs::remove_all(work.file("away"));
        fs::create_directories(target());
        Seen hers;
        const auto change = [&] {
            require(rename(at("s").c_str(), work.file("away").c_str()) == 0, "rename s");
            require(mkdir(at("s").c_str(), 0700) == 0, "mkdir s");
            give(at("s"), kAlice, 0777);
            hers = seen(at("s"));
        };
        std::vector<std::string> failures;
        const int exitCode = restore(set, model, target(), at("s/a/b/c/d/e/g/h/i/j/deep"), change, failures);
        const Seen now = seen(at("s"));
        EXPECT_EQ(now.mode, hers.mode);
        EXPECT_EQ(now.uid, hers.uid);
        EXPECT_EQ(now.mtime, hers.mtime);
        EXPECT_TRUE(now.empty);
        EXPECT_FALSE(fs::exists(work.file("away/z")));
        EXPECT_TRUE(fs::exists(work.file("away/a/b/c/d/e/g/h/i/j/deep")));
        EXPECT_FALSE(fs::exists(work.file("away/f")));
        EXPECT_EQ(failures, (std::vector<std::string>{replaced(at("s/f"), at("s")), replaced(at("s/z"), at("s")),
                                                      not_same(at("s")), not_same(at("s/a"))}));
        EXPECT_EQ(exitCode, 2);
    }
}

// `p/h1` and `q/h2` are one file, recorded at `p/h1`, and `q`'s own entry comes after `p`'s: the
// restore makes `q` (or, where it stood before, reaches it) for `h2`. Just before `q`'s entry,
// alice renames that folder away and puts her own open one in its place. `q`'s entry and
// `q/zz` are refused and named; her folder keeps its mode, owner and times and takes nothing;
// `h2` stays where it went, in the folder moved away.
TEST_F(RestoreFolderIdentity, AFolderPutWhereTheRestoreMadeOneForALaterNameIsNotTakenForItsOwnEntry) {
    fx::Tree tree{fx::folder_entry("p", 0755, kTime + 1), file("p/h1", kTime + 2), file("p/z", kTime + 3),
                  fx::folder_entry("q", 0750, kTime + 4), file("q/zz", kTime + 5)};
    makeSource(tree, false);
    require(link((source() + "/p/h1").c_str(), (source() + "/q/h2").c_str()) == 0, "link");
    fx::SaveSetOptions options;
    options.otherNames["p/h1"] = {"q/h2"};
    const fx::SaveSet set = saveSet(options);
    const std::vector<std::string> expected{replaced(at("q"), at("q")), replaced(at("q/zz"), at("q"))};
    for (bool stood : {false, true}) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "model " << model << (stood ? ", q stood before" : ", q made"));
            emptyTarget();
            fs::remove_all(work.file("away"));
            if (stood) require(mkdir(at("q").c_str(), 0700) == 0, "mkdir q");
            Seen hers;
            const auto change = [&] {
                require(rename(at("q").c_str(), work.file("away").c_str()) == 0, "rename q");
                require(mkdir(at("q").c_str(), 0700) == 0, "mkdir q");
                give(at("q"), kAlice, 0777);
                hers = seen(at("q"));
            };
            std::vector<std::string> failures;
            const int exitCode = restore(set, model, target(), at("q"), change, failures, true);
            const Seen now = seen(at("q"));
            EXPECT_EQ(now.mode, hers.mode);
            EXPECT_EQ(now.uid, hers.uid);
            EXPECT_EQ(now.mtime, hers.mtime);
            EXPECT_TRUE(now.empty);
            EXPECT_EQ(seen(work.file("away/h2")).inode, seen(at("p/h1")).inode);
            EXPECT_EQ(failures, expected);
            EXPECT_EQ(exitCode, 2);
            EXPECT_EQ(fx::tree_differences(source() + "/p", at("p")), std::vector<std::string>{});
        }
    }
}

// The target is missing when the restore starts; before its first folder, alice makes it in
// her folder above, open to all. The restore does not take her folder for its own: every
// entry is named, her folder stays hers, open and empty.
TEST_F(RestoreFolderIdentity, AMissingTargetMadeByAnotherUserMeanwhileIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore beside another user";
    fx::Tree tree{fx::folder_entry("docs", 0755, kTime + 1), file("docs/one", kTime + 2), file("two", kTime + 3)};
    makeSource(tree, false);
    const fx::SaveSet set = saveSet();
    const std::string home = work.file("home"), into = home + "/restored";
    // alice may reach her folder.
    require(chmod(work.path().c_str(), 0755) == 0, "chmod work");
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        fs::remove_all(home);
        fs::create_directories(home);
        give(home, kAlice, 0755);
        const auto change = [&] {
            require(mkdir(into.c_str(), 0700) == 0, "mkdir " + into);
            give(into, kAlice, 0777);
        };
        std::vector<std::string> failures;
        const int exitCode = restore(set, model, into, "", change, failures);
        const Seen now = seen(into);
        EXPECT_EQ(now.mode & 07777, 0777u);
        EXPECT_EQ(now.uid, kAlice);
        EXPECT_TRUE(now.empty);
        std::vector<std::string> expected;
        for (const char* name : {"docs", "docs/one", "two"}) expected.push_back(replaced(into + "/" + name, into));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(failures, expected);
        EXPECT_EQ(exitCode, 2);
    }
}

}  // namespace folder_identity
