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
#include "restore/restore_job_log.h"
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

    // Disarms; expects `wanted` swaps made, none failed.
    void expectSwaps(int wanted) {
        g_swapAt = SwapAt::None;
        EXPECT_FALSE(g_swapFailed) << "her process could not swap";
        EXPECT_EQ(g_swaps, wanted) << "a step to swap at never came";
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
    const uid_t her = kHer;
    const std::string text = "../nowhere/target";
    fx::ShippedTexts shipped;
    makeFolders(source());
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
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet(options);

    for (SwapAt step : {SwapAt::None, SwapAt::AfterMake, SwapAt::BeforeRename}) {
        for (int model : {0, 4, 5}) {
            const char* stepName = step == SwapAt::None ? "no swap" : step == SwapAt::AfterMake ? "after the make" : "after the hold";
            SCOPED_TRACE(testing::Message() << stepName << ", model " << model);
            std::filesystem::remove_all(target());
            makeFolders(target());
            // Her objects, ready in her folder: a link with the very text recorded, a pipe open to all.
            const std::string herLink = at("her/mine-l"), herPipe = at("her/mine-p");
            require(symlink(text.c_str(), herLink.c_str()) == 0 && lchown(herLink.c_str(), her, her) == 0, "her link");
            require(mkfifo(herPipe.c_str(), 0666) == 0 && chmod(herPipe.c_str(), 0666) == 0 &&
                        chown(herPipe.c_str(), her, her) == 0, "her pipe");
            struct stat herObject[2] {};
            require(lstat(herLink.c_str(), &herObject[0]) == 0 && lstat(herPipe.c_str(), &herObject[1]) == 0, "her objects");
            qk::test::CapturedMessages messages;
            armSwaps(step, {{"l1", herLink}, {"p1", herPipe}});
            restoreTarget(set, model, false);
            expectSwaps(step == SwapAt::None ? 0 : 2);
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
                for (const std::string& xml : messages.texts)
                    if (xml.starts_with("<M ID=\"4486\"") && xml.find(">" + data + "</P>") != std::string::npos) {
                        EXPECT_EQ(shipped.read(xml).text,
                                  data + " is not restored: another process replaced the object the restore made for it.");
                    }
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', data), 1u) << data;
                EXPECT_EQ(count_with(messages.texts, 4451, 'E', roots), 1u) << roots;
            }
            if (step == SwapAt::None) expect_no_error(messages.texts);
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
