// What the restore makes beside a name and then gives that name is its own object, or nothing:
// another user who may rename in the folder puts a link or pipe of hers at the fresh name the
// restore made its link or pipe under, right after the making, or right after the hold before
// the fresh name takes the name. Root never takes her object for its own: it gets no owner of
// root's, no name of root's, and the names are said as not restored. Beside them, a name the
// "Incoming" mode numbered is said by the name the user knows when the entry is not restored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/failing_open.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace made_object {

namespace fx = qk::test::restore_fixture;

// ---- the step at which her object is swapped in ----------------------------------------------

enum class SwapAt { None, AfterMake, BeforeRename };

// A fresh name the restore makes its object under beside `leaf` (".<leaf>.<six letters>"), whose
// place the user g_her takes with her object at `hers` (a path in the same folder).
struct Watched {
    std::string leaf;
    std::string hers;
};

std::atomic<SwapAt> g_swapAt{SwapAt::None};
std::vector<Watched> g_watched;  // set before a restore, read during it
std::array<std::atomic<bool>, 4> g_swapped{};
std::atomic<int> g_swaps{0};
std::atomic<bool> g_swapFailed{false};
uid_t g_her = 0;

bool fresh_name_for(const char* name, const std::string& leaf) {
    const std::string stem = "." + leaf + ".";
    return std::strncmp(name, stem.c_str(), stem.size()) == 0 && std::strlen(name) == stem.size() + 6;
}

// At the step `step`, when `name` in the folder open on `dir` is a watched fresh name (each
// once): a process of hers renames her object over it. It only makes system calls.
void swap_at(SwapAt step, int dir, const char* name) {
    if (g_swapAt.load() != step || name == nullptr) return;
    for (std::size_t i = 0; i < g_watched.size() && i < g_swapped.size(); ++i) {
        if (!fresh_name_for(name, g_watched[i].leaf) || g_swapped[i].exchange(true)) continue;
        char folder[PATH_MAX] = {};
        const std::string self = "/proc/self/fd/" + std::to_string(dir);
        const ssize_t n = readlink(self.c_str(), folder, sizeof folder - 1);
        const std::string to = std::string(folder, n > 0 ? static_cast<std::size_t>(n) : 0) + "/" + name;
        const char* from = g_watched[i].hers.c_str();
        const pid_t child = fork();
        if (child == 0) {
            const bool ok = setgroups(0, nullptr) == 0 && setresgid(g_her, g_her, g_her) == 0 &&
                            setresuid(g_her, g_her, g_her) == 0 &&
                            syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to.c_str(), 0) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        if (n > 0 && child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0)
            ++g_swaps;
        else
            g_swapFailed = true;
    }
}

}  // namespace made_object

// The test program's own symlinkat, mknodat and renameat: the system's call, and the swap a test
// armed at that step.
extern "C" int symlinkat(const char* text, int dir, const char* name) {
    const int rc = static_cast<int>(syscall(SYS_symlinkat, text, dir, name));
    if (rc == 0) made_object::swap_at(made_object::SwapAt::AfterMake, dir, name);
    return rc;
}

extern "C" int mknodat(int dir, const char* name, mode_t mode, dev_t device) {
    const int rc = static_cast<int>(syscall(SYS_mknodat, dir, name, mode, device));
    if (rc == 0) made_object::swap_at(made_object::SwapAt::AfterMake, dir, name);
    return rc;
}

extern "C" int renameat(int fromDir, const char* from, int toDir, const char* to) {
    made_object::swap_at(made_object::SwapAt::BeforeRename, fromDir, from);
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, 0));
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

class RestoreMadeObjectSwapped : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override {
        g_swapAt = SwapAt::None;
        g_watched.clear();
    }
    fx::RestoreJobState job;
};

// Root restores a link group and a pipe group whose data name lies in her folder and whose other
// name lies in root's 0750 "etc". At the step of the row, she renames a link of hers (with the
// recorded text) or a pipe of hers over the fresh name the restore made its object under: right
// after the making, or right after the hold, before the fresh name takes the name. Root's names
// never get her object, and she keeps it as it was (her owner, its one name); the names are said
// as not restored, and that another process replaced the object. Without a swap, each group is
// one object of root's at both names. Models 0, 4 and 5.
TEST_F(RestoreMadeObjectSwapped, HerObjectAtTheFreshNameIsNeverTakenForTheRestoresOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's process swaps her objects into the restore's folder";
    const uid_t her = 4264;  // an id no other test uses
    g_her = her;
    const std::string text = "../nowhere/target";
    std::filesystem::permissions(work.path(), std::filesystem::perms(0711));
    for (const char* folder : {"etc", "her"}) std::filesystem::create_directories(source() + "/" + folder);
    std::filesystem::create_directories(setFolder());
    require(symlink(text.c_str(), (source() + "/etc/l2").c_str()) == 0, "symlink");
    require(mkfifo((source() + "/etc/p2").c_str(), 0640) == 0, "mkfifo");
    fx::SaveSetOptions options;
    for (const char* kind : {"l", "p"}) {
        const std::string roots = std::string("etc/") + kind + "2", hers = std::string("her/") + kind + "1";
        require(linkat(AT_FDCWD, (source() + "/" + roots).c_str(), AT_FDCWD, (source() + "/" + hers).c_str(), 0) == 0,
                "link " + hers);
        options.otherNames[roots] = {hers};  // the data goes to the last name: in her folder
    }
    require(chmod((source() + "/etc").c_str(), 0750) == 0 && chown((source() + "/her").c_str(), her, her) == 0, "her folder");
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);

    for (SwapAt step : {SwapAt::None, SwapAt::AfterMake, SwapAt::BeforeRename}) {
        for (int model : {0, 4, 5}) {
            const char* stepName = step == SwapAt::None ? "no swap" : step == SwapAt::AfterMake ? "after the make" : "after the hold";
            SCOPED_TRACE(testing::Message() << stepName << ", model " << model);
            std::filesystem::remove_all(target());
            for (const char* folder : {"etc", "her"}) std::filesystem::create_directories(at(folder));
            require(chmod(at("etc").c_str(), 0750) == 0 && chown(at("her").c_str(), her, her) == 0, "target folders");
            // Her objects, ready in her folder: a link with the very text recorded, a pipe open to all.
            const std::string herLink = at("her/mine-l"), herPipe = at("her/mine-p");
            require(symlink(text.c_str(), herLink.c_str()) == 0 && lchown(herLink.c_str(), her, her) == 0, "her link");
            require(mkfifo(herPipe.c_str(), 0666) == 0 && chmod(herPipe.c_str(), 0666) == 0 &&
                        chown(herPipe.c_str(), her, her) == 0, "her pipe");
            struct stat herObject[2] {};
            require(lstat(herLink.c_str(), &herObject[0]) == 0 && lstat(herPipe.c_str(), &herObject[1]) == 0, "her objects");
            g_watched = {{"l1", herLink}, {"p1", herPipe}};
            for (auto& swapped : g_swapped) swapped = false;
            g_swaps = 0;
            g_swapFailed = false;
            qk::test::CapturedMessages messages;
            g_swapAt = step;
            restoreTarget(set, model, false);
            g_swapAt = SwapAt::None;
            ASSERT_FALSE(g_swapFailed) << "her process could not swap";
            EXPECT_EQ(g_swaps, step == SwapAt::None ? 0 : 2) << "a step to swap at never came";
            for (int i = 0; i < 2; ++i) {
                const std::string kind = i == 0 ? "l" : "p";
                const std::string roots = at("etc/" + kind + "2"), data = at("her/" + kind + "1");
                struct stat atRoots {}, atData {};
                const bool rootsThere = lstat(roots.c_str(), &atRoots) == 0;
                const bool dataThere = lstat(data.c_str(), &atData) == 0;
                if (step == SwapAt::None) {
                    ASSERT_TRUE(rootsThere && dataThere) << kind;
                    EXPECT_EQ(atRoots.st_ino, atData.st_ino) << roots << " and " << data << " are not one object";
                    EXPECT_EQ(atRoots.st_uid, 0u) << roots;
                    EXPECT_EQ(atRoots.st_nlink, 2u) << roots;
                    continue;
                }
                // Wherever her object went, it is hers alone, as it was.
                struct stat now {};
                bool found = false;
                for (const auto& entry : std::filesystem::directory_iterator(at("her")))
                    if (lstat(entry.path().c_str(), &now) == 0 && now.st_ino == herObject[i].st_ino) {
                        found = true;
                        EXPECT_EQ(now.st_uid, her) << entry.path() << ": root gave her object another owner";
                        EXPECT_EQ(now.st_nlink, 1u) << entry.path() << ": her object was linked at another name";
                        EXPECT_EQ(now.st_mode, herObject[i].st_mode) << entry.path();
                    }
                EXPECT_TRUE(found) << "her " << kind << " is gone";
                EXPECT_FALSE(rootsThere && atRoots.st_ino == herObject[i].st_ino) << roots << " is her object";
                EXPECT_FALSE(rootsThere) << roots << " was restored from an object that is not the restore's";
                EXPECT_EQ(count_with(messages.texts, 4486, 'E', data), 1u) << data << ": the replacement is not said";
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', data), 1u) << data;
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', roots), 1u) << roots;
            }
            if (step == SwapAt::None) {
                for (const std::string& t : messages.texts)
                    EXPECT_TRUE(t.find("S=\"E\"") == std::string::npos && t.find("S=\"F\"") == std::string::npos) << t;
            }
        }
    }
}

// ---- a numbered name is said by the name it stands for --------------------------------------

class RestoreNumberedName : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override { qk::test::failing_open::disarm(); }
    fx::RestoreJobState job;
};

// In "Incoming", over a copy of the tree, each entry takes a numbered name beside its own. A file
// whose fresh name cannot be made there (no space), and a group whose other name cannot be linked
// (too many links), are said under the names the user knows ("ro/a", "ro/c to ro/b"), never under
// the numbered names, which hold nothing afterwards. Models 0, 4 and 5.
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
        {"an other name not linked", ".b.0001.*", EMLINK, 4468, at("ro/c") + " to " + at("ro/b"), "ro/b.0001"},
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
                EXPECT_FALSE(any_with(messages.texts, id, ".0001")) << id << " names a numbered name";
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at(row.unmade)))) << row.unmade;
            EXPECT_EQ(fx::read_file(at("ro/a")), "a's bytes\n");
            EXPECT_EQ(fx::read_file(at("ro/c")), "the group's bytes\n");
        }
    }
}

}  // namespace made_object
