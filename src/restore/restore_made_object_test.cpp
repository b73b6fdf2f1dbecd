// What the restore makes beside a name and then gives that name is its own object, or nothing:
// another user who may rename in the folder puts a link or pipe of hers at the fresh name the
// restore made its link or pipe under, right after the making, or right after the hold before
// the fresh name takes the name. Root never takes her object for its own: it gets no owner of
// root's, no name of root's, and the names are said as not restored. Beside them, a name the
// "Incoming" mode numbered is said by the name the user knows when the entry is not restored.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/restore_place.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/failing_open.h"
#include "restore/restore_fixture.h"
#include "restore/restore_job_log.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/test_mounts.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace made_object {

namespace fx = qk::test::restore_fixture;

// ---- the step at which her object is swapped in ----------------------------------------------

// AfterMake, BeforeRename: over the fresh name the restore made its object under; NameAfterMake:
// at the name itself, right after the making; AfterPlace: over the name, right after the restore
// gave it its object; AtOwner: over the name a file's data was made at, when the restore gives
// that file its owner. FailMake: the making leaves a file at the fresh name and fails, as a file
// system that cannot make the kind does; FailPlace: the rename that gives the name fails.
// MoveOwnFolder: she renames the restore's own folder the object was made in to `hers`, right
// after the object's making; RemoveOwnFolder: she removes it, empty, right after the object was
// renamed out of it; ExchangeOwnFolder: she exchanges it with `hers` then. FolderAfterMake: she
// exchanges (RENAME_EXCHANGE) the folder the restore just made at `leaf` (or at a fresh name beside
// it: its own folder) with `hers`, right after the making: the mkdirat, or the rename that gave
// the folder its name. FolderMade: the same exchange once the making is done and the folder held
// as the one made, before anything else is done to it or in it.
enum class SwapAt {
    None, AfterMake, BeforeRename, NameAfterMake, AfterPlace, FailMake, FailPlace, AtOwner, MoveOwnFolder, RemoveOwnFolder,
    ExchangeOwnFolder, FolderAfterMake, FolderMade
};

// A fresh name the restore makes its object under beside `leaf` (".<leaf>.<six letters>"), or
// `leaf` itself, whose place a process takes with the object at `hers`: the user g_her's unless
// `asRoot`; `name`, the name itself whole (for NameAfterMake); `ownOf`, where set, stands for
// `hers`: the restore's own folder beside that leaf in the same folder, as it is named then.
struct Watched {
    std::string leaf;
    std::string hers;
    std::string name = {};
    bool asRoot = false;
    std::string ownOf = {};
};

std::atomic<SwapAt> g_swapAt{SwapAt::None};
std::vector<Watched> g_watched;  // set before a restore, read during it
std::array<std::atomic<bool>, 8> g_swapped{};
std::atomic<int> g_swaps{0};
std::atomic<bool> g_swapFailed{false};
std::atomic<ino_t> g_exchanged{0};  // FolderAfterMake: the folder she exchanged in
std::atomic<bool> g_noReplaceRefused{false};  // renameat2 refuses RENAME_NOREPLACE (EINVAL)
std::atomic<int> g_noReplaceAsked{0};         // renameat2 calls with RENAME_NOREPLACE
uid_t g_her = 0;

bool fresh_name_for(const char* name, const std::string& leaf) {
    const std::string stem = "." + leaf + ".";
    return std::strncmp(name, stem.c_str(), stem.size()) == 0 && std::strlen(name) == stem.size() + 6;
}

std::string folder_of(int dir) {
    char folder[PATH_MAX] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    const ssize_t n = readlink(self.c_str(), folder, sizeof folder - 1);
    return std::string(folder, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whether the folder open on `dir` is the folder of the watched name `w.name`, or a folder in it
// (the restore's own beside the name); any folder when no name is watched.
bool in_folder_of(const Watched& w, int dir) {
    if (w.name.empty()) return true;
    const std::string folder = w.name.substr(0, w.name.rfind('/'));
    const std::string at = folder_of(dir);
    return at == folder || at.substr(0, at.rfind('/')) == folder;
}

// Whether the folder open on `dir` is one of the restore's own (named ".<leaf>.<six letters>"),
// in which she may rename nothing: what is made there is not hers to reach.
bool in_own_folder(int dir) {
    const std::string at = folder_of(dir);
    const std::string leaf = at.substr(at.rfind('/') + 1);
    const std::size_t dot = leaf.rfind('.');
    return leaf.size() > 8 && leaf[0] == '.' && dot != std::string::npos && dot > 0 && leaf.size() - dot == 7 &&
           fresh_name_for(leaf.c_str(), leaf.substr(1, dot - 1));
}

// The watched entry whose step `step` has come for `name` in the folder open on `dir` (each
// once), or -1.
int due(SwapAt step, int dir, const char* name) {
    if (g_swapAt.load() != step || name == nullptr) return -1;
    for (std::size_t i = 0; i < g_watched.size() && i < g_swapped.size(); ++i) {
        const bool match = step == SwapAt::AfterPlace || step == SwapAt::AtOwner || step == SwapAt::FolderMade
                               ? g_watched[i].leaf == name
                           : step == SwapAt::FolderAfterMake
                               ? g_watched[i].leaf == name || fresh_name_for(name, g_watched[i].leaf)
                               : fresh_name_for(name, g_watched[i].leaf);
        if (match && in_folder_of(g_watched[i], dir) && !g_swapped[i].exchange(true)) return static_cast<int>(i);
    }
    return -1;
}

// At the step `step`, when `name` in the folder open on `dir` is due: a process of hers (or of
// root's) renames the watched object over it, or over the name itself. It only makes system calls,
// and opens a pipe (without waiting) before it moves it: she holds it open.
void swap_at(SwapAt step, int dir, const char* name) {
    const int i = due(step, dir, name);
    if (i < 0) return;
    const Watched& w = g_watched[static_cast<std::size_t>(i)];
    // MoveOwnFolder: she renames the folder the object was made in (the restore's own) to `hers`.
    const bool moveFolder = step == SwapAt::MoveOwnFolder;
    const std::string to = moveFolder ? w.hers : step == SwapAt::NameAfterMake ? w.name : folder_of(dir) + "/" + name;
    const std::string folder = folder_of(dir);
    std::string hers = w.hers;
    if (!w.ownOf.empty())
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (fresh_name_for(entry.path().filename().c_str(), w.ownOf)) hers = entry.path().string();
    const char* from = moveFolder ? folder.c_str() : hers.c_str();
    const unsigned flags = step == SwapAt::FolderAfterMake || step == SwapAt::FolderMade ? RENAME_EXCHANGE : 0;
    if (struct stat st {}; flags != 0 && lstat(from, &st) == 0) g_exchanged = st.st_ino;
    const pid_t child = fork();
    if (child == 0) {
        bool ok = w.asRoot || (setgroups(0, nullptr) == 0 && setresgid(g_her, g_her, g_her) == 0 &&
                               setresuid(g_her, g_her, g_her) == 0);
        if (step == SwapAt::RemoveOwnFolder) _exit(ok && rmdir(folder.c_str()) == 0 ? 0 : 1);
        if (step == SwapAt::ExchangeOwnFolder)
            _exit(ok && syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, w.hers.c_str(), RENAME_EXCHANGE) == 0 ? 0 : 1);
        struct stat st {};
        if (ok && lstat(from, &st) == 0 && S_ISFIFO(st.st_mode)) ok = open(from, O_RDONLY | O_NONBLOCK) >= 0;
        ok = ok && syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to.c_str(), flags) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        ++g_swaps;
    else
        g_swapFailed = true;
}

// The folder whose times are to fail once after the restore's own folder named after `g_ownLeaf`
// was removed from it: the last steps of a restore.
std::string g_timesFolder;
std::string g_ownLeaf;
std::atomic<bool> g_ownGone{false};
std::atomic<bool> g_timesFailed{false};

void fail_times_after_own_folder(const std::string& folder, const std::string& leaf) {
    g_timesFolder = folder;
    g_ownLeaf = leaf;
    g_timesFailed = false;
    g_ownGone = false;
}

// The removal of the restore's own folder named after `leaf` fails once (EIO), as a disk may.
std::string g_failRemovalOf;
std::atomic<bool> g_removalFailed{false};

void fail_own_folder_removal(const std::string& leaf) {
    g_failRemovalOf = leaf;
    g_removalFailed = false;
}

bool removal_fails(const char* name) {
    if (g_failRemovalOf.empty() || name == nullptr || !fresh_name_for(name, g_failRemovalOf) ||
        g_removalFailed.exchange(true))
        return false;
    errno = EIO;
    return true;
}

void own_folder_removed(const char* name) {
    if (!g_ownLeaf.empty() && name != nullptr && fresh_name_for(name, g_ownLeaf)) g_ownGone = true;
}

bool times_fail(int dir, const char* path) {
    if (!g_ownGone.load() || g_timesFolder.empty()) return false;
    std::string folder;
    if (path == nullptr)
        folder = folder_of(dir);
    else if (dir == AT_FDCWD && std::strncmp(path, "/proc/self/fd/", 14) == 0)
        folder = folder_of(std::atoi(path + 14));
    else if (dir == AT_FDCWD)
        folder = path;
    if (folder != g_timesFolder || g_timesFailed.exchange(true)) return false;
    errno = EIO;
    return true;
}

// Whether the making of `name` in the folder open on `dir` is to fail leaving a file there.
bool fail_make(int dir, const char* name) {
    if (due(SwapAt::FailMake, dir, name) < 0) return false;
    const int fd = static_cast<int>(syscall(SYS_openat, dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd >= 0) close(fd);
    ++g_swaps;
    errno = EPERM;
    return true;
}

}  // namespace made_object

// The test program's own symlinkat, mkdirat, mknodat, renameat2 and renameat: the system's call, and the
// swap or failure a test armed at that step.
extern "C" int symlinkat(const char* text, int dir, const char* name) {
    if (made_object::fail_make(dir, name)) return -1;
    const int rc = static_cast<int>(syscall(SYS_symlinkat, text, dir, name));
    if (rc == 0) made_object::swap_at(made_object::SwapAt::AfterMake, dir, name);
    if (rc == 0) made_object::swap_at(made_object::SwapAt::NameAfterMake, dir, name);
    if (rc == 0) made_object::swap_at(made_object::SwapAt::MoveOwnFolder, dir, name);
    return rc;
}

extern "C" int mkdirat(int dir, const char* name, mode_t mode) {
    const int rc = static_cast<int>(syscall(SYS_mkdirat, dir, name, mode));
    if (rc == 0 && !made_object::in_own_folder(dir)) made_object::swap_at(made_object::SwapAt::FolderAfterMake, dir, name);
    return rc;
}

extern "C" int mknodat(int dir, const char* name, mode_t mode, dev_t device) {
    if (made_object::fail_make(dir, name)) return -1;
    const int rc = static_cast<int>(syscall(SYS_mknodat, dir, name, mode, device));
    if (rc == 0) made_object::swap_at(made_object::SwapAt::AfterMake, dir, name);
    if (rc == 0) made_object::swap_at(made_object::SwapAt::NameAfterMake, dir, name);
    return rc;
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) != 0) ++made_object::g_noReplaceAsked;
    if ((flags & RENAME_NOREPLACE) != 0 && made_object::g_noReplaceRefused.load()) {
        errno = EINVAL;  // as a FUSE file system that does not know the flag says
        return -1;
    }
    made_object::swap_at(made_object::SwapAt::BeforeRename, fromDir, from);
    if (made_object::due(made_object::SwapAt::FailPlace, fromDir, from) >= 0) {
        ++made_object::g_swaps;
        errno = EIO;
        return -1;
    }
    const int rc = static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
    if (rc == 0) made_object::swap_at(made_object::SwapAt::AfterPlace, toDir, to);
    if (struct stat st {}; rc == 0 && fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        made_object::swap_at(made_object::SwapAt::FolderAfterMake, toDir, to);
    if (rc == 0) made_object::swap_at(made_object::SwapAt::RemoveOwnFolder, fromDir, from);
    if (rc == 0) made_object::swap_at(made_object::SwapAt::ExchangeOwnFolder, fromDir, from);
    return rc;
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
    if (made_object::g_swapAt.load() == made_object::SwapAt::AtOwner) {
        const std::string path = made_object::folder_of(fd);
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            const std::string leaf = path.substr(slash + 1);
            const int folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            made_object::swap_at(made_object::SwapAt::AtOwner, folder, leaf.c_str());
            if (folder >= 0) close(folder);
        }
    }
    return static_cast<int>(syscall(SYS_fchown, fd, owner, group));
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    return renameat2(fromDir, from, toDir, to, 0);
}

// unlinkat as the C library makes it, failing for the name it removes where a test armed
// qk::test::failing_open.
extern "C" int unlinkat(int dir, const char* name, int flags) {
    if (qk::test::failing_open::fails(name)) return -1;
    if ((flags & AT_REMOVEDIR) != 0 && made_object::removal_fails(name)) return -1;
    const int rc = static_cast<int>(syscall(SYS_unlinkat, dir, name, flags));
    if (rc == 0 && (flags & AT_REMOVEDIR) != 0) made_object::own_folder_removed(name);
    return rc;
}

// futimens and utimensat as the C library makes them, failing (EIO) once for the folder armed
// by made_object::fail_times_after_own_folder, once the restore's own folder in it is removed.
extern "C" int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    if (made_object::times_fail(dir, path)) return -1;
    return static_cast<int>(syscall(SYS_utimensat, dir, path, times, flags));
}

extern "C" int futimens(int fd, const struct timespec times[2]) {
    if (made_object::times_fail(fd, nullptr)) return -1;
    return static_cast<int>(syscall(SYS_utimensat, fd, nullptr, times, 0));
}

namespace made_object {

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Whether any message of `id` among `texts` holds `piece`.
bool any_with(const std::vector<std::string>& texts, int id, const std::string& piece) {
    const std::string head = "<M ID=\"" + std::to_string(id) + "\"";
    for (const std::string& text : texts)
        if (text.starts_with(head) && text.find(piece) != std::string::npos) return true;
    return false;
}

// How many messages of `id` and severity `severity` among `texts` have the parameter `param` whole.
std::size_t count_with(const std::vector<std::string>& texts, int id, char severity, const std::string& param) {
    const std::string head = "<M ID=\"" + std::to_string(id) + "\"";
    const std::string level = std::string("S=\"") + severity + "\"";
    const std::string whole = ">" + param + "</P>";
    std::size_t n = 0;
    for (const std::string& text : texts)
        if (text.starts_with(head) && text.find(level) != std::string::npos && text.find(whole) != std::string::npos) ++n;
    return n;
}

// No error or failure among `texts`.
void expect_no_error(const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        EXPECT_TRUE(t.find("S=\"E\"") == std::string::npos && t.find("S=\"F\"") == std::string::npos) << t;
}

class RestoreMadeObjectSwapped : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    static constexpr uid_t kHer = 4264;  // an id no other test uses

    void TearDown() override {
        g_swapAt = SwapAt::None;
        g_watched.clear();
        g_noReplaceRefused = false;
        fail_times_after_own_folder("", "");
        fail_own_folder_removal("");
    }

    // The folders "etc" (root's, 0750) and "her" (hers) below `root`; she reaches hers.
    void makeFolders(const std::string& root) {
        g_her = kHer;
        std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
        for (const char* folder : {"etc", "her"}) std::filesystem::create_directories(root + "/" + folder);
        require(chmod((root + "/etc").c_str(), 0750) == 0 && chown((root + "/her").c_str(), kHer, kHer) == 0,
                "the folders of " + root);
    }

    // Her process will swap the objects `watched` in at `step`, each once, during the next restore.
    void armSwaps(SwapAt step, std::vector<Watched> watched) {
        g_watched = std::move(watched);
        for (auto& swapped : g_swapped) swapped = false;
        g_swaps = 0;
        g_swapFailed = false;
        g_swapAt = step;
    }

    // Restores `set` into the target keeping what exists, in `model`; where `refused`, as a file
    // system that refuses a rename that replaces nothing.
    void restoreKeeping(const fx::SaveSet& set, int model, bool refused) {
        g_noReplaceRefused = refused;
        rstreq r;
        fx::restore_request(r, set, model, target(), &selections);
        r.renameOverwrite = kRstModeSkip;
        rst_safeset(&r);
        fx::release_session(r);
        g_noReplaceRefused = false;
    }

    // Disarms; expects `wanted` swaps made, none failed.
    void expectSwaps(int wanted) {
        g_swapAt = SwapAt::None;
        EXPECT_FALSE(g_swapFailed) << "her process could not swap";
        EXPECT_EQ(g_swaps, wanted) << "a step to swap at never came";
    }

    fx::RestoreJobState job;
};

// Root restores a link group and a pipe group whose data name lies in her folder and whose other
// name lies in root's 0750 "etc". Her objects: a link of hers with the recorded text, and a pipe
// of root's open to all (0666), which she opens before she moves it (one the restore made a
// moment before, say): its owner cannot tell it from the restore's. In her folder the restore
// makes its object in a folder of its own, in which she may rename nothing: her rename over the
// fresh name, right after the making or right after the hold, is refused, and the groups come
// back whole, with nothing of the restore's left beside them. Right after the restore gave the
// name its object she may rename hers over it: root's names never get her object, and she keeps
// it as it was (its owner, mode, group, its one name); the names are said as not restored, and
// that another process replaced the object. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, HerObjectAtTheFreshNameIsNeverTakenForTheRestoresOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's process swaps her objects into the restore's folder";
    const uid_t her = kHer;
    const std::string text = "../nowhere/target";
    fx::ShippedTexts shipped;
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    require(symlink(text.c_str(), (source() + "/etc/l2").c_str()) == 0, "symlink");
    require(mkfifo((source() + "/etc/p2").c_str(), 0640) == 0 && chown((source() + "/etc/p2").c_str(), 0, 42) == 0,
            "mkfifo");
    fx::SaveSetOptions options;
    for (const char* kind : {"l", "p"}) {
        const std::string roots = std::string("etc/") + kind + "2", hers = std::string("her/") + kind + "1";
        require(linkat(AT_FDCWD, (source() + "/" + roots).c_str(), AT_FDCWD, (source() + "/" + hers).c_str(), 0) == 0,
                "link " + hers);
        options.otherNames[roots] = {hers};  // the data goes to the last name: in her folder
    }
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);

    const struct {
        const char* what;
        SwapAt step;
        bool taken;  // her rename goes through
    } rows[] = {
        {"no swap", SwapAt::None, false},
        {"after the make", SwapAt::AfterMake, false},
        {"after the hold", SwapAt::BeforeRename, false},
        {"after the name was given", SwapAt::AfterPlace, true},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            const std::string herLink = at("her/mine-l"), herPipe = at("her/mine-p");
            require(symlink(text.c_str(), herLink.c_str()) == 0 && lchown(herLink.c_str(), her, her) == 0, "her link");
            require(mkfifo(herPipe.c_str(), 0666) == 0 && chmod(herPipe.c_str(), 0666) == 0, "root's pipe");
            struct stat herObject[2] {};
            require(lstat(herLink.c_str(), &herObject[0]) == 0 && lstat(herPipe.c_str(), &herObject[1]) == 0, "her objects");
            qk::test::CapturedMessages messages;
            armSwaps(row.step, {{"l1", herLink}, {"p1", herPipe}});
            restoreTarget(set, model, false);
            g_swapAt = SwapAt::None;
            EXPECT_EQ(g_swaps, row.taken ? 2 : 0);
            EXPECT_EQ(g_swapFailed.load(), row.step != SwapAt::None && !row.taken) << "her rename was not refused";
            for (int i = 0; i < 2; ++i) {
                const std::string kind = i == 0 ? "l" : "p";
                const std::string roots = at("etc/" + kind + "2"), data = at("her/" + kind + "1");
                // Wherever her object went, it is as it was, with its one name.
                struct stat now {};
                bool found = false;
                for (const auto& entry : std::filesystem::directory_iterator(at("her")))
                    if (lstat(entry.path().c_str(), &now) == 0 && now.st_ino == herObject[i].st_ino) {
                        found = true;
                        EXPECT_EQ(now.st_uid, herObject[i].st_uid) << entry.path() << ": root gave her object another owner";
                        EXPECT_EQ(now.st_gid, herObject[i].st_gid) << entry.path();
                        EXPECT_EQ(now.st_nlink, 1u) << entry.path() << ": her object was linked at another name";
                        EXPECT_EQ(now.st_mode, herObject[i].st_mode) << entry.path();
                    }
                EXPECT_TRUE(found) << "her " << kind << " is gone";
                struct stat atRoots {}, atData {};
                const bool rootsThere = lstat(roots.c_str(), &atRoots) == 0;
                const bool dataThere = lstat(data.c_str(), &atData) == 0;
                if (!row.taken) {
                    ASSERT_TRUE(rootsThere && dataThere) << kind;
                    EXPECT_EQ(atRoots.st_ino, atData.st_ino) << roots << " and " << data << " are not one object";
                    EXPECT_NE(atRoots.st_ino, herObject[i].st_ino) << roots;
                    EXPECT_EQ(atRoots.st_uid, 0u) << roots;
                    EXPECT_EQ(atRoots.st_nlink, 2u) << roots;
                    continue;
                }
                EXPECT_FALSE(rootsThere) << roots << " was restored from an object that is not the restore's";
                EXPECT_EQ(count_with(messages.texts, 4486, 'E', data), 1u) << data << ": the replacement is not said";
                for (const std::string& xml : messages.texts)
                    if (xml.starts_with("<M ID=\"4486\"") && xml.find(">" + data + "</P>") != std::string::npos) {
                        EXPECT_EQ(shipped.read(xml).text,
                                  data + " is not restored: another process replaced the object the restore made for it.");
                    }
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', data), 1u) << data;
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', roots), 1u) << roots;
            }
            if (!row.taken) expect_no_error(messages.texts);
            for (const char* folder : {"her", "etc"})
                for (const auto& entry : std::filesystem::directory_iterator(at(folder)))
                    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " was left behind";
        }
    }
}

// Root restores, over a copy of itself, two file groups each with one name in her folder: one
// whose data goes to her folder ("her/f1", its other name "etc/f2" in root's 0750 "etc"), one
// whose data goes to root's "etc/q2" and whose other name "her/q1" is linked there. Right before
// the fresh name the data or the link went to takes the standing name, she renames a file of hers
// over that fresh name. Her file stays hers alone wherever it went; root's names never hold it:
// "etc/f2" keeps the copy's file, "etc/q2" gets the restored one; what did not take its name is
// said (4486 and 4451 for the data, 4468 for the link). Without a swap each group is one file
// with the recorded bytes. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, HerFileAtAFreshNameTakesNoNameOfRootsAsTheRestoresOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's process swaps her files into the restore's folder";
    const uid_t her = kHer;
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    std::ofstream(source() + "/etc/f2") << "f's recorded bytes\n";
    std::ofstream(source() + "/etc/q2") << "q's recorded bytes\n";
    require(link((source() + "/etc/f2").c_str(), (source() + "/her/f1").c_str()) == 0 &&
                link((source() + "/etc/q2").c_str(), (source() + "/her/q1").c_str()) == 0,
            "links");
    fx::SaveSetOptions options;
    options.otherNames["etc/f2"] = {"her/f1"};  // the data goes to the last name
    options.otherNames["her/q1"] = {"etc/q2"};
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);
    for (bool swap : {false, true}) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << (swap ? "swapped" : "no swap") << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            restoreTarget(set, model, false);
            struct stat copyOfF {};
            ASSERT_EQ(lstat(at("etc/f2").c_str(), &copyOfF), 0);
            const std::string herF = at("her/mine-f"), herQ = at("her/mine-q");
            for (const std::string& path : {herF, herQ}) {
                std::ofstream(path) << "her bytes\n";
                require(chown(path.c_str(), her, her) == 0, "her file");
            }
            struct stat hers[2] {};
            require(lstat(herF.c_str(), &hers[0]) == 0 && lstat(herQ.c_str(), &hers[1]) == 0, "her files");
            qk::test::CapturedMessages messages;
            armSwaps(swap ? SwapAt::BeforeRename : SwapAt::None, {{"f1", herF}, {"q1", herQ}});
            restoreTarget(set, model, true);
            expectSwaps(swap ? 2 : 0);
            struct stat f2 {}, f1 {}, q2 {}, q1 {};
            ASSERT_TRUE(lstat(at("etc/f2").c_str(), &f2) == 0 && lstat(at("her/f1").c_str(), &f1) == 0 &&
                        lstat(at("etc/q2").c_str(), &q2) == 0 && lstat(at("her/q1").c_str(), &q1) == 0);
            EXPECT_EQ(fx::read_file(at("etc/q2")), "q's recorded bytes\n");
            EXPECT_NE(q2.st_ino, hers[1].st_ino);
            if (!swap) {
                EXPECT_EQ(f1.st_ino, f2.st_ino);
                EXPECT_EQ(q1.st_ino, q2.st_ino);
                EXPECT_EQ(fx::read_file(at("etc/f2")), "f's recorded bytes\n");
                expect_no_error(messages.texts);
                continue;
            }
            EXPECT_EQ(f2.st_ino, copyOfF.st_ino) << "etc/f2 is not the copy's file";
            for (int i = 0; i < 2; ++i) {
                struct stat now {};
                const std::string name = at(i == 0 ? "her/f1" : "her/q1");
                ASSERT_EQ(lstat(name.c_str(), &now), 0);
                EXPECT_EQ(now.st_ino, hers[i].st_ino) << name << " is not her file";
                EXPECT_EQ(now.st_uid, her) << name;
                EXPECT_EQ(now.st_nlink, 1u) << name << ": her file was linked at another name";
                EXPECT_EQ(fx::read_file(name), "her bytes\n");
            }
            EXPECT_EQ(count_with(messages.texts, 4486, 'E', at("her/f1")), 1u);
            EXPECT_EQ(count_with(messages.texts, 4451, 'E', at("her/f1")), 1u);
            EXPECT_EQ(count_with(messages.texts, 4451, 'E', at("etc/f2")), 1u);
            EXPECT_EQ(count_with(messages.texts, 4468, 'E', at("etc/q2") + " to " + at("her/q1")), 1u);
        }
    }
}

// Root restores a file group whose data name lies in her folder ("her/g1", made at its name) and
// whose other name lies in root's "etc". Once the data is in, she renames a file of hers over
// the data name: root's other name never gets her file; the data name is said as replaced
// (4486), not only through the link that could not be made. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, HerFileAtTheDataNameAfterTheMakingIsSaidOfThatName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's process swaps her file in";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    std::ofstream(source() + "/etc/g2") << "g's recorded bytes\n";
    require(link((source() + "/etc/g2").c_str(), (source() + "/her/g1").c_str()) == 0, "link");
    fx::SaveSetOptions options;
    options.otherNames["etc/g2"] = {"her/g1"};  // the data goes to the last name: in her folder
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        std::filesystem::remove_all(target());
        makeFolders(target());
        const std::string herFile = at("her/mine");
        std::ofstream(herFile) << "her bytes\n";
        require(chown(herFile.c_str(), kHer, kHer) == 0, "her file");
        struct stat hers {};
        require(lstat(herFile.c_str(), &hers) == 0, "her file");
        qk::test::CapturedMessages messages;
        armSwaps(SwapAt::AtOwner, {{"g1", herFile, at("her/g1")}});
        restoreTarget(set, model, false);
        expectSwaps(1);
        struct stat now {};
        ASSERT_EQ(lstat(at("her/g1").c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, hers.st_ino);
        EXPECT_EQ(now.st_uid, kHer);
        EXPECT_EQ(now.st_nlink, 1u) << "her file was linked at another name";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at("etc/g2"))));
        EXPECT_EQ(count_with(messages.texts, 4486, 'E', at("her/g1")), 1u) << "the data name's replacement is not said";
        EXPECT_EQ(count_with(messages.texts, 4468, 'E', at("her/g1") + " to " + at("etc/g2")), 1u);
    }
}

// Names of the restore's own left in `folder` (hidden, fresh ones), by name.
std::vector<std::string> left_behind(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().string());
    return left;
}

// Keeping what exists ("Skip"), root restores a link and a pipe whose names are missing, in her
// folder and in root's "etc". Right after the restore made the object, a file comes to the name
// (hers in her folder, one of root's in root's): it stays, with its bytes, and is said as kept
// (4732), as a name that held something when it was looked at is; nothing of the restore's is
// left beside it. The same where the file system refuses a rename that replaces nothing, and a
// link gives the name. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, KeepingWhatExistsKeepsAFileThatCameToAMissingLinksOrPipesName) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's process puts her file at the restore's name";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    for (const char* folder : {"her", "etc"}) {
        require(symlink("../nowhere", (source() + "/" + folder + "/l").c_str()) == 0, "symlink");
        require(mkfifo((source() + "/" + folder + "/p").c_str(), 0644) == 0, "mkfifo");
        std::ofstream(source() + "/" + folder + "/f") << "recorded\n";
    }
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    for (const bool refused : {false, true}) {
        for (const char* folder : {"her", "etc"}) {
            for (const char* kind : {"l", "p"}) {
                for (int model : {0, 4, 5}) {
                    SCOPED_TRACE(testing::Message() << folder << "/" << kind << ", model " << model
                                                    << (refused ? ", the rename refused" : ""));
                    std::filesystem::remove_all(target());
                    makeFolders(target());
                    restoreTarget(set, model, false);
                    const std::string name = at(std::string(folder) + "/" + kind);
                    std::filesystem::remove(name);
                    const bool hers = std::string(folder) == "her";
                    const std::string came = at(std::string(folder) + "/came");
                    std::ofstream(came) << "what came\n";
                    if (hers) require(chown(came.c_str(), kHer, kHer) == 0, "her file");
                    struct stat cameSt {};
                    require(lstat(came.c_str(), &cameSt) == 0, "the file that comes");
                    qk::test::CapturedMessages messages;
                    armSwaps(SwapAt::NameAfterMake, {{kind, came, name, !hers}});
                    restoreKeeping(set, model, refused);
                    expectSwaps(1);
                    struct stat now {};
                    ASSERT_EQ(lstat(name.c_str(), &now), 0);
                    EXPECT_EQ(now.st_ino, cameSt.st_ino) << name << " does not hold what came";
                    EXPECT_EQ(fx::read_file(name), "what came\n");
                    EXPECT_EQ(count_with(messages.texts, 4732, 'I', name), 1u) << name << " is not said as kept";
                    EXPECT_EQ(count_with(messages.texts, 4732, 'I', at(std::string(folder) + "/f")), 1u);
                    expect_no_error(messages.texts);
                    EXPECT_TRUE(left_behind(at(folder)).empty()) << left_behind(at(folder)).front();
                }
            }
        }
    }
}

// A link or pipe whose making fails leaving a file at the fresh name (as a file system that
// cannot make the kind does), or whose rename to its name fails, is said as not made and not
// restored, and nothing of the restore's own is left: neither that file, nor the object made,
// nor the folder of its own the restore made it in (in her folder). Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, NothingOfTheRestoresOwnIsLeftWhenALinkOrPipeIsNotPlaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of another user's";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    for (const char* folder : {"her", "etc"}) {
        require(symlink("../nowhere", (source() + "/" + folder + "/l").c_str()) == 0, "symlink");
        require(mkfifo((source() + "/" + folder + "/p").c_str(), 0644) == 0, "mkfifo");
    }
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    const struct {
        const char* what;
        SwapAt step;
        const char* kind;
        int id;            // the message that says it was not made
        const char* text;  // the system's reason
    } rows[] = {
        {"a pipe not made", SwapAt::FailMake, "p", 5064, "Operation not permitted"},
        {"a link not made", SwapAt::FailMake, "l", 4959, "Operation not permitted"},
        {"a pipe not placed", SwapAt::FailPlace, "p", 5064, "Input/output error"},
        {"a link not placed", SwapAt::FailPlace, "l", 4959, "Input/output error"},
    };
    for (const auto& row : rows) {
        for (const char* folder : {"her", "etc"}) {
            for (int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << row.what << " in " << folder << ", model " << model);
                std::filesystem::remove_all(target());
                makeFolders(target());
                const std::string name = at(std::string(folder) + "/" + row.kind);
                qk::test::CapturedMessages messages;
                armSwaps(row.step, {{row.kind, "", name}});
                restoreTarget(set, model, false);
                expectSwaps(1);
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name))) << name;
                EXPECT_EQ(count_with(messages.texts, row.id, 'E', name), 1u) << name;
                EXPECT_TRUE(any_with(messages.texts, 4451, ">" + name + "</P>")) << name;
                EXPECT_TRUE(any_with(messages.texts, 4101, row.text)) << "the reason is not said";
                for (const char* f : {"her", "etc"})
                    EXPECT_TRUE(left_behind(at(f)).empty()) << left_behind(at(f)).front();
            }
        }
    }
}

// A call of the making of a link or pipe fails, once, as a disk or a FUSE file system fails
// it (EIO), or another user moves the restore's own folder: what the restore made goes, or is
// named (4161) where it cannot; a link or pipe not restored is said with the system's reason,
// never as another process's replacement (4486). Rows: the own folder made in her folder not
// opened; where the file system refuses a rename that replaces nothing (keeping what exists,
// the name missing), the link that gives the name not made, the fresh name not removed after
// the link gave the name, and the name not held again after it; her rename of the restore's own
// folder while it is in use. Models 0, 4.
TEST_F(RestoreMadeObjectSwapped, AFailedCallOfTheMakingLeavesNothingUnnamedAndSaysTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of another user's";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    // Named apart, so that each row's failing name is its entry's alone.
    for (const char* folder : {"her", "etc"}) {
        const std::string start = std::string(source() + "/" + folder + "/") + folder[0];
        require(symlink("../nowhere", (start + "l").c_str()) == 0, "symlink");
        require(mkfifo((start + "p").c_str(), 0644) == 0, "mkfifo");
    }
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    const struct {
        const char* what;
        const char* entry;    // the link or pipe, below the target
        const char* failing;  // the call's name to fail (failing_open), with the how-manieth
        int nth;
        bool keep;            // keeping what exists, the name missing, RENAME_NOREPLACE refused
        SwapAt step;
        bool restored;
        int id;               // what says it was not made (0: only that it was not restored)
        std::size_t named;    // names of the restore's own left, each named (4161)
    } rows[] = {
        {"her folder's own folder not opened (link)", "her/hl", ".hl.*", 1, false, SwapAt::None, false, 4959, 0},
        {"the pipe made in her folder's own (kept from her link) not held", "her/hp", ".hp.*", 1, false, SwapAt::None,
         false, 0, 0},
        {"the link that gives the name not made", "etc/ep", "ep", 1, true, SwapAt::None, false, 5064, 0},
        {"the fresh name not removed after its link", "etc/el", ".el.*", 2, true, SwapAt::None, true, 0, 1},
        {"the name not held again after its link", "etc/ep", "ep", 2, true, SwapAt::None, false, 5064, 0},
        {"her rename of the restore's own folder", "her/hl", "", 0, false, SwapAt::MoveOwnFolder, true, 0, 0},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            const std::string name = at(row.entry);
            const std::string leaf = name.substr(name.rfind('/') + 1);
            if (row.keep) {
                restoreTarget(set, model, false);
                std::filesystem::remove(name);
            }
            qk::test::CapturedMessages messages;
            armSwaps(row.step, {{leaf, at("her/moved")}});
            if (row.nth > 0) qk::test::failing_open::arm(row.failing, row.nth, EIO);
            g_noReplaceRefused = row.keep;
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            if (row.keep) r.renameOverwrite = kRstModeSkip;
            rst_safeset(&r);
            fx::release_session(r);
            g_noReplaceRefused = false;
            const bool failed = qk::test::failing_open::disarm();
            if (row.nth > 0) {
                EXPECT_TRUE(failed) << "the call to fail never came";
            }
            expectSwaps(row.step == SwapAt::None ? 0 : 1);
            struct stat st {};
            const bool there = lstat(name.c_str(), &st) == 0;
            EXPECT_EQ(there, row.restored) << name;
            if (row.id != 0) {
                EXPECT_EQ(count_with(messages.texts, row.id, 'E', name), 1u) << name << ": not said as not made";
            }
            if (!row.restored) {
                EXPECT_TRUE(any_with(messages.texts, 4451, ">" + name + "</P>")) << name;
                EXPECT_TRUE(any_with(messages.texts, 4101, "Input/output error")) << "the reason is not said";
            }
            EXPECT_FALSE(any_with(messages.texts, 4486, "")) << "a failure said as another's replacement";
            // The restore's own folder she moved stays where she put it (a name the restore did
            // not give it), named there.
            const bool moved = std::filesystem::exists(std::filesystem::symlink_status(at("her/moved")));
            EXPECT_EQ(moved, row.step == SwapAt::MoveOwnFolder);
            EXPECT_EQ(count_with(messages.texts, 4487, 'E', at("her/moved")), moved ? 1u : 0u)
                << "the restore's own folder left where she moved it is not named";
            if (moved) std::filesystem::remove(at("her/moved"));
            std::vector<std::string> left;
            for (const char* folder : {"her", "etc"})
                for (const std::string& path : left_behind(at(folder))) left.push_back(path);
            EXPECT_EQ(left.size(), row.named) << (left.empty() ? std::string() : left.front());
            for (const std::string& path : left)
                EXPECT_EQ(count_with(messages.texts, 4161, 'E', path), 1u) << path << " is left unnamed";
        }
    }
}

// Root restores two users' folders into place: "H" (hers, 0755) holding a link "a1" and then a
// folder "x" of hers with a file, missing at the destination; "hB" (a third user's, 0755) with
// links and pipes (0600). The restore makes its own folder for links and pipes beside "a1" in
// her folder. Rows: right after "a1" is made in it, she renames it to "H/x", the name of the
// folder the restore reaches next: the folder there is never taken for "x" (not given her owner
// or x's mode, said as moved or replaced, 4390), x's file is restored or named, the third
// user's links and pipes are the restore's own (his owner, one name), and the restore's own
// folder is not removed at x's name, but named there (4487); right after the restore made "x",
// she exchanges it with the restore's own folder: the same, and the folder made for x (made in
// the restore's own folder and held from then), which now stands at the own folder's name, holds
// nothing; right after "a1" is renamed out of it, she removes it (empty, in her folder): the
// entries of her folder after it are refused with why (4488), x among them, and his are all
// restored; right after the third user's first link is renamed out of it, she
// exchanges it with her restored "x": her x stays, whole, where she put it, and the restore's
// own folder, now at x's name, is left there and named. Nothing else of the restore's own is
// left. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, HerMoveOrRemovalOfTheOwnFolderGivesHerNothingAndLosesNoEntry) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: two other users' folders";
    constexpr uid_t kThird = 4266;  // an id no other test uses
    constexpr int kEach = 5;
    g_her = kHer;
    std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
    std::filesystem::create_directories(setFolder());
    const std::string h = source() + "/H", b = source() + "/hB";
    for (const std::string& folder : {h, h + "/x", b}) std::filesystem::create_directories(folder);
    require(symlink("../nowhere", (h + "/a1").c_str()) == 0, "a1");
    std::ofstream(h + "/x/f") << "hers\n";
    for (int i = 0; i < kEach; ++i) {
        require(symlink("../nowhere", (b + "/l" + std::to_string(i)).c_str()) == 0, "a link");
        require(mkfifo((b + "/p" + std::to_string(i)).c_str(), 0600) == 0, "a pipe");
    }
    for (const auto& [top, owner] : {std::pair{h, kHer}, {b, kThird}}) {
        require(lchown(top.c_str(), owner, owner) == 0, top);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
            require(lchown(entry.path().c_str(), owner, owner) == 0, entry.path().string());
    }
    require(chmod((h + "/x").c_str(), 0750) == 0, "x");
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    enum class Her { Moves, Removes, Exchanges };
    const struct {
        const char* what;
        SwapAt step;
        Her does;
        Watched watched;  // the object after whose making she does it, and where to
    } rows[] = {
        {"moved to a later folder's name", SwapAt::MoveOwnFolder, Her::Moves, {"a1", "H/x"}},
        {"exchanged with x right after its making", SwapAt::FolderAfterMake, Her::Moves, {"x", "", {}, false, "a1"}},
        {"removed once empty", SwapAt::RemoveOwnFolder, Her::Removes, {"a1", "H/x"}},
        {"exchanged with her restored x", SwapAt::ExchangeOwnFolder, Her::Exchanges, {"l0", "H/x"}},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            for (const auto& [folder, owner] : {std::pair{std::string("H"), kHer}, {std::string("hB"), kThird}}) {
                std::filesystem::create_directories(at(folder));
                require(chown(at(folder).c_str(), owner, owner) == 0 && chmod(at(folder).c_str(), 0755) == 0, folder);
            }
            qk::test::CapturedMessages messages;
            Watched watched = row.watched;
            if (!watched.hers.empty()) watched.hers = at(watched.hers);
            armSwaps(row.step, {watched});
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            expectSwaps(1);
            struct stat st {};
            ASSERT_EQ(lstat(at("H/a1").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode) && st.st_uid == kHer && st.st_nlink == 1);
            for (int i = 0; i < kEach; ++i) {
                for (const auto& [kind, type] : {std::pair{"hB/l", S_IFLNK}, {"hB/p", S_IFIFO}}) {
                    const std::string name = at(kind + std::to_string(i));
                    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
                    EXPECT_EQ(st.st_mode & S_IFMT, static_cast<mode_t>(type)) << name;
                    EXPECT_EQ(st.st_uid, kThird) << name << " is not the third user's";
                    EXPECT_EQ(st.st_nlink, 1u) << name << " has another name";
                }
            }
            const bool xThere = lstat(at("H/x").c_str(), &st) == 0;
            if (row.does != Her::Removes) {
                // The restore's own folder, at x's name now, is left there and named.
                EXPECT_TRUE(xThere) << "the restore's own folder was removed at x's name";
                // After an exchange right after x's making, x's recorded ACL still reaches what
                // stands at x's name by that name: root's, empty, its mode the ACL's.
                EXPECT_TRUE(!xThere || (S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                                        ((st.st_mode & 07777) == 0700 || row.step == SwapAt::FolderAfterMake)));
                EXPECT_EQ(count_with(messages.texts, 4487, 'E', at("H/x")), 1u) << "what the restore left is not named";
            }
            if (row.does == Her::Exchanges) {
                // Her restored x, where she put it: the own folder's name.
                const std::vector<std::string> left = left_behind(at("H"));
                ASSERT_EQ(left.size(), 1u);
                ASSERT_EQ(lstat(left.front().c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == kHer && (st.st_mode & 07777) == 0750) << left.front();
                EXPECT_EQ(fx::read_file(left.front() + "/f"), "hers\n") << "her restored x was removed";
                EXPECT_FALSE(any_with(messages.texts, 4390, "")) << "a folder was said as moved";
                EXPECT_EQ(exitCode, 2);
                EXPECT_TRUE(left_behind(at("hB")).empty()) << left_behind(at("hB")).front();
                continue;
            }
            if (row.does == Her::Moves) {
                EXPECT_FALSE(xThere && st.st_uid == kHer) << "the restore's own folder was given her owner";
                // Said of x, and of x's file, which is not restored in it.
                std::string said;
                for (const std::string& text : messages.texts) said += "\n  " + text;
                // Moved to x's name before x was made, the folder there is refused; exchanged
                // with x after x was made, x is the folder made, and what stands at its name is
                // refused to x's file.
                if (row.step == SwapAt::MoveOwnFolder) {
                    EXPECT_TRUE(any_with(messages.texts, 4390, "\">" + at("H/x") + "</P><P"))
                        << "the swap is not said" << said;
                }
                EXPECT_FALSE(lstat(at("H/x/f").c_str(), &st) == 0) << "x's file is in the restore's own folder";
                EXPECT_TRUE(any_with(messages.texts, 4390, "\">" + at("H/x/f") + "</P><P")) << "x's file is not named" << said;
                EXPECT_EQ(exitCode, 2);
            } else {
                // Her folder x, made after she removed the restore's own folder in H, is made in
                // none there again: refused, with why, and so is its file; hB keeps its own.
                EXPECT_FALSE(xThere) << "x is restored though the restore's own folder in H is gone";
                std::string said;
                for (const std::string& text : messages.texts) said += "\n  " + text;
                EXPECT_GE(count_with(messages.texts, 4488, 'E', at("H/x")), 1u) << "x is not named with why" << said;
                EXPECT_NE(said.find(">" + at("H/x/f") + "</P>"), std::string::npos) << "x's file is not named" << said;
                EXPECT_EQ(exitCode, 2);
            }
            for (const char* folder : {"H", "hB"}) {
                for (const std::string& left : left_behind(at(folder))) {
                    // The folder made for x, exchanged away from x's name: the restore's, held
                    // from its making, given x's recorded owner and mode through it, and empty.
                    const bool madeForX = row.step == SwapAt::FolderAfterMake && lstat(left.c_str(), &st) == 0 &&
                                          S_ISDIR(st.st_mode) &&
                                          ((st.st_uid == 0 && (st.st_mode & 07777) == 0700) ||
                                           (st.st_uid == kHer && (st.st_mode & 07777) == 0750)) &&
                                          std::filesystem::is_empty(left);
                    EXPECT_TRUE(madeForX) << left << " is left behind";
                }
            }
        }
    }
}

// Her folder "H" (hers, 0755) holds "S", a folder of root's (0700) with root's file "s.txt"
// (0644). Right after the restore makes a folder in "H", she exchanges (RENAME_EXCHANGE) it with
// "S": right after the mkdirat, or once the making is done and the folder held as the one made
// (before anything else is done to it or in it). Rows: the folder is a destination's missing
// parent, the destination itself, a folder gone above the one backed up (at the original
// location), a folder the save set records (hers, 0751, restored at its original location after
// she removed it), the same with an ACL giving her every right and a default ACL, the restore's
// own folder for links made beside her link (right after the mkdirat only). "S" is never taken
// for the folder made: it stays root's and 0700, with no ACL and its times (she cannot read
// root's file), nothing is restored into it, and the folder's name is said (4390); the rows
// without a swap restore whole. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, RootsFolderExchangedForAFolderJustMadeIsNeverTakenForIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of root's in another user's folder";
    g_her = kHer;
    std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
    const struct {
        const char* what;
        bool original;      // at the original location, else into `destination`
        const char* tree;   // the source's entries below "H": folders end in "/"
        const char* gone;   // removed from "H" once saved ("" none)
        const char* below;  // the selection: below this folder of the source
        const char* destination;
        const char* made;   // the folder she exchanges with S, below "H"
        bool swap;
        bool acl = false;   // the folder made is recorded with her ACL and a default ACL
    } rows[] = {
        {"a destination's parent", false, "f.txt", "", "", "H/new/deep", "new", true},
        {"the destination", false, "f.txt", "", "", "H/new", "new", true},
        {"a folder above the one backed up", true, "work/proj/f.txt", "work", "H/work/proj", "", "work", true},
        {"a save-set folder", true, "proj/f.txt", "proj", "H", "", "proj", true},
        {"a save-set folder with an ACL", true, "proj/f.txt", "proj", "H", "", "proj", true, true},
        {"the restore's own folder", false, "l1", "", "", "", ".l1", true},
        {"a destination's parent, no swap", false, "f.txt", "", "", "H/new/deep", "new", false},
        {"a save-set folder, no swap", true, "proj/f.txt", "proj", "H", "", "proj", false},
    };
    // The exchange once the making is done, through the restore's seam for it.
    dsk_after_folder_made = [](int dir, const char* name) { swap_at(SwapAt::FolderMade, dir, name); };
    struct Unhook {
        ~Unhook() { dsk_after_folder_made = nullptr; }
    } unhook;
    for (const SwapAt step : {SwapAt::FolderAfterMake, SwapAt::FolderMade})
    for (const auto& row : rows) {
        if (step == SwapAt::FolderMade && row.made[0] == '.') continue;
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model
                                            << (step == SwapAt::FolderMade ? ", once made" : ", after the mkdirat"));
            // The source: "H" with the row's entries, hers ("proj" 0751); saved, then what she
            // removed is gone.
            std::filesystem::remove_all(source());
            std::filesystem::remove_all(setFolder());
            std::filesystem::remove_all(target());
            std::filesystem::create_directories(setFolder());
            const std::string h = source() + "/H";
            const std::string entry = h + "/" + row.tree;
            std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
            if (std::string(row.tree) == "l1")
                require(symlink("../nowhere", entry.c_str()) == 0, "l1");
            else
                std::ofstream(entry) << "hers\n";
            for (const auto& e : std::filesystem::recursive_directory_iterator(h))
                require(lchown(e.path().c_str(), kHer, kHer) == 0, e.path().string());
            require(chown(h.c_str(), kHer, kHer) == 0 && chmod(h.c_str(), 0755) == 0, "H");
            if (std::filesystem::exists(h + "/proj")) require(chmod((h + "/proj").c_str(), 0751) == 0, "proj");
            if (row.acl) {
                const std::string her = std::to_string(kHer);
                for (const auto& [type, text] :
                     {std::pair{ACL_TYPE_ACCESS, "u::rwx,u:" + her + ":rwx,g::r-x,m::rwx,o::r-x"},
                      std::pair{ACL_TYPE_DEFAULT, "u::rwx,u:" + her + ":rwx,g::r-x,m::rwx,o::r-x"}}) {
                    acl_t acl = acl_from_text(text.c_str());
                    const int rc = acl != nullptr ? acl_set_file((h + "/" + row.made).c_str(), type, acl) : -1;
                    if (acl != nullptr) acl_free(acl);
                    require(rc == 0, "the ACL of " + std::string(row.made));
                }
            }
            selections = VSelectionList();
            fx::select_below(selections, row.below[0] != '\0' ? source() + "/" + row.below : source());
            const fx::SaveSet set = saveSet();
            if (row.gone[0] != '\0') std::filesystem::remove_all(h + "/" + row.gone);
            // Where the restore writes: her "H" with root's "S" in it.
            const std::string into = row.original ? h : at("H");
            if (!row.original) {
                std::filesystem::create_directories(into);
                require(chown(into.c_str(), kHer, kHer) == 0 && chmod(into.c_str(), 0755) == 0, "H");
            }
            const std::string roots = into + "/S";
            std::filesystem::create_directories(roots);
            std::ofstream(roots + "/s.txt") << "root's\n";
            require(chmod(roots.c_str(), 0700) == 0 && chmod((roots + "/s.txt").c_str(), 0644) == 0, "S");
            // Older than the restore, as a folder of root's she could exchange in is.
            const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            require(utimensat(AT_FDCWD, roots.c_str(), old, 0) == 0, "S");
            struct stat before {};
            require(lstat(roots.c_str(), &before) == 0, "S");

            qk::test::CapturedMessages messages;
            const std::string made = row.made[0] == '.' ? std::string() : into + "/" + row.made;
            Watched watched{row.made[0] == '.' ? std::string(row.made + 1) : std::string(row.made), roots};
            if (row.swap) armSwaps(step, {watched});
            rstreq r;
            const std::string destination = row.destination[0] != '\0' ? target() + "/" + row.destination : target();
            fx::restore_request(r, set, model, destination, &selections);
            if (row.original) fx::at_original_location(r);
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            if (!row.swap) {
                expect_no_error(messages.texts);
                EXPECT_EQ(exitCode, 1);
                const std::string file = row.original ? h + "/" + row.tree : destination + "/H/" + row.tree;
                EXPECT_EQ(fx::read_file(file), "hers\n") << file;
                continue;
            }
            expectSwaps(1);
            // Root's folder, wherever her exchange put it: root's, 0700, without an ACL, with its
            // times and root's file alone.
            std::string found;
            for (const auto& e : std::filesystem::directory_iterator(into))
                if (struct stat st {}; lstat(e.path().c_str(), &st) == 0 && st.st_ino == before.st_ino) found = e.path();
            ASSERT_FALSE(found.empty()) << "root's folder is gone";
            struct stat now {};
            ASSERT_EQ(lstat(found.c_str(), &now), 0);
            EXPECT_EQ(now.st_uid, 0u) << found << " was given another owner";
            EXPECT_EQ(now.st_mode & 07777, 0700u) << found << " was opened to others";
            EXPECT_EQ(now.st_mtim.tv_sec, before.st_mtim.tv_sec) << found << " was given times";
            EXPECT_EQ(now.st_atim.tv_sec, before.st_atim.tv_sec) << found << " was given times";
            for (const char* attribute : {"system.posix_acl_access", "system.posix_acl_default"})
                EXPECT_LT(lgetxattr(found.c_str(), attribute, nullptr, 0), 0) << found << " was given " << attribute;
            std::vector<std::string> inside;
            for (const auto& e : std::filesystem::directory_iterator(found)) inside.push_back(e.path().filename());
            EXPECT_EQ(inside, std::vector<std::string>{"s.txt"}) << found << " had something restored into it";
            EXPECT_EQ(fx::read_file(found + "/s.txt"), "root's\n");
            std::string said;
            for (const std::string& text : messages.texts) said += "\n  " + text;
            if (!made.empty())
                EXPECT_TRUE(any_with(messages.texts, 4390, ">" + made + "</P>")) << made << " is not said" << said;
            else
                EXPECT_TRUE(any_with(messages.texts, 4486, ">" + into + "/l1</P>")) << "l1 is not said" << said;
            EXPECT_EQ(exitCode, 2);
        }
    }
}

// Her program removes each folder of its own the restore makes in her folder as soon as a link is
// renamed out of it. Once one is gone the restore makes no other in that folder: her links after
// that are not made, each named with why (4488: the restore's own folder there was removed or
// moved by another process, and running the restore again restores it), and the restore ends
// with 2. Her removals cost the entries of the folder she removed it in alone: rows without and
// with a third user's folder after hers, on the same mount, whose links and pipes are all
// restored, his, each with one name and none named; and a row where the folder she removes it
// in is his project folder "G" (0775, its group hers), with his own "hB" (0755) after it: G's
// later links are refused, and every one of his in hB is restored. Nothing of the restore's own
// is left. Models 0 and 4.
TEST_F(RestoreMadeObjectSwapped, OwnFoldersRemovedOneAfterAnotherAreBounded) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of another user's";
    constexpr uid_t kThird = 4267;  // an id no other test uses
    constexpr int kLinks = 6, kFolders = 1, kThirds = 40;
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    std::vector<Watched> watched;
    for (int i = 0; i < kLinks; ++i) {
        const std::string leaf = "o" + std::to_string(i);
        require(symlink("../nowhere", (source() + "/her/" + leaf).c_str()) == 0, "symlink");
        watched.push_back({leaf, ""});
    }
    fx::select_below(selections, source());
    const fx::SaveSet hersAlone = saveSet();
    // His folder, after hers in the save set.
    const std::string third = source() + "/third";
    std::filesystem::create_directories(third);
    for (int i = 0; i < kThirds; ++i) {
        require(symlink("../nowhere", (third + "/l" + std::to_string(i)).c_str()) == 0, "a link");
        require(mkfifo((third + "/p" + std::to_string(i)).c_str(), 0600) == 0, "a pipe");
    }
    require(lchown(third.c_str(), kThird, kThird) == 0, third);
    for (const auto& entry : std::filesystem::directory_iterator(third))
        require(lchown(entry.path().c_str(), kThird, kThird) == 0, entry.path().string());
    const fx::SaveSet withThird = fx::fresh_save_set(source(), work.file("set-third"), {});
    // His project folder G, whose group is hers, and his own hB after it: a source of their own.
    const std::string shared = work.file("shared");
    const std::string g = shared + "/G";
    std::filesystem::create_directories(g);
    std::vector<Watched> inG;
    for (int i = 0; i < kLinks; ++i) {
        const std::string leaf = "g" + std::to_string(i);
        require(symlink("../nowhere", (g + "/" + leaf).c_str()) == 0, "symlink");
        inG.push_back({leaf, ""});
    }
    std::filesystem::create_directories(shared + "/hB");
    for (int i = 0; i < kThirds; ++i) {
        require(symlink("../nowhere", (shared + "/hB/l" + std::to_string(i)).c_str()) == 0, "a link");
        require(mkfifo((shared + "/hB/p" + std::to_string(i)).c_str(), 0600) == 0, "a pipe");
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shared))
        require(lchown(entry.path().c_str(), kThird, kThird) == 0, entry.path().string());
    require(chown(g.c_str(), kThird, kHer) == 0 && chmod(g.c_str(), 0775) == 0, "G");
    VSelectionList hisSelections;
    fx::select_below(hisSelections, shared);
    const fx::SaveSet his = fx::fresh_save_set(shared, work.file("set-his"), {});
    const struct {
        const char* what;
        const fx::SaveSet& set;
        int thirds;     // his links, and as many pipes
        bool inShared;  // she removes it in his project folder G, not in hers
    } rows[] = {
        {"her links alone", hersAlone, 0, false},
        {"a third user's links and pipes after hers", withThird, kThirds, false},
        {"removed in his project folder, his own folder after it", his, kThirds, true},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            const std::string hisFolder = row.inShared ? "hB" : "third";
            if (row.thirds > 0) {
                std::filesystem::create_directories(at(hisFolder));
                require(chown(at(hisFolder).c_str(), kThird, kThird) == 0 && chmod(at(hisFolder).c_str(), 0755) == 0,
                        "his folder");
            }
            if (row.inShared) {
                std::filesystem::create_directories(at("G"));
                require(chown(at("G").c_str(), kThird, kHer) == 0 && chmod(at("G").c_str(), 0775) == 0, "G");
            }
            const std::string removedIn = row.inShared ? "G/g" : "her/o";
            qk::test::CapturedMessages messages;
            armSwaps(SwapAt::RemoveOwnFolder, row.inShared ? inG : watched);
            rstreq r;
            fx::restore_request(r, row.set, model, target(), row.inShared ? &hisSelections : &selections);
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            expectSwaps(kFolders);
            EXPECT_EQ(exitCode, 2);
            for (int i = 0; i < kLinks; ++i) {
                const std::string name = at(removedIn + std::to_string(i));
                struct stat st {};
                EXPECT_EQ(lstat(name.c_str(), &st) == 0, i < kFolders) << name;
                if (i >= kFolders) {
                    EXPECT_EQ(count_with(messages.texts, 4488, 'E', name), 1u) << name << " is not named with why";
                }
            }
            EXPECT_FALSE(any_with(messages.texts, 4101, "Resource temporarily unavailable")) << "no reason in words";
            for (int i = 0; i < row.thirds; ++i) {
                for (const auto& [kind, type] : {std::pair{hisFolder + "/l", S_IFLNK}, {hisFolder + "/p", S_IFIFO}}) {
                    const std::string name = at(kind + std::to_string(i));
                    struct stat st {};
                    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name << " is not restored";
                    EXPECT_EQ(st.st_mode & S_IFMT, static_cast<mode_t>(type)) << name;
                    EXPECT_EQ(st.st_uid, kThird) << name << " is not the third user's";
                    EXPECT_EQ(st.st_nlink, 1u) << name << " has another name";
                    EXPECT_FALSE(any_with(messages.texts, 4451, ">" + name + "</P>")) << name << " is named";
                }
            }
            for (const std::string& folder : {std::string(row.inShared ? "G" : "her"), hisFolder}) {
                if (std::filesystem::exists(at(folder))) {
                    EXPECT_TRUE(left_behind(at(folder)).empty()) << left_behind(at(folder)).front();
                }
            }
        }
    }
}

// The restore's last steps belong to its result: where the removal of its own folder (made in
// her folder for a link and a pipe) fails, or the folder it lay in cannot be given back its
// times, each as a disk fails it (EIO), the failure is said with the system's reason and the
// restore ends with 2, not 1. Models 0 and 4.
TEST_F(RestoreMadeObjectSwapped, AFailureOfTheRestoresLastStepsIsSaidAndCounts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of another user's";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    require(symlink("../nowhere", (source() + "/her/l").c_str()) == 0, "symlink");
    require(mkfifo((source() + "/her/p").c_str(), 0644) == 0, "mkfifo");
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    const struct {
        const char* what;
        bool removal;  // the own folder's removal fails, else its folder's times
    } rows[] = {{"the own folder not removed", true}, {"its folder's times not given back", false}};
    for (const auto& row : rows) {
        for (int model : {0, 4}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            qk::test::CapturedMessages messages;
            if (row.removal)
                fail_own_folder_removal("l");
            else
                fail_times_after_own_folder(at("her"), "l");
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            EXPECT_TRUE(row.removal ? g_removalFailed.load() : g_timesFailed.load()) << "the step to fail never came";
            fail_own_folder_removal("");
            fail_times_after_own_folder("", "");
            EXPECT_EQ(exitCode, 2);
            struct stat st {};
            EXPECT_EQ(lstat(at("her/l").c_str(), &st), 0);
            EXPECT_EQ(lstat(at("her/p").c_str(), &st), 0);
            EXPECT_TRUE(any_with(messages.texts, 4101, "Input/output error")) << "the reason is not said";
            const std::vector<std::string> left = left_behind(at("her"));
            if (row.removal) {
                ASSERT_EQ(left.size(), 1u);
                EXPECT_EQ(count_with(messages.texts, 4161, 'E', left.front()), 1u) << left.front() << " is left unnamed";
                std::filesystem::remove(left.front());
            } else {
                EXPECT_TRUE(left.empty()) << left.front();
                EXPECT_EQ(count_with(messages.texts, 4940, 'E', at("her")), 1u) << "the times not given are not said";
            }
        }
    }
}

// Keeping what exists, root restores links and pipes whose names are missing, in root's "etc"
// and in her folder, where the file system refuses a rename that replaces nothing (as a FUSE
// file system does): the first refusal is learned for the restore, and the objects after it go
// to the link at once; the next restore asks again, as the mounts may have changed, and one
// whose file system takes that rename learns nothing from the one before. Each restore brings
// every object back, says no error and leaves nothing of its own. Models 0 and 4.
TEST_F(RestoreMadeObjectSwapped, ARefusedRenameThatReplacesNothingIsLearnedForOneRestore) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of another user's";
    makeFolders(source());
    std::filesystem::create_directories(setFolder());
    std::vector<std::string> names;
    for (const char* folder : {"etc", "her"}) {
        for (int i = 0; i < 3; ++i) {
            const std::string link = std::string(folder) + "/l" + std::to_string(i);
            const std::string pipe = std::string(folder) + "/p" + std::to_string(i);
            require(symlink("../nowhere", (source() + "/" + link).c_str()) == 0, "symlink");
            require(mkfifo((source() + "/" + pipe).c_str(), 0644) == 0, "mkfifo");
            names.insert(names.end(), {link, pipe});
        }
    }
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    const struct {
        bool refused;
        int asked;  // renames that replace nothing asked for
    } restores[] = {{true, 1}, {true, 1}, {false, static_cast<int>(names.size())}, {true, 1}};
    for (int model : {0, 4}) {
        for (std::size_t i = 0; i < std::size(restores); ++i) {
            SCOPED_TRACE(testing::Message() << "restore " << i << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            qk::test::CapturedMessages messages;
            g_noReplaceAsked = 0;
            restoreKeeping(set, model, restores[i].refused);
            EXPECT_EQ(g_noReplaceAsked.load(), restores[i].asked);
            for (const std::string& name : names) {
                struct stat st {};
                EXPECT_EQ(lstat(at(name).c_str(), &st), 0) << name;
                EXPECT_EQ(st.st_mode & S_IFMT, name.find("/l") != std::string::npos ? S_IFLNK : S_IFIFO) << name;
                EXPECT_EQ(st.st_nlink, 1u) << name << ": a name of the restore's own still holds it";
            }
            expect_no_error(messages.texts);
            for (const char* folder : {"her", "etc"})
                EXPECT_TRUE(left_behind(at(folder)).empty()) << left_behind(at(folder)).front();
        }
    }
}

// On a mount that shows what root makes as another user's (bindfs with a forced owner), the
// restore learns that owner by a file it makes; where that file cannot be made (EIO), the link
// or pipe whose folder of the restore's own asked for it is said with that reason, not as
// another process's replacement, its folder of its own goes, and the next one learns it. The
// same where the first to ask is the walk to a restore root not there yet, which makes its
// folder (shown as nobody's too): the reason said, never that the folder was moved or replaced.
TEST_F(RestoreMadeObjectSwapped, AnOwnerNotLearnedIsSaidWithTheSystemsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: mounting a FUSE file system";
    std::filesystem::create_directories(source());
    std::filesystem::create_directories(setFolder());
    require(symlink("../nowhere", (source() + "/l").c_str()) == 0 && mkfifo((source() + "/p").c_str(), 0644) == 0,
            "the link and the pipe");
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    for (const char* root : {"into", "into/new"}) {
        SCOPED_TRACE(root);
        // Her folder, which root restores into: shown as nobody's, as every entry there.
        const std::string fs = std::string("fs-") + std::to_string(std::strlen(root));
        const qk::test::TestMount mount(qk::test::MountKind::BindfsForcedOwner, work.path() / fs, [](const auto& back) {
            std::filesystem::create_directories(back / "into");
            require(chown((back / "into").c_str(), kHer, kHer) == 0 && chmod((back / "into").c_str(), 0777) == 0,
                    "her folder");
        });
        if (!mount.mounted()) GTEST_SKIP() << mount.why();
        const std::string into = (mount.path() / root).string();
        qk::test::CapturedMessages messages;
        qk::test::failing_open::arm(".qk-owner.*", 1, EIO);
        rstreq r;
        fx::restore_request(r, set, 0, into, &selections);
        rst_safeset(&r);
        fx::release_session(r);
        EXPECT_TRUE(qk::test::failing_open::disarm()) << "the owner was never asked";
        std::size_t restored = 0;
        for (const char* leaf : {"l", "p"}) {
            struct stat st {};
            if (lstat((into + "/" + leaf).c_str(), &st) == 0) ++restored;
        }
        EXPECT_EQ(restored, 1u) << "the first object's owner look fails, the second's learns it";
        EXPECT_TRUE(any_with(messages.texts, 4101, "Input/output error")) << "the reason is not said";
        EXPECT_TRUE(any_with(messages.texts, 4451, "")) << "the object not made is not said";
        for (int id : {4486, 4390}) EXPECT_FALSE(any_with(messages.texts, id, "")) << id;
        const std::string hers = (mount.path() / "into").string();
        EXPECT_TRUE(left_behind(hers).empty()) << left_behind(hers).front();
    }
}

// ---- a numbered name is said by the name it stands for --------------------------------------

class RestoreNumberedName : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override { qk::test::failing_open::disarm(); }
    fx::RestoreJobState job;
};

// In "Incoming", over a copy of the tree, each entry takes a numbered name beside its own. A file
// whose fresh name cannot be made there (no space), and a group's other name that cannot be
// linked (too many links), are said by the names the user knows ("ro/a"; "ro/c.0001", which holds
// the data, "to ro/b"), never by the numbered names not made, which hold nothing afterwards.
// Models 0, 4 and 5.
TEST_F(RestoreNumberedName, AnEntryNotRestoredInIncomingIsSaidByTheNameTheUserKnows) {
    std::filesystem::create_directories(source() + "/ro");
    std::filesystem::create_directories(setFolder());
    std::ofstream(source() + "/ro/a") << "a's bytes\n";
    std::ofstream(source() + "/ro/c") << "the group's bytes\n";
    require(link((source() + "/ro/c").c_str(), (source() + "/ro/b").c_str()) == 0, "link");
    fx::SaveSetOptions options;
    options.otherNames["ro/b"] = {"ro/c"};  // the data goes to the last name
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);
    const struct {
        const char* what;
        const char* failing;  // the fresh name's start, as the failing call spells it
        int error;
        int id;               // what is said
        std::string param;    // of whom
        const char* unmade;   // the numbered name that holds nothing afterwards
    } rows[] = {
        {"a fresh file not made", ".a.0001.*", ENOSPC, 4451, at("ro/a"), "ro/a.0001"},
        {"an other name not linked", ".b.0001.*", EMLINK, 4468, at("ro/c.0001") + " to " + at("ro/b"), "ro/b.0001"},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            restoreTarget(set, model, false);
            ASSERT_EQ(fx::read_file(at("ro/a")), "a's bytes\n");
            qk::test::CapturedMessages messages;
            qk::test::failing_open::arm(row.failing, 1, row.error);
            restoreTarget(set, model, false);
            EXPECT_TRUE(qk::test::failing_open::disarm()) << "the call to fail never came";
            EXPECT_EQ(count_with(messages.texts, row.id, 'E', row.param), 1u) << row.param;
            for (int id : {4451, 4468, 4486})
                EXPECT_FALSE(any_with(messages.texts, id, at(row.unmade))) << id << " names " << row.unmade;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at(row.unmade)))) << row.unmade;
            EXPECT_EQ(fx::read_file(at("ro/a")), "a's bytes\n");
            EXPECT_EQ(fx::read_file(at("ro/c")), "the group's bytes\n");
        }
    }
}

}  // namespace made_object
