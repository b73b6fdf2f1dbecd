// Whole restores under a descriptor limit of 64: a package-repository tree of a few thousand
// folders (group, artifact, version, two files) and a chain of 200 folders, each folder's
// last entry a folder, restored in models 0, 4 and 5 in a child process whose limit is 64
// (the test process may hold more). Each comes back whole, modes (read-only folders among
// them) and times as recorded, and the job ends as a restore without errors does. Beside
// them, a folder moved away between its contents and its end is named and left alone, and
// nothing outside the target changes; and a restore whose opens fail partway (a limit too
// small for any budget) names what it lost and ends, without touching freed memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/failing_open.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/shipped_text.h"

namespace restore_budget {

// A limit on the descriptors that open and openat give (see the interposers below), for a
// child process that needs its real limit to be higher: a sanitized build's runtime makes a
// pipe to check an address before it reads it, and with no descriptor left it reports any
// virtual call as made on no object. -1: none.
std::atomic<int> g_openLimit{-1};

// The opens made through the interposers below, counted.
std::atomic<long> g_opens{0};

// Whether the next descriptor would pass g_openLimit (then errno is EMFILE): checked before
// the call, as the kernel takes a descriptor before it makes a file.
bool past_open_limit() {
    const int limit = g_openLimit;
    if (limit < 0) return false;
    const int next = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (next >= 0) close(next);
    if (next >= 0 && next < limit) return false;
    errno = EMFILE;
    return true;
}

mode_t open_mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace restore_budget

// open and openat as the C library makes them (one system call each), under g_openLimit, and
// failing where a test armed qk::test::failing_open.
extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = restore_budget::open_mode_argument(flags, args);
    va_end(args);
    if (qk::test::failing_open::fails(path) || restore_budget::past_open_limit()) return -1;
    ++restore_budget::g_opens;
    return static_cast<int>(syscall(SYS_openat, dir, path, flags, mode));
}

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = restore_budget::open_mode_argument(flags, args);
    va_end(args);
    if (qk::test::failing_open::fails(path) || restore_budget::past_open_limit()) return -1;
    ++restore_budget::g_opens;
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// linkat as the C library makes it, failing for the name it makes where a test armed
// qk::test::failing_open.
extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (qk::test::failing_open::fails(to)) return -1;
    return static_cast<int>(syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

namespace restore_budget {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr rlim_t kLimit = 64;
constexpr std::int64_t kTime = 1500000000;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The user the restores run as when the tests run as root, so that read-only folders are
// restored as their owner restores them: an id no other test uses.
constexpr uid_t kUser = 4251;

// Runs `body` in a child process whose descriptor limit is `limit` (RLIM_INFINITY: as it is)
// and answers the lines it reports, and a last line when the child did not end by itself (a
// sanitizer's report, a signal). The child inherits what this process holds open; it may open
// up to the limit. Run as root, the child becomes kUser, to whom `work` is handed first.
std::vector<std::string> with_limit(const std::string& work, rlim_t limit,
                                    const std::function<std::vector<std::string>()>& body) {
    const bool root = geteuid() == 0;
    if (root) {
        for (const auto& entry : fs::recursive_directory_iterator(work))
            require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
        require(chown(work.c_str(), kUser, kUser) == 0, "chown " + work);
    }
    return qk::test::child_report(body, root ? std::optional<uid_t>(kUser) : std::nullopt,
                                  limit != RLIM_INFINITY ? std::optional<rlim_t>(limit) : std::nullopt);
}

// ---- the trees ---------------------------------------------------------------------------

fx::Entry file(std::string path, std::size_t size, std::int64_t mtime) {
    fx::Entry e;
    e.path = std::move(path);
    e.data = fx::contents(size, static_cast<std::uint32_t>(mtime));
    e.mode = 0444;
    e.mtime = mtime;
    e.atime = mtime + 5;
    return e;
}

// org/gG/artNNN/1.0/{artNNN.jar, artNNN.pom}: every artifact's and group's last entry is a
// folder; a version folder in five, one group and the top folder read-only.
fx::Tree package_tree(int groups, int artifacts) {
    fx::Tree tree;
    std::int64_t t = kTime;
    tree.push_back(fx::folder_entry("org", 0555, ++t));
    for (int g = 0; g < groups; ++g) {
        const std::string group = "org/g" + std::to_string(g);
        tree.push_back(fx::folder_entry(group, g == 1 ? 0555 : 0755, ++t));
        for (int a = 0; a < artifacts; ++a) {
            char name[16];
            std::snprintf(name, sizeof name, "art%03d", a);
            const std::string artifact = group + "/" + name;
            tree.push_back(fx::folder_entry(artifact, 0755, ++t));
            tree.push_back(fx::folder_entry(artifact + "/1.0", a % 5 == 0 ? 0555 : 0755, ++t));
            tree.push_back(file(artifact + "/1.0/" + name + ".jar", 300, ++t));
            tree.push_back(file(artifact + "/1.0/" + name + ".pom", 60, ++t));
        }
    }
    return tree;
}

// c/c/.../c, `depth` folders, each holding a file "a" before its folder "c" (so its last
// entry is the folder); every tenth folder read-only.
fx::Tree chain_tree(int depth) {
    fx::Tree tree;
    std::string path;
    std::int64_t t = kTime;
    for (int level = 1; level <= depth; ++level) {
        path += path.empty() ? "c" : "/c";
        tree.push_back(fx::folder_entry(path, level % 10 == 0 ? 0555 : 0750, ++t));
        tree.push_back(file(path + "/a", 20, ++t));
    }
    return tree;
}

// Gives the owner every right on the folders below `root`, so that they can be removed.
void open_up(const std::string& root) {
    if (!fs::exists(root)) return;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (fs::is_directory(it->symlink_status()))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
}

class RestoreBudget : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override {
        fs::permissions(work.path(), fs::perms::owner_all, fs::perm_options::add);
        open_up(work.path().string());
    }

    // Makes `tree` as the source (the user's, see with_limit) and its save set.
    fx::SaveSet backUp(const fx::Tree& tree) {
        makeSource(tree, false);
        // Recorded as the user's own, whom the restores run as.
        if (geteuid() == 0)
            for (const auto& entry : fs::recursive_directory_iterator(source()))
                require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
        return saveSet();
    }

    // Restores `set` into a fresh target in `model` in a child whose descriptor limit is
    // `limit`; the lines it reports: "exit <code>", then each warning and error logged. (The
    // messages come to the test, so the job log counts none: the code says 1 even when some
    // entries were lost, and the messages tell.)
    std::vector<std::string> restoreLimited(const fx::SaveSet& set, int model, rlim_t limit,
                                            const std::function<void()>& before = {}) {
        return restoreLimitedInto(target(), set, model, limit, before);
    }
    // The same into `into`.
    std::vector<std::string> restoreLimitedInto(const std::string& into, const fx::SaveSet& set, int model,
                                                rlim_t limit, const std::function<void()>& before = {}) {
        open_up(into);
        fs::remove_all(into);
        fs::create_directories(into);
        return with_limit(work.path().string(), limit, [&] {
            if (before) before();
            messages.texts.clear();
            rstreq r;
            fx::restore_request(r, set, model, into, &selections);
            rst_safeset(&r);
            fx::release_session(r);
            std::vector<std::string> lines{"exit " + std::to_string(r.exitcode)};
            for (const std::string& text : messages.texts)
                if (text.find("S=\"W\"") != std::string::npos || text.find("S=\"E\"") != std::string::npos ||
                    text.find("S=\"F\"") != std::string::npos)
                    lines.push_back(text);
            return lines;
        });
    }

    // Restores `set` in models 0, 4 and 5 under the limit: each time whole, without errors.
    void restoresWhole(const fx::SaveSet& set) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "model " << model);
            EXPECT_EQ(restoreLimited(set, model, kLimit), std::vector<std::string>{"exit 1"});
            EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        }
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
};

TEST_F(RestoreBudget, APackageRepositoryTreeComesBackWholeUnderSixtyFourDescriptors) {
    restoresWhole(backUp(package_tree(2, 120)));
}

TEST_F(RestoreBudget, AChainOfTwoHundredFoldersComesBackWholeUnderSixtyFourDescriptors) {
    restoresWhole(backUp(chain_tree(200)));
}

// The target's own name a hundred folders deep: resolving it at the start holds only a few of
// them open, and the restore below it comes back whole.
TEST_F(RestoreBudget, ATargetAHundredFoldersDeepIsRestoredUnderSixtyFourDescriptors) {
    const fx::SaveSet set = backUp(package_tree(1, 3));
    std::string deep = work.file("deep");
    for (int level = 0; level < 100; ++level) deep += "/d";
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        EXPECT_EQ(restoreLimitedInto(deep, set, model, kLimit), std::vector<std::string>{"exit 1"});
        EXPECT_EQ(fx::tree_differences(source(), deep), std::vector<std::string>{});
    }
}

// c/c/.../c, `depth` folders, each holding its folder "c" before a file "z": the files are
// restored on the way back up the chain.
fx::Tree chain_up_tree(int depth) {
    fx::Tree tree;
    std::string path;
    std::int64_t t = kTime;
    std::vector<std::string> folders;
    for (int level = 1; level <= depth; ++level) {
        path += path.empty() ? "c" : "/c";
        tree.push_back(fx::folder_entry(path, 0755, ++t));
        folders.push_back(path);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) tree.push_back(file(*it + "/z", 20, ++t));
    return tree;
}

// A chain whose files come on the way back up costs opens in proportion to its depth: each
// name a level up is reached from the folder below it, not walked to again from the target.
TEST_F(RestoreBudget, AChainRestoredOnTheWayBackUpOpensInProportionToItsDepth) {
    std::map<int, long> opens;
    for (int depth : {100, 200}) {
        const std::string from = work.file("up" + std::to_string(depth));
        fs::create_directories(from);
        fx::make_tree(from, chain_up_tree(depth), false);
        selections = VSelectionList();
        fx::select_below(selections, from);
        const fx::SaveSet set = fx::fresh_save_set(from, work.file("set" + std::to_string(depth)), {});
        open_up(target());
        fs::remove_all(target());
        fs::create_directories(target());
        const long before = g_opens;
        restoreTarget(set, 0, false);
        opens[depth] = g_opens - before;
        EXPECT_EQ(fx::tree_differences(from, target()), std::vector<std::string>{}) << depth;
    }
    // Twice the depth, about twice the opens (a walk down again every few levels up would
    // make it about four times).
    EXPECT_LT(opens[200], opens[100] * 5 / 2);
}

// ---- a folder moved away before its end ---------------------------------------------------

// At the first write of the handle named `trigger`, `moved` is renamed to `aside` and a link
// to `canary` takes its name.
struct Move {
    std::string trigger;
    std::string moved;
    std::string aside;
    std::string canary;
};

const Move* g_move = nullptr;
std::atomic<bool> g_moveMade{false};
int (*g_realWrite)(void*, const void*, unsigned, unsigned*) = nullptr;

int moving_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    const Move* m = g_move;
    if (m != nullptr && !g_moveMade && m->trigger == static_cast<const DiskFile*>(handle)->fname)
        g_moveMade = rename(m->moved.c_str(), m->aside.c_str()) == 0 &&
                     symlink(m->canary.c_str(), m->moved.c_str()) == 0;
    return g_realWrite(handle, buffer, size, written);
}

// Every entry below `root` with its mode and modification time.
std::map<std::string, std::pair<mode_t, time_t>> listing(const std::string& root) {
    std::map<std::string, std::pair<mode_t, time_t>> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        require(lstat(it->path().c_str(), &st) == 0, "lstat " + it->path().string());
        out[it->path().lexically_relative(root).generic_string()] = {st.st_mode, st.st_mtime};
    }
    return out;
}

// A version folder and its artifact folder, long let go by the time the restore's last file
// is written, are moved out of the target then and a link to a folder outside put in their
// place: at their end each is named as moved or replaced and nothing reaches the folder
// outside or the folders moved; everything else comes back whole.
TEST_F(RestoreBudget, AFolderMovedAwayBeforeItsEndIsNamedAndLeftAlone) {
    const fx::SaveSet set = backUp(package_tree(2, 30));
    const std::string canary = work.file("canary"), aside = work.file("aside");
    DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
    g_realWrite = ops.write;
    ops.write = &moving_write;
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        open_up(target());
        fs::remove_all(target());
        fs::create_directories(target());
        open_up(aside);
        fs::remove_all(aside);
        fs::remove_all(canary);
        fs::create_directories(canary + "/1.0");
        fs::permissions(canary + "/1.0", fs::perms(0700));
        const auto canaryBefore = listing(canary);
        const Move move{at("org/g1/art029/1.0/art029.pom"), at("org/g0/art000"), aside, canary};
        g_move = &move;
        g_moveMade = false;
        messages.texts.clear();
        restoreTarget(set, model, false);
        g_move = nullptr;
        ASSERT_TRUE(g_moveMade) << "the move was never made";
        EXPECT_EQ(listing(canary), canaryBefore);
        for (const std::string folder : {"org/g0/art000", "org/g0/art000/1.0"})
            EXPECT_EQ(messages.count(4399, "DISK", 'E', at(folder) + "</P>"), 1u) << folder;
        EXPECT_EQ(messages.count(4399, "DISK", 'E'), 2u);
        const auto first = std::find_if(messages.texts.begin(), messages.texts.end(), [](const std::string& text) {
            return text.find("ID=\"4399\"") != std::string::npos;
        });
        ASSERT_NE(first, messages.texts.end());
        EXPECT_EQ(qk::test::shipped_text(*first), "The mode and times of the folder " + at("org/g0/art000/1.0") +
                                                      " are not restored: it was moved or replaced during the restore.");
        // The folders moved kept what the restore had given them before: no recorded mode.
        struct stat st {};
        ASSERT_EQ(lstat((aside + "/1.0").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        std::vector<std::string> others;
        for (const std::string& line : fx::tree_differences(source(), target()))
            if (line.find("org/g0/art000") == std::string::npos) others.push_back(line);
        EXPECT_EQ(others, std::vector<std::string>{});
    }
    ops.write = g_realWrite;
}

// ---- opens that fail partway ---------------------------------------------------------------

// The lowest descriptor free in this process: the next open takes it.
int lowest_free_descriptor() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

// Opens limited to a few descriptors beyond what the process holds, so that they fail at
// every step in turn (the save set, the log, folders on the way, folders made, files): the
// restore ends every time without touching what it freed, and either comes back whole or
// says it did not.
TEST_F(RestoreBudget, OpensFailingPartwayEndTheRestoreCleanly) {
    const fx::SaveSet set = backUp(package_tree(2, 12));
    for (int model : {0, 4, 5}) {
        for (int spare : {1, 2, 3, 4, 6, 8, 12, 16, 24}) {
            SCOPED_TRACE(testing::Message() << "model " << model << ", " << spare << " spare descriptors");
            const std::vector<std::string> lines = restoreLimited(set, model, RLIM_INFINITY, [spare] {
                g_openLimit = lowest_free_descriptor() + spare;
            });
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back().find("the child did not end well"), std::string::npos) << lines.back();
            // A job that could not start fails as a whole (its save set not opened); one that
            // ran names every entry missing or not as recorded, or a folder above it.
            if (lines.front() == "exit -1") continue;
            for (const std::string& line : fx::tree_differences(source(), target())) {
                bool named = false;
                for (std::string rel = line.substr(line.find(": ") + 2); !named && !rel.empty();
                     rel = rel.find('/') == std::string::npos ? std::string() : rel.substr(0, rel.rfind('/')))
                    named = std::any_of(lines.begin(), lines.end(), [&](const std::string& text) {
                        return text.find(">" + at(rel) + "</P>") != std::string::npos;
                    });
                EXPECT_TRUE(named) << line;
            }
        }
    }
}

}  // namespace restore_budget
