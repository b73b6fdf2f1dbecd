// Root restores root's tree into a folder another user owns, on which that user put a default
// ACL naming themselves (and, in some runs, folders of their own, with such ACLs, at names the
// save set holds): from a save set with ACL streams, one without, and with security ignored,
// in every thread model. That user, in a process of their own, opens none of root's restored
// entries: not afterwards, and not at any step of the restore (each ACL call and each close of
// the file-system channel is a moment they try). Root's own default ACLs still pass on.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/shipped_text.h"
#include "xattr/acl_system.h"

namespace inherited_acl {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// The user who owns the target: an id no other test uses as an owner.
constexpr uid_t kOther = 4253;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Root's tree, in the order a backup walks it: 'd' folder, 'f' file, 'c' character device
// (the null device's numbers: opening it does nothing).
struct Node {
    const char* rel;
    char kind;
    mode_t mode;
};
const std::vector<Node> kTree = {
    {"d750", 'd', 0750}, {"d750/in", 'f', 0640}, {"d770", 'd', 0770},
    {"dev660", 'c', 0660}, {"f600", 'f', 0600},  {"f640", 'f', 0640},
};

void set_acl(const std::string& path, acl_type_t type, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    require(acl != nullptr, "ACL text " + text);
    const int rc = acl_set_file(path.c_str(), type, acl);
    acl_free(acl);
    require(rc == 0, "acl_set_file " + path);
}

const std::string kOthersEntries = "u::rwx,u:" + std::to_string(kOther) + ":rwx,g::rwx,m::rwx,o::rwx";

// What the other user (or `who`) reaches of the entries of `tree` under `root` that stand now,
// one line each: a file or device opened, a folder listed, a file made in a folder.
std::vector<std::string> reached_by_other(const std::string& root, uid_t who = kOther,
                                          const std::vector<Node>& tree = kTree) {
    std::vector<Node> standing;
    struct stat st {};
    for (const Node& n : tree)
        if (lstat((root + "/" + n.rel).c_str(), &st) == 0) standing.push_back(n);
    return qk::test::child_report(
        [&] {
            std::vector<std::string> reached;
            for (const Node& n : standing) {
                const std::string path = root + "/" + n.rel;
                const int flags = n.kind == 'd' ? O_RDONLY | O_DIRECTORY : n.kind == 'c' ? O_RDWR : O_RDONLY;
                const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    reached.push_back(std::string("opened ") + n.rel);
                    close(fd);
                }
                const std::string made = path + "/made-by-other";
                if (n.kind == 'd' && mknod(made.c_str(), S_IFREG | 0600, 0) == 0)
                    reached.push_back(std::string("made a file in ") + n.rel);
            }
            return reached;
        },
        who, std::nullopt);
}

// Every moment the probe runs at: the channel's close of each entry (before and after) and
// every ACL call that sets or clears, before and after it.
std::string g_probed;  // the target probed; empty: none
std::mutex g_probeMutex;
std::vector<std::string> g_reached;
int (*g_realClose)(void*, void*) = nullptr;

// A folder she makes, open to her by mode and ACLs, at the first moment its folder stands
// (empty: none); whether she did.
std::string g_planted;
bool g_plantedDone = false;

void plant() {
    if (g_planted.empty() || g_plantedDone) return;
    struct stat st {};
    const std::string folder = g_planted.substr(0, g_planted.rfind('/'));
    if (lstat(folder.c_str(), &st) != 0 || lstat(g_planted.c_str(), &st) == 0) return;
    const std::vector<std::string> failed = qk::test::child_report(
        [] {
            if (mkdir(g_planted.c_str(), 0777) != 0) return std::vector<std::string>{"mkdir failed"};
            set_acl(g_planted, ACL_TYPE_ACCESS, kOthersEntries);
            set_acl(g_planted, ACL_TYPE_DEFAULT, kOthersEntries);
            return std::vector<std::string>{};
        },
        kOther, std::nullopt);
    g_plantedDone = failed.empty();
}

void probe(const char* moment) {
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    plant();
    if (g_probed.empty()) return;
    for (const std::string& line : reached_by_other(g_probed)) g_reached.push_back(line + " " + moment);
}

int probing_close(void* handle, void* extra) {
    probe("before a close");
    const int rc = g_realClose(handle, extra);
    probe("after a close");
    return rc;
}

// The ACL calls of the system, with the probe around each that changes an ACL.
class ProbingAcls final : public csl::Unix::AclSystem {
  public:
    bool basetype(const std::string& path, std::string& name) override { return real_.basetype(path, name); }
    bool basetype(int fd, std::string& name) override { return real_.basetype(fd, name); }
    int acl(const std::string& path, int cmd, int count, void* entries) override {
        return around(cmd == SETACL, [&] { return real_.acl(path, cmd, count, entries); });
    }
    int facl(int fd, int cmd, int count, void* entries) override {
        return around(cmd == SETACL, [&] { return real_.facl(fd, cmd, count, entries); });
    }
    int aclsort(int count, int calcmask, csl::Unix::acl* entries) override {
        return real_.aclsort(count, calcmask, entries);
    }
    bool acl_is_mode(int fd, int count, const csl::Unix::acl* entries, unsigned mode, bool bare) override {
        return real_.acl_is_mode(fd, count, entries, mode, bare);
    }
    bool passes_no_acl(int fd) override { return real_.passes_no_acl(fd); }
    bool holds_acl(int fd, bool folder) override { return real_.holds_acl(fd, folder); }
    int clear_to_mode(int fd, unsigned mode, bool folder) override {
        return around(true, [&] { return real_.clear_to_mode(fd, mode, folder); });
    }

  private:
    template <class Call>
    int around(bool changes, Call call) {
        if (changes) probe("before an ACL call");
        const int saved = errno;
        const int rc = call();
        const int error = errno;
        if (changes) probe("after an ACL call");
        errno = rc < 0 ? error : saved;
        return rc;
    }
    csl::Unix::AclSystem& real_ = csl::Unix::libacl_system();
};

enum class Streams { Acls, None, Ignored };

class RestoreIntoAnotherUsersFolder : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to restore into a folder another user owns";
        // The other user reaches the target: the folders above it may be passed.
        fs::permissions(work.path(), fs::perms(0711));
        fs::create_directories(source());
        for (const Node& n : kTree) {
            const std::string path = source() + "/" + n.rel;
            if (n.kind == 'd') require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
            if (n.kind == 'f') std::ofstream(path) << "root's bytes of " << n.rel << "\n";
            if (n.kind == 'c') require(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0, "mknod " + path);
        }
        for (auto it = kTree.rbegin(); it != kTree.rend(); ++it)
            require(chmod((source() + "/" + it->rel).c_str(), it->mode) == 0, "chmod");
        fx::select_below(selections, source());
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        g_realClose = ops.close;
        ops.close = &probing_close;
        csl::Unix::AclSystem::set_current(&acls_);
    }
    void TearDown() override {
        csl::Unix::AclSystem::set_current(nullptr);
        if (g_realClose != nullptr) dev_kind_table(DeviceKind::FileSystem).ops.close = g_realClose;
        g_realClose = nullptr;
        g_probed.clear();
        g_reached.clear();
        g_planted.clear();
    }

    // A fresh target owned by `owner` with a default ACL naming the other user; with `premade`,
    // holding the other user's own folders at the names of root's, open to them by mode and
    // ACLs.
    void makeTarget(uid_t owner, bool premade) {
        fs::remove_all(target());
        require(mkdir(target().c_str(), 0755) == 0, "mkdir target");
        require(chown(target().c_str(), owner, owner) == 0, "chown target");
        set_acl(target(), ACL_TYPE_DEFAULT, kOthersEntries);
        if (premade) putHerFolders(target());
    }

    // Her own folders, open to her by mode and ACLs, at the names of root's folders under `root`.
    static void putHerFolders(const std::string& root) {
        for (const char* folder : {"d750", "d770"}) {
            const std::string path = root + "/" + folder;
            require(mkdir(path.c_str(), 0777) == 0 && chown(path.c_str(), kOther, kOther) == 0, "the other's folder");
            set_acl(path, ACL_TYPE_ACCESS, kOthersEntries);
            set_acl(path, ACL_TYPE_DEFAULT, kOthersEntries);
        }
    }

    // Restores into the target, or with `original` to the original location (the source).
    void restore(const fx::SaveSet& set, int model, Streams streams, bool probing, bool original = false) {
        rstreq r;
        fx::restore_request(r, set, model, original ? std::string() : target(), &selections);
        if (original) fx::at_original_location(r);
        if (streams == Streams::Ignored) r.rstopt.filopt |= kRestoreIgnoreSecurity;
        if (probing) g_probed = original ? source() : target();
        rst_safeset(&r);
        g_probed.clear();
        fx::release_session(r);
    }

    // What differs from what root's records say, one line each: mode, owner, and any ACL
    // beyond the mode or default ACL.
    std::vector<std::string> beyondTheRecords() { return beyondTheRecords(target()); }
    std::vector<std::string> beyondTheRecords(const std::string& root) {
        std::vector<std::string> out;
        for (const Node& n : kTree) {
            const std::string path = root + "/" + n.rel;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) {
                out.push_back(std::string("missing ") + n.rel);
                continue;
            }
            if ((st.st_mode & 07777) != n.mode) out.push_back(std::string("mode of ") + n.rel);
            if (st.st_uid != 0 || st.st_gid != 0) out.push_back(std::string("owner of ") + n.rel);
            for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
                if (getxattr(path.c_str(), name, nullptr, 0) >= 0) out.push_back(std::string(name) + " on " + n.rel);
        }
        return out;
    }

    fx::SaveSet setOf(Streams streams) {
        fx::SaveSetOptions options;
        options.aclsAndXattrs = streams != Streams::None;
        return saveSet(options);
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
    ProbingAcls acls_;
};

constexpr Streams kEachStreams[] = {Streams::Acls, Streams::None, Streams::Ignored};
const char* const kStreamsName[] = {"ACL streams", "no ACL streams", "security ignored"};

// Afterwards: every entry has its record's mode and owner and no ACL beyond them, and the
// other user opens, lists and fills none, whether the restore made the folders or took over
// the other user's own.
TEST_F(RestoreIntoAnotherUsersFolder, TheOwnerOfTheTargetReachesNothingOfRootsAfterwards) {
    for (const Streams streams : kEachStreams) {
        const fx::SaveSet set = setOf(streams);
        for (const bool premade : {false, true}) {
            for (const int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model
                                                << (premade ? ", the other's folders there" : ""));
                makeTarget(kOther, premade);
                restore(set, model, streams, false);
                EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
                EXPECT_EQ(reached_by_other(target()), std::vector<std::string>{});
            }
        }
    }
}

// Where root's own folder holds her folders, no one but root may change that folder, so what
// is made in it keeps what it gets; her folders at the names of root's, taken over by their
// entries, must not. The places: a sticky folder of root's as the target, or at the original
// location, and root's 0755 folder holding folders root once gave her.
enum class HerPlace { StickyTarget, RootsTarget, StickyOriginal };
const char* const kHerPlaceName[] = {"root's sticky target", "root's 0755 target", "root's sticky folder at the original location"};

// Afterwards: her folders became root's, with root's modes and no ACL beyond them, and she
// lists, reads, fills and opens nothing of root's.
TEST_F(RestoreIntoAnotherUsersFolder, HerFoldersTakenOverInRootsOwnFolderKeepNothingOfHers) {
    std::vector<fx::SaveSet> sets;
    for (const Streams streams : kEachStreams) sets.push_back(setOf(streams));
    for (const HerPlace place : {HerPlace::StickyTarget, HerPlace::RootsTarget, HerPlace::StickyOriginal}) {
        const bool original = place == HerPlace::StickyOriginal;
        const std::string root = original ? source() : target();
        for (const Streams streams : kEachStreams) {
            for (const int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << kHerPlaceName[static_cast<int>(place)] << ", "
                                                << kStreamsName[static_cast<int>(streams)] << ", model " << model);
                fs::remove_all(root);
                require(mkdir(root.c_str(), 0755) == 0, "mkdir " + root);
                if (place != HerPlace::RootsTarget) require(chmod(root.c_str(), 01777) == 0, "chmod " + root);
                putHerFolders(root);
                restore(sets[static_cast<std::size_t>(streams)], model, streams, false, original);
                EXPECT_EQ(beyondTheRecords(root), std::vector<std::string>{});
                EXPECT_EQ(reached_by_other(root), std::vector<std::string>{});
            }
        }
    }
}

// The save set holds a sticky folder of root's; while the restore runs, once that folder
// stands, she makes her own folder at the name of root's sub-folder in it, before the restore
// gets there. Taken over, it keeps nothing of hers.
TEST_F(RestoreIntoAnotherUsersFolder, HerFolderMadeInRootsStickyFolderDuringTheRestoreKeepsNothingOfHers) {
    const std::vector<Node> below = {{"t/sub", 'd', 0750}, {"t/sub/in", 'f', 0640}};
    require(mkdir((source() + "/t").c_str(), 0700) == 0 && mkdir((source() + "/t/sub").c_str(), 0750) == 0, "mkdir t");
    std::ofstream(source() + "/t/sub/in") << "root's bytes of t/sub/in\n";
    require(chmod((source() + "/t/sub/in").c_str(), 0640) == 0 && chmod((source() + "/t").c_str(), 01777) == 0, "chmod t");
    for (const Streams streams : {Streams::None, Streams::Ignored}) {
        const fx::SaveSet set = setOf(streams);
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model);
            fs::remove_all(target());
            require(mkdir(target().c_str(), 0755) == 0, "mkdir target");
            g_planted = at("t/sub");
            g_plantedDone = false;
            restore(set, model, streams, false);
            g_planted.clear();
            ASSERT_TRUE(g_plantedDone) << "she never made her folder";
            struct stat st {};
            ASSERT_EQ(lstat(at("t/sub").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0750u);
            for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
                EXPECT_LT(getxattr(at("t/sub").c_str(), name, nullptr, 0), 0) << name << " on t/sub";
                EXPECT_LT(getxattr(at("t/sub/in").c_str(), name, nullptr, 0), 0) << name << " on t/sub/in";
            }
            EXPECT_EQ(reached_by_other(target(), kOther, below), std::vector<std::string>{});
        }
    }
}

// During: at every close of the channel and around every ACL call, the other user opens
// nothing the records do not open to them; the first file's ACL comes with its mode, never
// after it.
TEST_F(RestoreIntoAnotherUsersFolder, NoStepOfTheRestoreOpensAnEntryToTheOwnerOfTheTarget) {
    for (const Streams streams : kEachStreams) {
        const fx::SaveSet set = setOf(streams);
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model);
            makeTarget(kOther, false);
            g_reached.clear();
            restore(set, model, streams, true);
            EXPECT_EQ(g_reached, std::vector<std::string>{});
            EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
        }
    }
}

// Root's own target: its default ACL naming the other user passes on to what the restore makes
// there, as root chose (without ACL streams), while no one else may change the target; in a
// folder of the other user's, who may then rename it and put another in its place, it does not.
TEST_F(RestoreIntoAnotherUsersFolder, RootsOwnDefaultAclPassesOnWhereNoOneElseMayChangeTheTarget) {
    const fx::SaveSet set = setOf(Streams::None);
    for (const uid_t above : {uid_t{0}, kOther}) {
        SCOPED_TRACE(above == 0 ? "in root's folder" : "in the other user's folder");
        require(chown(work.path().c_str(), above, above) == 0, "chown the folder above");
        makeTarget(0, false);
        restore(set, 0, Streams::None, false);
        const std::vector<std::string> reached = reached_by_other(target());
        if (above == kOther) {
            EXPECT_EQ(reached, std::vector<std::string>{});
            EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
            continue;
        }
        for (const char* line : {"opened f640", "opened d750", "opened d750/in", "opened dev660", "made a file in d770"})
            EXPECT_NE(std::find(reached.begin(), reached.end(), line), reached.end()) << line;
    }
    require(chown(work.path().c_str(), 0, 0) == 0, "chown the folder above back");
}

// A folder of the other user's that only stands on the way to what is restored (the save set's
// entry for it not selected) is not the restore's: it keeps her mode, owner and ACLs, while the
// file restored into it has nothing of them.
TEST_F(RestoreIntoAnotherUsersFolder, AFolderOfTheOtherUsersOnTheWayIsLeftAsSheMadeIt) {
    const fx::SaveSet set = setOf(Streams::None);
    selections = VSelectionList();
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(source() + "/./d750/in", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    for (const int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        makeTarget(kOther, true);
        restore(set, model, Streams::None, false);
        struct stat st {};
        ASSERT_EQ(lstat(at("d750").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
            EXPECT_GE(getxattr(at("d750").c_str(), name, nullptr, 0), 0) << name;
        ASSERT_EQ(lstat(at("d750/in").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_LT(getxattr(at("d750/in").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    }
}

// The control: her own restore of her own tree into her own folder, which (and her folders at
// the names the save set holds) carries her default ACL naming a third user. Nothing there is
// anyone else's: what the restore makes and takes over keeps what her ACLs pass on, as she
// chose. As root she restores in a child of her own; as a plain user, that user is her.
constexpr uid_t kThird = 4254;
const std::vector<Node> kHerTree = {
    {"d750", 'd', 0750}, {"d750/in", 'f', 0640}, {"d770", 'd', 0770}, {"f640", 'f', 0640}};
const std::string kThirdsEntries = "u::rwx,u:" + std::to_string(kThird) + ":rwx,g::rwx,m::rwx,o::---";

class HerOwnRestore : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        if (geteuid() == 0) fs::permissions(work.path(), fs::perms(0711));
        fs::create_directories(source());
        fs::create_directories(setFolder());
        for (const Node& n : kHerTree) {
            const std::string path = source() + "/" + n.rel;
            if (n.kind == 'd') require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
            if (n.kind == 'f') std::ofstream(path) << "her bytes of " << n.rel << "\n";
        }
        for (auto it = kHerTree.rbegin(); it != kHerTree.rend(); ++it)
            require(chmod((source() + "/" + it->rel).c_str(), it->mode) == 0, "chmod");
        if (geteuid() == 0) handOver(source());
        fx::select_below(selections, source());
    }

    // As root, everything under `folder` becomes hers.
    static void handOver(const std::string& folder) {
        if (geteuid() != 0) return;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            require(lchown(entry.path().c_str(), kOther, kOther) == 0, "lchown " + entry.path().string());
        require(chown(folder.c_str(), kOther, kOther) == 0, "chown " + folder);
    }

    // Her target and her folders in it, each with her ACLs naming the third user.
    void makeHerTarget() {
        fs::remove_all(target());
        require(mkdir(target().c_str(), 0755) == 0, "mkdir target");
        set_acl(target(), ACL_TYPE_DEFAULT, kThirdsEntries);
        for (const char* folder : {"d750", "d770"}) {
            const std::string path = at(folder);
            require(mkdir(path.c_str(), 0700) == 0, "her folder");
            set_acl(path, ACL_TYPE_ACCESS, kThirdsEntries);
            set_acl(path, ACL_TYPE_DEFAULT, kThirdsEntries);
        }
        handOver(target());
    }

    // Her restore, as she runs it; the lines it could not do.
    std::vector<std::string> restoreAsHer(const fx::SaveSet& set, int model, Streams streams) {
        const auto body = [&] {
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            if (streams == Streams::Ignored) r.rstopt.filopt |= kRestoreIgnoreSecurity;
            rst_safeset(&r);
            fx::release_session(r);
            return std::vector<std::string>{};
        };
        if (geteuid() != 0) return body();
        handOver(setFolder());
        qk::test::load_shipped_texts();
        return qk::test::child_report(body, kOther, std::nullopt);
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
};

TEST_F(HerOwnRestore, WhatHerRestoreMakesInHerFoldersInheritsHerDefaultAcls) {
    for (const Streams streams : {Streams::None, Streams::Ignored}) {
        fx::SaveSetOptions options;
        options.aclsAndXattrs = streams != Streams::None;
        const fx::SaveSet set = saveSet(options);
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model);
            makeHerTarget();
            EXPECT_EQ(restoreAsHer(set, model, streams), std::vector<std::string>{});
            // Her folders keep their ACLs; the entries made in them and in the target inherit.
            for (const char* folder : {"d750", "d770"})
                for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
                    EXPECT_GE(getxattr(at(folder).c_str(), name, nullptr, 0), 0) << name << " on " << folder;
            for (const char* file : {"d750/in", "f640"})
                EXPECT_GE(getxattr(at(file).c_str(), "system.posix_acl_access", nullptr, 0), 0) << file;
            if (geteuid() != 0) continue;
            // The third user really reaches what her ACLs open, within the modes' masks.
            const std::vector<std::string> reached = reached_by_other(target(), kThird, kHerTree);
            for (const char* line : {"opened d750", "opened d750/in", "opened d770", "made a file in d770", "opened f640"})
                EXPECT_NE(std::find(reached.begin(), reached.end(), line), reached.end()) << line;
        }
    }
}

}  // namespace inherited_acl
