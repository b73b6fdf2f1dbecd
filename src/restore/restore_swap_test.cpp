// Whole restores while another party swaps a folder or a FIFO of the target for a symbolic
// link to a twin outside it: the swap is made from inside the file-system channel's write
// step, at the first stream write of a chosen entry, so it lands between the entry's creation
// and its close every time. Whatever is swapped, nothing outside the target changes (modes,
// owners, times, ACLs, attributes, contents, names), in every thread model and mode; the
// entry whose write was interrupted still gets what it carries, through its own descriptor. Beside
// them, another user who takes the name a hard-link group's entry was made at, before its
// other names are linked, gets nothing of the group.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "jobtable/file_system.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"

namespace {

namespace fx = qk::test::restore_fixture;

// ---- trees of folders, files and FIFOs with ACLs and attributes ----------------------------

struct Node {
    const char* rel;
    char kind;  // 'd' folder, 'f' file, 'p' FIFO
    mode_t mode;
    const char* acl;       // access ACL text, or null
    const char* defaults;  // a folder's default ACL text, or null
    const char* xattr;     // the value of "user.mark", or null (a FIFO takes no user attribute)
};

// The tree backed up. "top/mid" is the folder swapped in most cases.
const std::vector<Node> kSource = {
    {"top", 'd', 0755, "u::rwx,u:1234:r-x,g::r-x,m::r-x,o::r-x", "u::rwx,u:1234:rwx,g::r-x,m::rwx,o::---", "top"},
    {"top/mid", 'd', 0750, "u::rwx,u:1234:rwx,g::r-x,m::rwx,o::---", "u::rwx,g::rwx,o::r-x", "mid"},
    {"top/mid/child", 'd', 0770, "u::rwx,g::rwx,o::---", "u::rwx,u:1234:r-x,g::---,m::r-x,o::---", "child"},
    {"top/mid/child/file", 'f', 0640, "u::rw-,u:1234:rw-,g::r--,m::rw-,o::---", nullptr, "file"},
    {"top/mid/fifo", 'p', 0666, "u::rw-,u:1234:rw-,g::rw-,m::rw-,o::rw-", nullptr, nullptr},
    {"top/mid/file", 'f', 0604, nullptr, nullptr, "other file"},
};

// The twin outside the target: the same names, each with state of its own.
const std::vector<Node> kCanary = {
    {"top", 'd', 0711, "u::rwx,u:4321:--x,g::--x,m::--x,o::--x", "u::rwx,u:4321:r-x,g::---,m::r-x,o::---", "canary"},
    {"top/mid", 'd', 0711, "u::rwx,u:4321:--x,g::--x,m::--x,o::--x", "u::rwx,u:4321:r-x,g::---,m::r-x,o::---", "canary"},
    {"top/mid/child", 'd', 0711, "u::rwx,u:4321:--x,g::--x,m::--x,o::--x", "u::rwx,u:4321:r-x,g::---,m::r-x,o::---", "canary"},
    {"top/mid/child/file", 'f', 0600, "u::rw-,u:4321:r--,g::---,m::r--,o::---", nullptr, "canary"},
    {"top/mid/fifo", 'f', 0600, nullptr, nullptr, "canary"},  // a root's private file, say
    {"top/mid/file", 'f', 0600, "u::rw-,u:4321:r--,g::---,m::r--,o::---", nullptr, "canary"},
};

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void set_acl(const std::string& path, acl_type_t type, const char* text) {
    acl_t acl = acl_from_text(text);
    require(acl != nullptr, std::string("ACL text ") + text);
    const int rc = acl_set_file(path.c_str(), type, acl);
    acl_free(acl);
    require(rc == 0, "acl_set_file " + path);
}

// Makes the nodes under `root` (an existing folder), owned by `owner` when it is not -1, each
// with the modification time `mtime`.
void make_nodes(const std::string& root, const std::vector<Node>& nodes, uid_t owner, time_t mtime) {
    for (const Node& n : nodes) {
        const std::string path = root + "/" + n.rel;
        if (n.kind == 'd') {
            require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
        } else if (n.kind == 'p') {
            require(mkfifo(path.c_str(), 0600) == 0, "mkfifo " + path);
        } else {
            std::ofstream(path, std::ios::binary) << "the bytes of " << n.rel << " under " << root << "\n";
        }
        if (n.xattr != nullptr)
            require(setxattr(path.c_str(), "user.mark", n.xattr, std::strlen(n.xattr), 0) == 0, "setxattr " + path);
        if (owner != static_cast<uid_t>(-1)) require(lchown(path.c_str(), owner, owner) == 0, "lchown " + path);
        require(chmod(path.c_str(), n.mode) == 0, "chmod " + path);
        if (n.acl != nullptr) set_acl(path, ACL_TYPE_ACCESS, n.acl);
        if (n.defaults != nullptr) set_acl(path, ACL_TYPE_DEFAULT, n.defaults);
    }
    // Deepest first, so that what is made inside a folder does not move its time again.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const std::string path = root + "/" + it->rel;
        const struct timespec times[2] = {{mtime + 3, 0}, {mtime, 0}};
        require(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "times of " + path);
    }
}

// ---- what an entry holds, read without following a link --------------------------------------

struct State {
    mode_t mode = 0;  // type and permission bits
    uid_t uid = 0;
    gid_t gid = 0;
    time_t mtime = 0;
    std::string access;    // the ACL, minimal ones included
    std::string defaults;  // a folder's default ACL
    std::map<std::string, std::string> xattrs;  // user attributes
    std::string bytes;     // a file's contents, a link's target
};

// The ACL's text with users and groups by number, which no account made meanwhile changes.
std::string acl_of(const std::string& path, acl_type_t type) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (acl == nullptr) return "";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string out = text != nullptr ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

State state_of(const std::string& path) {
    State s;
    struct stat st {};
    require(lstat(path.c_str(), &st) == 0, "lstat " + path);
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mtime = st.st_mtime;
    if (S_ISLNK(st.st_mode)) {
        s.bytes = std::filesystem::read_symlink(path).string();
        return s;  // an ACL or a user attribute would be the target's
    }
    s.access = acl_of(path, ACL_TYPE_ACCESS);
    if (S_ISDIR(st.st_mode)) s.defaults = acl_of(path, ACL_TYPE_DEFAULT);
    for (const auto& [name, value] : fx::user_xattrs(path)) s.xattrs[name] = value;
    if (S_ISREG(st.st_mode)) s.bytes = fx::read_file(path);
    return s;
}

// Every entry below `root` and `root` itself (""), by name.
std::map<std::string, State> snapshot(const std::string& root) {
    std::map<std::string, State> out{{"", state_of(root)}};
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it)
        out[it->path().lexically_relative(root).generic_string()] = state_of(it->path().string());
    return out;
}

// What differs between two states of an entry, one word each ("mode", "acl", ...).
std::vector<std::string> differences(const State& a, const State& b, bool times) {
    std::vector<std::string> out;
    if (a.mode != b.mode) out.push_back("mode");
    if (a.uid != b.uid || a.gid != b.gid) out.push_back("owner");
    if (times && a.mtime != b.mtime) out.push_back("mtime");
    if (a.access != b.access) out.push_back("acl " + a.access + " / " + b.access);
    if (a.defaults != b.defaults) out.push_back("default acl " + a.defaults + " / " + b.defaults);
    if (a.xattrs != b.xattrs) out.push_back("xattrs");
    if (a.bytes != b.bytes) out.push_back("bytes");
    return out;
}

std::vector<std::string> differences(const std::map<std::string, State>& a, const std::map<std::string, State>& b) {
    std::vector<std::string> out;
    for (const auto& [name, state] : a) {
        const auto other = b.find(name);
        if (other == b.end()) {
            out.push_back("gone: " + name);
            continue;
        }
        for (const std::string& d : differences(state, other->second, true)) out.push_back(name + ": " + d);
    }
    for (const auto& [name, state] : b)
        if (a.count(name) == 0) out.push_back("new: " + name);
    return out;
}

// ---- the swap, from inside the write step ----------------------------------------------------

// At the first stream write of the handle named `trigger`, the entry `swapped` is renamed to
// `moved` (when it is there) and a link to `twin`, outside the target, takes its name; by the
// user `as` in a process of its own (-1: by this process as it is). The names are made before
// the restore: the process that swaps only makes system calls.
struct Swap {
    std::string trigger;
    std::string swapped;
    std::string moved;
    std::string twin;
    uid_t as = static_cast<uid_t>(-1);
};

const Swap* g_swap = nullptr;
std::atomic<bool> g_fired{false};
std::atomic<bool> g_swapFailed{false};
int (*g_realWrite)(void*, const void*, unsigned, unsigned*) = nullptr;

bool swap_for_link(const Swap& s) {
    struct stat st {};
    if (lstat(s.swapped.c_str(), &st) == 0 && rename(s.swapped.c_str(), s.moved.c_str()) != 0) return false;
    return symlink(s.twin.c_str(), s.swapped.c_str()) == 0;
}

bool swap_as(const Swap& s) {
    if (s.as == static_cast<uid_t>(-1)) return swap_for_link(s);
    const pid_t child = fork();
    if (child == 0) {
        const bool ok = setgroups(0, nullptr) == 0 && setresgid(s.as, s.as, s.as) == 0 &&
                        setresuid(s.as, s.as, s.as) == 0 && swap_for_link(s);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int swapping_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    const Swap* s = g_swap;
    if (s != nullptr && !g_fired && s->trigger == static_cast<const DiskFile*>(handle)->fname) {
        g_fired = true;
        if (!swap_as(*s)) g_swapFailed = true;
    }
    return g_realWrite(handle, buffer, size, written);
}

// Where `rel` is after `swapped` was moved: below the moved entry when the swap moved it or a
// folder above it.
std::string after_swap(const std::string& rel, const std::string& swapped) {
    if (rel == swapped) return rel + ".moved";
    if (rel.rfind(swapped + "/", 0) == 0) return swapped + ".moved" + rel.substr(swapped.size());
    return rel;
}

class RestoreSafetySwap : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        if (!fx::supports_user_xattrs(work.path().string()))
            GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        g_realWrite = ops.write;
        ops.write = &swapping_write;
    }
    void TearDown() override {
        if (g_realWrite != nullptr) dev_kind_table(DeviceKind::FileSystem).ops.write = g_realWrite;
        g_realWrite = nullptr;
        g_swap = nullptr;
    }

    std::string canary() const { return work.file("canary"); }

    // Backs up the source tree, owned by `owner` (-1: as made).
    fx::SaveSet backUp(uid_t owner) {
        std::filesystem::create_directories(source());
        make_nodes(source(), kSource, owner, 1600000000);
        fx::select_below(selections, source());
        return saveSet();
    }

    // Restores `set` in `model` into a fresh target (in overwrite mode one that holds the
    // folders, files and FIFO already, each with other contents and modes), beside a fresh
    // canary; `swap` (may be null) is made during it. Answers the canary's state before.
    std::map<std::string, State> restore(const fx::SaveSet& set, int model, bool overwrite, const Swap* swap) {
        std::filesystem::remove_all(target());
        std::filesystem::remove_all(canary());
        std::filesystem::create_directories(target());
        std::filesystem::create_directories(canary());
        make_nodes(canary(), kCanary, static_cast<uid_t>(-1), 1500000000);
        if (overwrite) {
            for (const Node& n : kSource) {
                if (n.kind == 'd') std::filesystem::create_directories(at(n.rel));
                if (n.kind == 'f') std::ofstream(at(n.rel)) << "older bytes";
                if (n.kind == 'p') require(mkfifo(at(n.rel).c_str(), 0600) == 0, "mkfifo " + at(n.rel));
            }
        }
        const std::map<std::string, State> before = snapshot(canary());
        g_fired = false;
        g_swapFailed = false;
        g_swap = swap;
        restoreTarget(set, model, overwrite);
        g_swap = nullptr;
        return before;
    }

    // The target swapped for a link to the canary at the write of `trigger`, in models 0, 4
    // and 5, default and overwrite mode: each time the restore goes on whole in the folder it
    // opened (now at `moved`), nothing outside it changes, and no message has a severity of
    // `refused` ("E", "W").
    void swapTheTargetEachWay(const fx::SaveSet& set, const std::string& trigger, const std::string& moved,
                              const std::vector<std::string>& refused) {
        for (int model : {0, 4, 5}) {
            for (bool overwrite : {false, true}) {
                SCOPED_TRACE(testing::Message() << "model " << model << (overwrite ? ", overwrite" : ""));
                std::filesystem::remove_all(moved);
                messages.texts.clear();
                Swap swap{at(trigger), target(), moved, canary(), static_cast<uid_t>(-1)};
                const std::map<std::string, State> before = restore(set, model, overwrite, &swap);
                ASSERT_TRUE(g_fired) << "the trigger's write never came";
                ASSERT_FALSE(g_swapFailed) << "the swap could not be made";
                EXPECT_EQ(differences(before, snapshot(canary())), std::vector<std::string>{});
                std::map<std::string, State> expected = snapshot(source()), restored = snapshot(moved);
                expected.erase("");
                restored.erase("");
                EXPECT_EQ(differences(expected, restored), std::vector<std::string>{});
                for (const std::string& text : messages.texts)
                    for (const std::string& severity : refused)
                        EXPECT_EQ(text.find("S=\"" + severity + "\""), std::string::npos) << text;
            }
        }
    }

    // Every swap of the table, in models 0, 4 and 5, default and overwrite mode, made by
    // `as`: each time nothing outside the target changes, and the entry whose write was
    // interrupted carries what it was backed up with (mode, owner, ACLs, attributes; a FIFO
    // its time too) wherever the swap moved it. A user may rename only in their own folders.
    void runSwaps(const fx::SaveSet& set, uid_t as) {
        const struct {
            const char* what;
            const char* trigger;
            const char* swapped;
            bool inUsersFolder;
        } cases[] = {
            {"a folder at its own write", "top/mid", "top/mid", true},
            {"a folder's parent at its write", "top/mid", "top", false},
            {"a folder at a child folder's write", "top/mid/child", "top/mid", true},
            {"a child folder at its folder's write", "top/mid", "top/mid/child", true},
            {"a FIFO's folder at its write", "top/mid/fifo", "top/mid", true},
            {"a FIFO at its own write", "top/mid/fifo", "top/mid/fifo", true},
        };
        for (const auto& c : cases) {
            if (as != static_cast<uid_t>(-1) && !c.inUsersFolder) continue;
            for (int model : {0, 4, 5}) {
                for (bool overwrite : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.what << ", model " << model << (overwrite ? ", overwrite" : ""));
                    Swap swap{at(c.trigger), at(c.swapped), at(c.swapped) + ".moved", canary() + "/" + c.swapped, as};
                    const std::map<std::string, State> before = restore(set, model, overwrite, &swap);
                    ASSERT_TRUE(g_fired) << "the trigger's write never came";
                    ASSERT_FALSE(g_swapFailed) << "the swap could not be made";
                    EXPECT_EQ(differences(before, snapshot(canary())), std::vector<std::string>{});
                    const State backedUp = state_of(source() + "/" + c.trigger);
                    const std::string now = at(after_swap(c.trigger, c.swapped));
                    EXPECT_EQ(differences(backedUp, state_of(now), !S_ISDIR(backedUp.mode)), std::vector<std::string>{})
                        << now;
                }
            }
        }
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
};

TEST_F(RestoreSafetySwap, TheTreeWithFoldersAclsAndAFifoComesBackWhole) {
    const fx::SaveSet set = backUp(static_cast<uid_t>(-1));
    for (int model : {0, 4, 5}) {
        for (bool overwrite : {false, true}) {
            SCOPED_TRACE(testing::Message() << "model " << model << (overwrite ? ", overwrite" : ""));
            messages.texts.clear();
            restore(set, model, overwrite, nullptr);
            std::map<std::string, State> expected = snapshot(source()), restored = snapshot(target());
            expected.erase("");  // the folders holding the trees
            restored.erase("");
            EXPECT_EQ(differences(expected, restored), std::vector<std::string>{});
            // Nothing passed over either: a FIFO that stands is replaced as a file is.
            for (const char* severity : {"W", "E", "F"}) {
                const std::string mark = std::string("S=\"") + severity + "\"";
                for (const std::string& text : messages.texts)
                    EXPECT_EQ(text.find(mark), std::string::npos) << text;
            }
        }
    }
}

TEST_F(RestoreSafetySwap, NothingOutsideTheTargetChangesWhateverIsSwappedForALink) {
    runSwaps(backUp(static_cast<uid_t>(-1)), static_cast<uid_t>(-1));
}

// Root restores a tree another user owns; that user, in whose restored folders they may
// rename, swaps them for links to root's files: a FIFO of mode 0666 in their backup must not
// lend its mode or ACL to root's private file by the link.
TEST_F(RestoreSafetySwap, AUserSwappingTheirOwnRestoredFoldersReachesNothingOfRoots) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore a tree that another user owns";
    const uid_t user = 4242;  // any id but root's: to the file system an owner is a number
    // The user reaches their restored folders: the folders above them may be passed.
    std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
    runSwaps(backUp(user), user);
}

// The target itself swapped for a link to the canary, by whoever may rename in the folder that
// holds it, at a write in the middle of the restore: the restore goes on in the folder it
// opened when it began (now under the name it was moved to), whole, and nothing outside
// changes; folder modes, times, ACLs and attributes included, applied at the end.
TEST_F(RestoreSafetySwap, TheTargetSwappedForALinkKeepsTheRestoreInTheFolderItOpened) {
    const fx::SaveSet set = backUp(static_cast<uid_t>(-1));
    const std::string moved = target() + ".moved";
    swapTheTargetEachWay(set, "top/mid/child/file", moved, {"E"});
    std::filesystem::remove_all(moved);
}

// The target swapped for a link at its first folder's write, the link leading to a folder the
// file-system rules refuse (a memory file system, as the mount table the judge reads says):
// every entry after it is still judged, looked up and restored where the restore holds the
// target, none reported "not restored", and nothing outside changes.
TEST_F(RestoreSafetySwap, EntriesAfterTheTargetWasSwappedAreJudgedAndFoundInTheFolderItOpened) {
    const fx::SaveSet set = backUp(static_cast<uid_t>(-1));
    const std::string moved = target() + ".moved";
    std::filesystem::create_directories(canary());
    const std::string mounts = work.file("mounts");
    std::ofstream(mounts) << "root / ext4 rw 0 0\nmemory " << std::filesystem::canonical(canary()).string()
                          << " tmpfs rw 0 0\n";
    csl::Unix::FileSystem judge(mounts);
    csl::Unix::FileSystem::setInstance(&judge);
    struct Reinstate {
        ~Reinstate() { csl::Unix::FileSystem::setInstance(nullptr); }
    } reinstate;
    swapTheTargetEachWay(set, "top", moved, {"E", "W"});
    std::filesystem::remove_all(moved);
}

// ---- a hard-link group's made name taken before its other names are linked -------------------

// At the close of each handle named in g_takeAt (each once), the user g_taker, in a process of
// her own, renames the entry the restore made at that name to the name with ".moved" and puts a
// file of hers at the name: between the making of a group's entry and the link of its other
// names. The names are made before the restore: the process that takes only makes system calls.
struct TakenName {
    std::string name;
    std::string moved;
};
std::vector<TakenName> g_takeAt;
uid_t g_taker = 0;
std::atomic<int> g_taken{0};
std::atomic<bool> g_takeFailed{false};
int (*g_realClose)(void*, void*) = nullptr;

bool take_as_taker(const TakenName& t) {
    const pid_t child = fork();
    if (child == 0) {
        static const char kHers[] = "her own file\n";
        bool ok = setgroups(0, nullptr) == 0 && setresgid(g_taker, g_taker, g_taker) == 0 &&
                  setresuid(g_taker, g_taker, g_taker) == 0 && rename(t.name.c_str(), t.moved.c_str()) == 0;
        const int fd = ok ? open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) : -1;
        ok = fd >= 0 && write(fd, kHers, sizeof kHers - 1) == static_cast<ssize_t>(sizeof kHers - 1) && close(fd) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int taking_close(void* handle, void* extra) {
    const std::string name = static_cast<const DiskFile*>(handle)->fname;
    for (const TakenName& t : g_takeAt)
        if (t.name == name) {
            ++g_taken;
            if (!take_as_taker(t)) g_takeFailed = true;
        }
    return g_realClose(handle, extra);
}

class RestoreGroupNameTaken : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        g_realClose = ops.close;
        ops.close = &taking_close;
    }
    void TearDown() override {
        if (g_realClose != nullptr) dev_kind_table(DeviceKind::FileSystem).ops.close = g_realClose;
        g_realClose = nullptr;
        g_takeAt.clear();
    }

    fx::RestoreJobState job;
};

// Root restores hard-link groups (a symbolic link, a FIFO, a file) whose data name lies in a
// folder another user may write and whose other name lies in root's 0750 "etc". She renames
// each entry made away before its other name is linked and puts a file of hers at its name:
// root's other names are the entries the restore made (the same inode, as backed up), never
// her file, in models 0, 4 and 5; the restore sees nothing wrong.
TEST_F(RestoreGroupNameTaken, TheOtherNamesAreLinkedToTheEntryMadeNotToWhatTookItsName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore into a folder another user may write";
    const uid_t her = 4263;  // an id no other test uses
    g_taker = her;
    // She reaches her folder in the target: the folders above it may be passed.
    std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
    for (const char* folder : {"etc", "her"}) std::filesystem::create_directories(source() + "/" + folder);
    std::filesystem::create_directories(setFolder());
    require(symlink("../nowhere/target", (source() + "/etc/l2").c_str()) == 0, "symlink");
    require(mkfifo((source() + "/etc/p2").c_str(), 0640) == 0, "mkfifo");
    std::ofstream(source() + "/etc/f2") << "root's bytes\n";
    fx::SaveSetOptions options;
    for (const char* kind : {"l", "p", "f"}) {
        const std::string rootsName = std::string("etc/") + kind + "2", hersName = std::string("her/") + kind + "1";
        require(linkat(AT_FDCWD, (source() + "/" + rootsName).c_str(), AT_FDCWD, (source() + "/" + hersName).c_str(), 0) == 0,
                "link " + hersName);
        options.otherNames[rootsName] = {hersName};  // the data goes to the last name: hers
    }
    require(chmod((source() + "/etc").c_str(), 0750) == 0 && chown((source() + "/her").c_str(), her, her) == 0, "her folder");
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        std::filesystem::remove_all(target());
        for (const char* folder : {"etc", "her"}) std::filesystem::create_directories(at(folder));
        require(chmod(at("etc").c_str(), 0750) == 0 && chown(at("her").c_str(), her, her) == 0, "target folders");
        g_takeAt.clear();
        for (const char* kind : {"l", "p", "f"}) {
            const std::string name = at(std::string("her/") + kind + "1");
            g_takeAt.push_back({name, name + ".moved"});
        }
        g_taken = 0;
        g_takeFailed = false;
        qk::test::CapturedMessages messages;
        restoreTarget(set, model, false);
        ASSERT_EQ(g_taken, 3) << "a close of the group's data name never came";
        ASSERT_FALSE(g_takeFailed) << "a name could not be taken";
        for (const char* kind : {"l", "p", "f"}) {
            const std::string rootsName = at(std::string("etc/") + kind + "2"), hersName = at(std::string("her/") + kind + "1");
            struct stat roots {}, made {}, hers {};
            ASSERT_EQ(lstat(rootsName.c_str(), &roots), 0) << rootsName;
            ASSERT_EQ(lstat((hersName + ".moved").c_str(), &made), 0) << hersName;
            ASSERT_EQ(lstat(hersName.c_str(), &hers), 0) << hersName;
            EXPECT_EQ(roots.st_ino, made.st_ino) << rootsName << " is not the entry made";
            EXPECT_NE(roots.st_ino, hers.st_ino) << rootsName << " is her file";
            EXPECT_EQ(roots.st_nlink, 2u) << rootsName;
            EXPECT_EQ(fx::read_file(hersName), "her own file\n");
        }
        std::error_code failed;
        EXPECT_EQ(std::filesystem::read_symlink(at("etc/l2"), failed), "../nowhere/target");
        struct stat pipe {};
        EXPECT_TRUE(lstat(at("etc/p2").c_str(), &pipe) == 0 && pipe.st_mode == (S_IFIFO | 0640));
        EXPECT_EQ(fx::read_file(at("etc/f2")), "root's bytes\n");
        for (const std::string& text : messages.texts)
            EXPECT_TRUE(text.find("S=\"E\"") == std::string::npos && text.find("S=\"F\"") == std::string::npos) << text;
    }
}

// ---- the race by the owner of the target's parent, outside the routine run -------------------

// Run by hand (QK_RACE_RESTORES=<restores per thread model>, as root): root restores into a
// target whose parent folder a user owns, while that user, in a process of their own,
// renames the target aside, puts a link to the canary in its place and puts the target back,
// over and over. A restore holds the folder its target's name led to when it began, the one
// the operator named; begun while the user's link stood there, it does not start, and begun
// while the name was missing, the names the link takes later are refused. It never writes to
// the canary, and never passes a link it met below. The counts are printed.
TEST_F(RestoreSafetySwap, RaceByTheOwnerOfTheTargetsParent) {
    const char* wanted = std::getenv("QK_RACE_RESTORES");
    if (wanted == nullptr) GTEST_SKIP() << "run by hand: QK_RACE_RESTORES=<restores per model>";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore into another user's folder";
    const int restores = std::atoi(wanted);
    const uid_t user = 4242;
    const fx::SaveSet set = backUp(static_cast<uid_t>(-1));
    const std::string aside = target() + ".aside";
    std::filesystem::remove_all(target());
    std::filesystem::create_directories(target());
    require(chown(work.path().c_str(), user, user) == 0 && chown(target().c_str(), user, user) == 0,
            "chown to the user");
    const pid_t racer = fork();
    if (racer == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
            _exit(1);
        for (;;) {
            rename(target().c_str(), aside.c_str());
            symlink(canary().c_str(), target().c_str());
            rename(aside.c_str(), target().c_str());
        }
    }
    ASSERT_GT(racer, 0);
    const auto pause_racer = [&] {
        int status = 0;
        kill(racer, SIGSTOP);
        waitpid(racer, &status, WUNTRACED);
    };
    // The target back at its name as a folder of the user's, empty; a fresh canary.
    const auto settle = [&] {
        struct stat st {};
        if (lstat(target().c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(target().c_str());
        if (lstat(aside.c_str(), &st) == 0) {
            if (lstat(target().c_str(), &st) == 0) std::filesystem::remove_all(target());
            require(rename(aside.c_str(), target().c_str()) == 0, "the target put back");
        }
        for (const auto& entry : std::filesystem::directory_iterator(target())) std::filesystem::remove_all(entry.path());
        std::filesystem::remove_all(canary());
        std::filesystem::create_directories(canary());
        make_nodes(canary(), kCanary, static_cast<uid_t>(-1), 1500000000);
    };
    const auto entries_below = [](const std::string& folder) {
        std::size_t n = 0;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            ++n;
        return n;
    };
    pause_racer();
    for (int model : {0, 4, 5}) {
        int intoTarget = 0, intoCanary = 0, both = 0, neither = 0, withErrors = 0;
        for (int i = 0; i < restores; ++i) {
            settle();
            const std::map<std::string, State> before = snapshot(canary());
            messages.texts.clear();
            kill(racer, SIGCONT);
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            rst_safeset(&r);
            fx::release_session(r);
            pause_racer();
            const bool canaryChanged = !differences(before, snapshot(canary())).empty();
            struct stat st {};
            std::size_t made = 0;
            for (const std::string& folder : {target(), aside})
                if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) made += entries_below(folder);
            if (canaryChanged && made > 0) ++both;
            else if (canaryChanged) ++intoCanary;
            else if (made > 0) ++intoTarget;
            else ++neither;
            for (const std::string& text : messages.texts)
                if (text.find("S=\"E\"") != std::string::npos || text.find("S=\"F\"") != std::string::npos) {
                    ++withErrors;
                    break;
                }
        }
        std::printf("model %d: %d restores: %d into the target's folder only, %d into the canary only "
                    "(through the link), %d into both, %d into neither; %d with errors logged\n",
                    model, restores, intoTarget, intoCanary, both, neither, withErrors);
        EXPECT_EQ(both, 0);
        EXPECT_EQ(intoCanary, 0);
    }
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
    settle();
}

}  // namespace
