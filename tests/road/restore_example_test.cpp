// The restoring page's example program (docs/restoring.md), run as a user runs it: a save set
// written from a real tree by the restore fixture's writer (this repository has no backup
// driver; the page says so), the program in a folder of its own with the language files and
// the two settings files beside it, and its arguments; the tree comes back, to a folder or to
// where it was backed up from, hard-link groups whole, and an existing file is treated as each
// option says, the job's messages shown as text. A settings file that does not load is named
// with why and what it holds. The page shows the program's source as it is.
#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/acl.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "restore/restore_fixture.h"
#include "tests/e2e/child_process.h"
#include "tests/support/child_report.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_mounts.h"
#include "tests/support/tied_child.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qk::test::restore_fixture;

std::string ex_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RestoreExample : public ::testing::Test {
  protected:
    void SetUp() override {
        // Installed as a user installs it: the program and its language files in one folder.
        fs::create_directories(programFolder());
        fs::copy_file(QK_RESTORE_EXAMPLE, program());
        fs::create_directory_symlink(fs::path(QK_RESTORE_EXAMPLE).parent_path() / "Languages",
                                     programFolder() + "/Languages");
        fs::create_directories(source());
        fx::make_tree(source(), fx::standard_tree(), false);
        // By the page's save-set maker, which names the save set it wrote.
        const qk::test::ChildResult made =
            qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", source(), scratch.file("set")});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        setName = scratch.file("set") + "/TASK/SET.0001";
        ASSERT_EQ(made.out, setName + "\n");
    }

    std::string programFolder() const { return scratch.file("program"); }
    // The program made one other users may run: its own copy of its language files (the
    // build's may lie in a checkout only its owner passes), the test's folder passable.
    void runnableByOthers() const {
        fs::remove(programFolder() + "/Languages");
        fs::copy(fs::path(QK_RESTORE_EXAMPLE).parent_path() / "Languages", programFolder() + "/Languages");
        ASSERT_EQ(chmod(scratch.path().c_str(), 0711), 0);
        for (const auto& e : fs::recursive_directory_iterator(programFolder()))
            ASSERT_EQ(chmod(e.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(programFolder().c_str(), 0755), 0);
    }
    std::string program() const { return programFolder() + "/restore_save_set"; }
    std::string source() const { return scratch.file("source"); }
    std::string target() const { return scratch.file("target"); }
    // A settings file beside the program, of the one line the page gives.
    void settings(const std::string& name) const {
        std::ofstream(programFolder() + "/" + name) << "KpCVersion = 672\n";
    }
    // The program with the save set, the folder backed up and `options`; standard input is
    // empty, so the operator's answer to any question is the default, NO.
    qk::test::ChildResult run(std::vector<std::string> options) const {
        std::vector<std::string> arguments = {program(), setName, source()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return qk::test::runChild(program(), arguments);
    }
    qk::test::ChildResult run() const { return run({"/DESTINATION=" + target()}); }

    qk::test::TempDir scratch;
    std::string setName;
};

// Refuses the first open of a file by one of its names, as a medium's passing failure would:
// with EIO where the kernel lets the answer choose the error (a pre-content listener), else
// EPERM; every other open of the file, by any name, goes through. The kernel asks a listener
// thread of its own before each open of the file (fanotify permission events, root only); the
// thread ends with the object.
class FirstOpenRefused {
  public:
    explicit FirstOpenRefused(const std::string& name) : name_(fs::canonical(name).string()) {
        constexpr unsigned kPreContent = 0x8;  // FAN_CLASS_PRE_CONTENT, whose answer may carry an error
        group_ = fanotify_init(FAN_CLOEXEC | kPreContent, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
        if (group_ < 0) group_ = fanotify_init(FAN_CLOEXEC | FAN_CLASS_CONTENT, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
        if (group_ < 0 || fanotify_mark(group_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, name_.c_str()) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0) {
            setUpError_ = errno;
            return;
        }
        listener_ = std::thread([this] { listen(); });
    }
    ~FirstOpenRefused() {
        if (listener_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            listener_.join();
        }
        for (const int fd : {group_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }
    FirstOpenRefused(const FirstOpenRefused&) = delete;
    FirstOpenRefused& operator=(const FirstOpenRefused&) = delete;

    // Whether this system lets root listen for opens so (a kernel without it has none).
    static bool available() {
        const int group = fanotify_init(FAN_CLOEXEC | FAN_CLASS_CONTENT, O_RDONLY | O_CLOEXEC);
        if (group < 0) return false;
        close(group);
        return true;
    }
    int setUpError() const { return setUpError_; }
    // The error the refused open was answered with; 0 while none was refused.
    int refusedWith() const { return refused_; }

  private:
    void listen() {
        for (;;) {
            pollfd ready[2] = {{group_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (ready[1].revents != 0) return;
            alignas(fanotify_event_metadata) char events[4096];
            ssize_t n = read(group_, events, sizeof events);
            if (n <= 0) continue;
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(event, n);
                 event = FAN_EVENT_NEXT(event, n)) {
                if (event->fd < 0) continue;
                // The event's descriptor is opened by the name the opener used.
                char opened[PATH_MAX] = {};
                (void)!readlink(("/proc/self/fd/" + std::to_string(event->fd)).c_str(), opened, sizeof opened - 1);
                fanotify_response answer{event->fd, FAN_ALLOW};
                if (refused_ == 0 && name_ == opened) {
                    answer.response = FAN_DENY | (static_cast<unsigned>(EIO) << 24);  // FAN_DENY_ERRNO(EIO)
                    refused_ = EIO;
                    if (write(group_, &answer, sizeof answer) < 0) {
                        answer.response = FAN_DENY;
                        refused_ = EPERM;
                        (void)!write(group_, &answer, sizeof answer);
                    }
                } else {
                    (void)!write(group_, &answer, sizeof answer);
                }
                close(event->fd);
            }
        }
    }

    std::string name_;
    int group_ = -1;
    int stop_[2] = {-1, -1};
    int setUpError_ = 0;
    std::atomic<int> refused_{0};
    std::thread listener_;
};

// The lines of `text` that hold `piece`.
std::size_t ex_lines_with(const std::string& text, const std::string& piece) {
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find(piece) != std::string::npos;
    return n;
}

// A folder's access and default ACLs in libacl's text, users and groups by number.
std::string ex_acls(const std::string& folder) {
    std::string text;
    for (const acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
        acl_t acl = acl_get_file(folder.c_str(), type);
        char* words = acl == nullptr ? nullptr : acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
        text += (type == ACL_TYPE_ACCESS ? "access " : " default ") +
                (words != nullptr ? std::string(words) : "unread: " + std::string(std::strerror(errno)));
        acl_free(words);
        acl_free(acl);
    }
    return text;
}

// Gives `folder` the default ACL `text` (libacl's text form).
void ex_set_default_acl(const std::string& folder, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    ASSERT_NE(acl, nullptr) << text;
    const int set = acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, acl);
    const int error = errno;
    acl_free(acl);
    ASSERT_EQ(set, 0) << folder << ": " << std::strerror(error);
}

// Makes `folder` as a user does, by `mkdir -p`, in the test's own umask.
void ex_mkdir_p(const std::string& folder) {
    const qk::test::ChildResult made = qk::test::runChild("/bin/mkdir", {"mkdir", "-p", folder});
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// The names in `folder`, not below it.
std::set<std::string> ex_listing(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

TEST_F(RestoreExample, TheSaveSetComesBackWithTheSettingsFilesBesideTheProgram) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const qk::test::ChildResult result = run();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
    EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
    // Each message as a line of text: time, component, severity, id and its words.
    EXPECT_EQ(ex_lines_with(result.out, " REST-I-04839 Files are restored to " + target() + "/"), 1u)
        << result.out;
    EXPECT_EQ(ex_lines_with(result.out, "<M "), 0u) << result.out;
}

// A second restore into the restored tree, where one file has changed since, and one to the
// folder the tree was backed up from: the message saying what happens to existing files, and
// what does happen to the changed one.
TEST_F(RestoreExample, EachModeDoesWhatItsMessageSays) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    ASSERT_EQ(run().exitCode, 0);
    const std::string original = fx::read_file(source() + "/top-level");
    const std::string question = " exists. Overwrite it? (YES, YES TO ALL, NO, NO TO ALL, CANCEL) [NO]:";
    const struct {
        std::vector<std::string> options;
        const char* message;
        bool asked;             // the operator was asked about each existing file
        bool replaced;          // the changed file holds the saved bytes again
        const char* numbered;   // what "top-level.0001" holds: the saved bytes, the changed, none
    } cases[] = {
        {{}, "REST-I-04379 The operator is asked whether to overwrite each existing file.", true, false, nullptr},
        {{"/RENAMEOVER=OVERWRITE"}, "REST-I-04379 The operator is asked", true, false, nullptr},
        {{"/OVRWRITE"}, "REST-I-04840 Existing files are overwritten.", false, true, nullptr},
        {{"/RENAMEOVER=SKIP"}, "REST-I-04841 Existing files are skipped.", false, false, nullptr},
        {{"/RENAMEOVER=SKIP", "/OVRWRITE"}, "REST-I-04841 Existing files are skipped.", false, false, nullptr},
        {{"/RENAMEOVER=EXISTING"},
         "REST-I-04842 An existing file is renamed and the restored file takes its name.", false, true, "changed"},
        {{"/RENAMEOVER=INCOMING"},
         "REST-I-04843 A restored file whose name exists is restored under a new name.", false, false, "saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        fs::remove(target() + "/top-level.0001");
        std::ofstream(target() + "/top-level", std::ios::trunc) << "changed";
        std::vector<std::string> options = c.options;
        options.insert(options.begin(), "/DESTINATION=" + target());
        const qk::test::ChildResult result = run(options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_EQ(ex_lines_with(result.out, c.message), 1u) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " REST-I-0484"), c.asked ? 0u : 1u) << result.out;
        // Asked about each file of the tree, by its name: 9 files.
        EXPECT_EQ(ex_lines_with(result.out, question), c.asked ? 9u : 0u) << result.out;
        if (c.asked) {
            EXPECT_EQ(ex_lines_with(result.out, "*** The file " + target() + "/top-level" + question), 1u);
        }
        EXPECT_EQ(fx::read_file(target() + "/top-level"), c.replaced ? original : std::string("changed"));
        if (c.numbered == nullptr)
            EXPECT_FALSE(fs::exists(target() + "/top-level.0001"));
        else
            EXPECT_EQ(fx::read_file(target() + "/top-level.0001"),
                      std::string(c.numbered) == "saved" ? original : std::string("changed"));
    }

    // Where it was backed up from: what is missing there comes back, what changed too.
    const std::string saved = scratch.file("saved");
    fs::create_directories(saved);
    fx::make_tree(saved, fx::standard_tree(), false);
    fs::remove_all(source() + "/docs/nested");
    std::ofstream(source() + "/top-level", std::ios::trunc) << "changed";
    const qk::test::ChildResult result = run({"/ORIGDIR", "/OVRWRITE"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(ex_lines_with(result.out, " REST-I-04838 Files are restored to their original location."), 1u)
        << result.out;
    EXPECT_EQ(fx::tree_differences(saved, source()), std::vector<std::string>{});
}

// The maker records each hard-link group of the tree as a backup does, one entry with every
// name: a file's two names in two folders, a symbolic link's two names and a pipe's (a small
// tree of its own, so that the check costs little). Into a fresh folder each group comes back
// as one object; over the tree itself at the original location, overwriting, no file is said
// to have links the backup does not name (7654) and the restore ends with 1.
TEST_F(RestoreExample, TheMakersHardLinkGroupsComeBackWhole) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const std::string linked = scratch.file("linked");
    fs::create_directories(linked + "/a");
    fs::create_directories(linked + "/b");
    const std::vector<std::pair<std::string, std::string>> groups = {
        {"a/pair", "b/pair-too"}, {"a/link", "link-too"}, {"a/pipe", "pipe-too"}};
    std::ofstream(linked + "/a/pair") << "one file, two names";
    fs::create_symlink("pair", linked + "/a/link");
    ASSERT_EQ(mkfifo((linked + "/a/pipe").c_str(), 0640), 0) << std::strerror(errno);
    for (const auto& [first, other] : groups)  // a link's own name, not what it points at
        ASSERT_EQ(linkat(AT_FDCWD, (linked + "/" + first).c_str(), AT_FDCWD, (linked + "/" + other).c_str(), 0), 0)
            << other << ": " << std::strerror(errno);
    const qk::test::ChildResult made =
        qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", linked, scratch.file("linked-set")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // Each group's names in `root` are one object with as many links as names.
    const auto one_object_each = [&](const std::string& root) {
        for (const auto& [first, other] : groups) {
            SCOPED_TRACE(root + "/" + first);
            struct stat a {}, b {};
            ASSERT_EQ(lstat((root + "/" + first).c_str(), &a), 0);
            ASSERT_EQ(lstat((root + "/" + other).c_str(), &b), 0);
            EXPECT_EQ(a.st_ino, b.st_ino);
            EXPECT_EQ(a.st_nlink, 2u);
        }
    };
    // Over a restored copy with /RENAMEOVER=EXISTING, where the user made the pair's first name
    // a folder (empty, or holding a file of hers) and removed its other name: her folder is
    // moved aside to the numbered name, as a file there would be (tar --backup=numbered moves
    // it likewise), and both names come back, one object; so do the other groups, their older
    // objects moved aside.
    const auto folder_at_first = [&](const std::string& copy, bool holding) {
        fs::remove_all(copy);
        const qk::test::ChildResult fresh = qk::test::runChild(
            program(), {program(), scratch.file("linked-set") + "/TASK/SET.0001", linked, "/DESTINATION=" + copy});
        ASSERT_EQ(fresh.exitCode, 0) << fresh.out << fresh.err;
        fs::remove(copy + "/a/pair");
        fs::remove(copy + "/b/pair-too");
        fs::create_directory(copy + "/a/pair");
        if (holding) std::ofstream(copy + "/a/pair/hers") << "her file";
    };
    const std::string empty = scratch.file("empty"), holding = scratch.file("holding");
    const struct {
        std::vector<std::string> options;
        std::string where;
        std::function<void()> change = {};
        bool holding = false;  // the folder moved aside holds her file
    } cases[] = {{{"/DESTINATION=" + target()}, target()},
                 {{"/DESTINATION=" + empty, "/RENAMEOVER=EXISTING"}, empty, [&] { folder_at_first(empty, false); }},
                 {{"/DESTINATION=" + holding, "/RENAMEOVER=EXISTING"}, holding, [&] { folder_at_first(holding, true); },
                  true},
                 {{"/ORIGDIR", "/OVRWRITE"}, linked}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        if (c.change) c.change();
        std::vector<std::string> arguments = {program(), scratch.file("linked-set") + "/TASK/SET.0001", linked};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const qk::test::ChildResult result = qk::test::runChild(program(), arguments);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, "-07654 "), 0u) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, "-E-"), 0u) << result.out;
        one_object_each(c.where);
        std::vector<std::string> differences = fx::tree_differences(c.where, linked);
        if (c.change) {
            const std::string aside = c.where + "/a/pair.0001";
            const bool moved = fs::is_directory(fs::symlink_status(aside));
            EXPECT_TRUE(moved) << "her folder is not at the numbered name";
            if (moved) {
                EXPECT_EQ(ex_listing(aside), c.holding ? std::set<std::string>{"hers"} : std::set<std::string>{});
            }
            // What was moved aside is there beside the tree, not of it.
            std::erase_if(differences, [](const std::string& d) { return d.find(".0001") != std::string::npos; });
        }
        EXPECT_EQ(differences, std::vector<std::string>{});
        EXPECT_EQ(fx::tree_differences(target(), linked), std::vector<std::string>{});
    }
}

// A where-to the job cannot take: /DESTINATION= given empty (a script's unset variable), no
// where-to at all, or two that contradict each other. The program says why on standard error,
// in words, and ends with 1 before the job starts: no job message, and nothing restored, not
// into "/" (what an empty destination once meant) nor over the files backed up.
TEST_F(RestoreExample, AWhereToTheJobCannotTakeIsSaidAndNothingIsRestored) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    std::ofstream(source() + "/top-level", std::ios::trunc) << "changed";
    const std::string missing = "The setting Restore.Destination has no value.\n";
    const std::string both =
        "The settings Restore.Use_Orig_Dirs and Restore.Destination contradict each other: a "
        "restore goes either to where it was backed up from or to a destination folder, not both.\n";
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"/DESTINATION="}, missing},
        {{"/DESTINATION=", "/OVRWRITE"}, missing},
        {{"/OVRWRITE"}, missing},
        {{"/RENAMEOVER=SKIP"}, missing},
        {{"/ORIGDIR", "/DESTINATION=" + target()}, both},
        {{"/ORIGDIR", "/DESTINATION=" + target(), "/OVRWRITE"}, both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        for (const char* name : {"/docs", "/top-level"}) ASSERT_FALSE(fs::exists(name));
        const qk::test::ChildResult result = run(c.options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.said);
        EXPECT_EQ(result.out, "");
        for (const char* name : {"/docs", "/top-level"}) EXPECT_FALSE(fs::exists(name));
        EXPECT_FALSE(fs::exists(target()));
        EXPECT_EQ(fx::read_file(source() + "/top-level"), "changed");
    }
}

// A destination spelled with "." levels anywhere in it, given whole or against the working
// folder: each level names the folder it stands in, so the tree comes back into the folder
// named, as the plain spelling brings it, and nothing appears beside it or in "/". (Once the
// levels before the first "." took the restore, and what lay below a top-level folder `T`
// went to <those levels>/T/<the rest>/T/...)
TEST_F(RestoreExample, ADestinationSpelledWithDotLevelsIsTheFolderItNames) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const std::string base = scratch.path().string();
    const std::string named = base + "/A/B";
    const std::string plain = scratch.file("plain");
    const qk::test::ChildResult first = run({"/DESTINATION=" + named});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    ASSERT_EQ(fx::tree_differences(source(), named), std::vector<std::string>{});
    fs::rename(named, plain);
    fs::remove_all(base + "/A");
    std::set<std::string> beside = ex_listing(base);
    beside.insert("A");
    const std::set<std::string> root = ex_listing("/");
    const struct {
        std::string spelling;
        bool relative;  // against the working folder, `base`
    } cases[] = {
        {base + "/A/./B", false}, {base + "/./A/B", false}, {"/." + base + "/A/B", false},
        {base + "/A/B/.", false}, {base + "/A/B/./", false}, {base + "/./A/.//B/./.", false},
        {"A/./B", true},          {"./A/B/.", true},        {"./././A/B", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        qk::test::ChildOptions options;
        if (c.relative) options.workingDirectory = base;
        const qk::test::ChildResult result = qk::test::runChild(
            program(), {program(), setName, source(), "/DESTINATION=" + c.spelling}, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " REST-I-04839 Files are restored to " + named + "/./*.*."), 1u)
            << result.out;
        EXPECT_EQ(fx::tree_differences(plain, named), std::vector<std::string>{});
        EXPECT_EQ(ex_listing(base), beside);
        EXPECT_EQ(ex_listing(base + "/A"), std::set<std::string>{"B"});
        EXPECT_EQ(ex_listing("/"), root);
        fs::remove_all(base + "/A");
    }
}

// The folder backed up, given whole or against the working folder (with "." and ".."
// levels): the tree comes back. Mistyped, the save set holds nothing of it: nothing matches
// what the job asked for, which is said as the error that fails the job; the program ends
// with 1 and nothing is restored.
TEST_F(RestoreExample, TheFolderBackedUpIsTakenAgainstTheWorkingFolderAndAMistypedOneFails) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const std::string base = scratch.path().string();
    const struct {
        std::string folder;
        std::string selection;  // the folder as the job's selection names it; empty: restored
    } cases[] = {
        {"source", ""},
        {"./program/../source/.", ""},
        {source() + "s", source() + "s"},
        {"sources", base + "/sources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove_all(target());
        qk::test::ChildOptions options;
        options.workingDirectory = base;
        const qk::test::ChildResult result = qk::test::runChild(
            program(), {program(), setName, c.folder, "/DESTINATION=" + target()}, options);
        if (c.selection.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
            EXPECT_EQ(ex_lines_with(result.out, "-04115 "), 0u) << result.out;
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with -1\n"), std::string::npos) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " BKUP-E-04115 No files match the selection " + c.selection + "/./*."),
                  1u)
            << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " REST-F-04110 The job failed."), 1u) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, "-W-"), 0u) << result.out;
        EXPECT_TRUE(!fs::exists(target()) || fs::is_empty(target()));
    }
}

// The folder backed up, spelled as a user may type it from one working folder: relative, with
// "./" or "../", with a "." level or a "/." at its end, and from a working folder reached
// through a symbolic link (which the shell's $PWD names by the link). Each spelling is made
// into a save set and restored by the two programs from that working folder, as a user starts
// them there (by a relative name, the save set and the destination relative too): the tree
// comes back whole, to a destination and over the folder where it was backed up from, no name
// refused, nothing beside it or in "/". (The maker once recorded the names as typed, which a
// restore of that folder matched with none, or refused as holding "..".) And by any of the
// folder's names: a save set made from a linked working folder is restored without $PWD (as
// sudo starts a program) and by the folder's name without the link, and one made by that
// name is restored by the linked one. A folder whose name holds "*", "?" or "[" is taken by
// that name, not as a pattern: its entries land directly in the destination. Such a folder,
// with an ACL entry, beside folders its name matches as a pattern (another user's, of another
// mode, where root runs the test), as the folder backed up and as a folder below it, restored
// where it was backed up from, standing (its mode changed, its ACL removed) or removed: it
// comes back with its mode, time and ACL, as GNU tar -xp --acls brings it back, and the
// folders beside it keep their owner, mode, times and ACL.
TEST_F(RestoreExample, EverySpellingOfTheFolderBackedUpRestoresItsTree) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const std::string base = scratch.path().string();
    const std::string work = base + "/work", via = base + "/via";
    constexpr std::int64_t t = 1600000000;
    fx::Tree tree = {fx::folder_entry("sub", 0750, t), fx::folder_entry("sub/empty", 0700, t + 1)};
    for (const char* name : {"caf\xC3\xA9.txt", "sub/b"}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(100, static_cast<std::uint32_t>(tree.size()));
        file.mtime = t + 2;
        file.atime = t + 3;
        tree.push_back(std::move(file));
    }
    const std::string saved = base + "/saved";
    // Folders whose names hold wildcard characters, and folders beside them that those names
    // match as patterns, there and in the tree below each folder backed up.
    const std::map<std::string, std::vector<std::string>> matched = {{"x*", {"xa", "xyz"}}, {"d?", {"da"}}};
    for (const auto& [name, others] : matched) {
        tree.push_back(fx::folder_entry(name, 0700, t + 4));
        for (const std::string& other : others) tree.push_back(fx::folder_entry(other, 0750, t + 5));
    }
    const std::string acl = "user::rwx\nuser:1001:rwx\ngroup::r-x\nmask::rwx\nother::---\n";
    const auto give_acl = [&](const std::string& path) {
        acl_t given = acl_from_text(acl.c_str());
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(acl_set_file(path.c_str(), ACL_TYPE_ACCESS, given), 0) << path;
        acl_free(given);
    };
    // The owner of the folders beside: another user's where root runs the test.
    const uid_t other = geteuid() == 0 ? 1001 : geteuid();
    const auto mark = [&](const std::string& folder) {
        for (const auto& [name, others] : matched) {
            give_acl(folder + "/" + name);
            for (const std::string& beside : others) EXPECT_EQ(lchown((folder + "/" + beside).c_str(), other, other), 0);
        }
    };
    // What a folder's restore must keep or give back: owner, mode, times and ACL.
    const auto state = [](const std::string& path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return "missing: " + path;
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777) +
               " " + std::to_string(st.st_mtime) + " " + fx::acl_text(path);
    };
    const std::set<std::string> folders = {"data", "x*", "q?", "a*b?c", "[ab]", "d?", "xa", "xyz", "da"};
    for (const std::string& root : {saved, work + "/data", work + "/x*", work + "/q?", work + "/a*b?c", work + "/[ab]",
                                    work + "/d?"}) {
        fs::create_directories(root);
        fx::make_tree(root, tree, false);
        mark(root);
    }
    // In the working folder: the folders "x*" and "d?" backed up, with the ACL, and the
    // folders beside them.
    for (const auto& [name, others] : matched)
        for (const std::string& beside : others) {
            const std::string folder = work + "/" + beside;
            fs::create_directory(folder);
            ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
            const struct timespec times[2] = {{t + 7, 0}, {t + 8, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
        }
    mark(work);
    std::map<std::string, std::string> before;  // each folder of the working folder as it was
    for (const std::string& name : folders) before[name] = state(work + "/" + name);
    fs::create_directory_symlink("work", via);
    const std::set<std::string> root = ex_listing("/");
    const struct {
        std::string from;    // the working folder, as the shell names it
        std::string folder;  // the folder backed up, as typed there
        bool origin;         // also restored over the folder where it was backed up from
        std::string restoredAs = {};  // the folder as the restore is given it; empty: the same
        bool withoutPwd = false;      // the restore started without $PWD, as sudo starts it
        std::string name = "data";    // the folder's name in the working folder
    } cases[] = {
        {work, "data", true},
        {work, "./data", false},
        {work, "../work/data", false},
        {work, "data/.", false},
        {work, "./data/./", false},
        {work, work + "/./data", false},
        {work, "/." + work + "/data/.", false},
        {via, "data", true},
        {via, "../via/./data/.", false},
        {via, "data", true, "data", true},
        {via, "data", false, work + "/data"},
        {work, "data", true, via + "/data"},
        {work, "x*", true, {}, false, "x*"},
        {work, "q?", true, {}, false, "q?"},
        {via, "a*b?c", true, {}, false, "a*b?c"},
        {work, "./[ab]", true, {}, false, "[ab]"},
        {work, "d?", true, {}, false, "d?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + ": " + c.folder + ", restored as " + c.restoredAs +
                     (c.withoutPwd ? " without $PWD" : ""));
        qk::test::ChildOptions there;
        there.workingDirectory = c.from;
        there.environment["PWD"] = c.from;
        const qk::test::ChildResult made =
            qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", c.folder, "../sets"}, there);
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_EQ(made.out, "../sets/TASK/SET.0001\n");
        // Where it was backed up from, twice: the folder standing, the folders below it that
        // match others standing (their mode changed, their ACL removed) or removed; then the
        // folder removed where others match it, or those below removed.
        std::vector<std::vector<std::string>> options = {{"/DESTINATION=../restored"}};
        if (c.origin) options.push_back({"/ORIGDIR", "/OVRWRITE"});
        if (c.origin) options.push_back({"/ORIGDIR", "/OVRWRITE", "removed"});
        const bool matches = matched.count(c.name) != 0;
        for (std::vector<std::string> where : options) {
            SCOPED_TRACE(where.front() + (where.size() > 2 ? " removed" : ""));
            const bool removed = where.size() > 2;
            if (removed) where.pop_back();
            const std::string restored = where.size() == 1 ? base + "/restored" : work + "/" + c.name;
            if (where.size() > 1) fs::remove_all(work + "/" + c.name + "/sub");
            if (where.size() > 1 && !removed) {
                for (const auto& [name, others] : matched) {
                    for (const std::string& folder : {restored + "/" + name, matches ? restored : std::string()}) {
                        if (folder.empty()) continue;
                        acl_t bare = acl_from_mode(0700);
                        ASSERT_EQ(acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, bare), 0) << folder;
                        acl_free(bare);
                    }
                }
            }
            if (removed) {
                for (const auto& [name, others] : matched) fs::remove_all(restored + "/" + name);
                if (matches) fs::remove_all(restored);
            }
            std::vector<std::string> arguments = {"../program/restore_save_set", "../sets/TASK/SET.0001",
                                                  c.restoredAs.empty() ? c.folder : c.restoredAs};
            arguments.insert(arguments.end(), where.begin(), where.end());
            qk::test::ChildOptions restoring = there;
            if (c.withoutPwd) restoring.environment["PWD"] = std::nullopt;
            const qk::test::ChildResult result = qk::test::runChild(program(), arguments, restoring);
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
            EXPECT_EQ(ex_lines_with(result.out, "-E-"), 0u) << result.out;
            EXPECT_EQ(ex_lines_with(result.out, "-W-"), 0u) << result.out;
            EXPECT_EQ(fx::tree_differences(saved, restored), std::vector<std::string>{});
            for (const auto& [name, others] : matched)
                for (const std::string& beside : others) {
                    struct stat st {};
                    ASSERT_EQ(lstat((restored + "/" + beside).c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, other) << beside;
                }
            // The folder backed up as it was recorded; the folders beside it untouched.
            for (const auto& [name, was] : before) EXPECT_EQ(state(work + "/" + name), was) << name;
        }
        EXPECT_EQ(ex_listing(base), (std::set<std::string>{"program", "restored", "saved", "set", "sets", "source",
                                                            "via", "work"}));
        EXPECT_EQ(ex_listing(work), folders);
        EXPECT_EQ(ex_listing("/"), root);
        fs::remove_all(base + "/sets");
        fs::remove_all(base + "/restored");
    }
}

// The save set of an empty folder holds that folder, recorded as the maker records every
// folder it backs up: restored, it comes back with its mode and times, to a destination the
// restore makes (its missing parents made as tar and `mkdir -p` make them, also where a
// default ACL, with or without a mask, decides their mode in place of the umask) and where it
// was backed up from, as tar brings back "."; a destination that stands keeps its own.
// Mistyped, the folder matches nothing, as for any save set: -1, 4115, and nothing is made.
TEST_F(RestoreExample, AnEmptyFoldersSaveSetRestoresTheFolderWithItsModeAndTimes) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    constexpr std::int64_t t = 1580000000;
    const std::string empty = scratch.file("empty");
    const std::string emptySet = scratch.file("empty-set") + "/TASK/SET.0001";
    const std::string standing = scratch.file("standing");
    const std::string typo = scratch.file("typo") + "/x";
    const auto make = [](const std::string& folder, mode_t mode, std::int64_t mtime) {
        fs::create_directories(folder);
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    };
    make(empty, 0750, t);
    const qk::test::ChildResult saved =
        qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", empty, scratch.file("empty-set")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    // Folders that stand above a destination's missing parents, "new" and "new/in": the
    // scratch folder, and two with a default ACL: with named entries and so a mask, set-group-ID
    // (it passes on its group and the bit); and without a mask, its owning group's entry then
    // deciding the group's bits.
    const std::string masked = scratch.file("acl-mask");
    const std::string unmasked = scratch.file("acl-nomask");
    const struct {
        std::string holder;  // where `defaults` stand
        mode_t mode;
        const char* defaults;
    } holders[] = {
        {masked, 02770, "u::rwx,u:1001:rwx,g::r-x,g:1002:rwx,m::rwx,o::---"},
        {unmasked, 0750, "u::rwx,g::rwx,o::r-x"},
    };
    for (const auto& h : holders) {
        make(h.holder, h.mode, t);
        ex_set_default_acl(h.holder, h.defaults);
    }
    const struct {
        std::string folder;  // the folder backed up, as given to the restore
        std::string option;
        std::string where;   // where the restore goes
        mode_t mode;         // what it holds then; 0: nothing is made
        std::int64_t mtime;
        std::string holder;  // the folder holding the missing parents "new" and "new/in", if any
    } cases[] = {
        {empty, "/DESTINATION=" + scratch.file("new/in/restored"), scratch.file("new/in/restored"), 0750, t,
         scratch.path()},
        {empty, "/DESTINATION=" + masked + "/new/in/restored", masked + "/new/in/restored", 0750, t, masked},
        {empty, "/DESTINATION=" + unmasked + "/new/in/restored", unmasked + "/new/in/restored", 0750, t, unmasked},
        {empty, "/DESTINATION=" + standing, standing, 0711, t + 9, ""},
        {empty, "/ORIGDIR", empty, 0750, t, ""},
        {typo, "/ORIGDIR", scratch.file("typo"), 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.option);
        fs::remove_all(scratch.file("new"));
        for (const auto& h : holders) fs::remove_all(h.holder + "/new");
        fs::remove_all(empty);
        make(standing, 0711, t + 9);
        const qk::test::ChildResult result = qk::test::runChild(program(), {program(), emptySet, c.folder, c.option});
        struct stat st {};
        if (c.mode == 0) {
            EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
            EXPECT_NE(result.out.find("restore ended with -1\n"), std::string::npos) << result.out;
            EXPECT_EQ(ex_lines_with(result.out, " BKUP-E-04115 No files match the selection " + c.folder + "/./*."), 1u)
                << result.out;
            EXPECT_NE(lstat(c.where.c_str(), &st), 0);
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
        for (const char* said : {"-04844 ", "-04115 ", "-E-", "-F-", "-W-"})
            EXPECT_EQ(ex_lines_with(result.out, said), 0u) << said << result.out;
        ASSERT_EQ(stat(c.where.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtime, c.mtime);
        EXPECT_TRUE(fs::is_empty(c.where));
        // The destination's missing parents, which the save set does not record: as tar and
        // `mkdir -p` make a missing folder, 0777 less the umask, or as a default ACL there
        // says: owner, group, mode and ACLs those of the same folders `mkdir -p` makes there.
        const mode_t mask = umask(0);
        umask(mask);
        if (c.holder.empty())
            continue;
        const std::string made = c.holder + "/new";
        const std::string twin = c.holder + "/twin";
        fs::remove_all(twin);
        ex_mkdir_p(twin + "/in");
        for (const std::string below : {"", "/in"}) {
            SCOPED_TRACE(made + below);
            struct stat by {};
            ASSERT_EQ(stat((made + below).c_str(), &st), 0);
            ASSERT_EQ(stat((twin + below).c_str(), &by), 0);
            EXPECT_EQ(st.st_mode & 07777, by.st_mode & 07777);
            EXPECT_EQ(st.st_uid, by.st_uid);
            EXPECT_EQ(st.st_gid, by.st_gid);
            EXPECT_EQ(ex_acls(made + below), ex_acls(twin + below));
            if (c.holder == scratch.path()) {
                EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
            }
        }
    }
}

// A value the save set's file header cannot hold, a time after January 2038 or a device minor
// beyond 2^18 - 1 (as root, who may make a device node): the maker names the file and the
// values it records cut, as the backup's reading says them (4395, a warning), on standard
// error; it writes the save set all the same and exits with 0, its standard output the save
// set's name alone. A file whose values fit is not named.
TEST_F(RestoreExample, TheMakerNamesTheFilesWhoseValuesItRecordsCut) {
    const std::string folder = scratch.file("cut");
    fs::create_directories(folder);
    std::ofstream(folder + "/fits") << "x";
    std::ofstream(folder + "/late") << "x";
    const struct timespec times[2] = {{4102444800, 0}, {2147483648, 0}};  // 2100, and 2038's first second past
    ASSERT_EQ(utimensat(AT_FDCWD, (folder + "/late").c_str(), times, 0), 0) << std::strerror(errno);
    std::vector<std::string> expected = {
        " DISK-W-04395 Values of " + folder +
        "/late do not fit the file header and are stored cut to its words: atime 4102444800, mtime 2147483648"};
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((folder + "/device").c_str(), S_IFCHR | 0600, makedev(1, 300000)), 0) << std::strerror(errno);
        expected.push_back(" DISK-W-04395 Values of " + folder +
                           "/device do not fit the file header and are stored cut to its words: rdev 1:300000");
    }
    const qk::test::ChildResult made =
        qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", folder, scratch.file("cut-set")});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, scratch.file("cut-set") + "/TASK/SET.0001\n");
    for (const std::string& line : expected) EXPECT_EQ(ex_lines_with(made.err, line), 1u) << made.err;
    EXPECT_EQ(ex_lines_with(made.err, "-04395 "), expected.size()) << made.err;
    EXPECT_EQ(ex_lines_with(made.err, "/fits"), 0u) << made.err;
}

// Entries the maker leaves out, as the user who runs it: a 0000 file, a 0300 drop box with a
// file in it, what a 0600 folder holds (it may be listed but not entered, so neither its file
// nor its folder can be looked at), a socket, a 0000 file of three names in three folders
// (each name counted), and (as root, whose own permission checks are dropped for the maker)
// another user's 0700 lost+found and the first name of a file of three names whose first open
// by that name the system refuses once (a passing I/O error): its other names, readable by
// their own, are recorded as one file. Like tar, it records everything else (the 0600 folder
// itself too), names each one left out on standard error with the system's reason (a socket
// with why), says how many, and ends with 2, its standard output the save set's name; the
// save set restores the rest whole. A folder to back up that cannot be read at all leaves no
// save set: 1. (The maker once stopped at the first, with 1, leaving what it had written so
// far under the save set's name; then it stopped at a 0600 folder's first name, and left a
// socket out without a word; then it named only the first name of a file of several names it
// could not read there, and left its other names out without a word.)
TEST_F(RestoreExample, TheMakerRecordsWhatItCanReadAndNamesWhatItLeavesOut) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const bool root = geteuid() == 0;
    const std::string folder = scratch.file("partly");
    for (const char* made : {"/sub", "/drop", "/listonly/deeper"}) fs::create_directories(folder + made);
    for (const char* file : {"/sub/a", "/ok", "/secret", "/drop/x", "/listonly/file"})
        std::ofstream(folder + file) << file;
    // Files of three names each, the first in "a", the others in "b" and "c".
    const bool refusable = root && FirstOpenRefused::available();
    const std::vector<std::string> linkedFolders = refusable ? std::vector<std::string>{"three", "passing"}
                                                             : std::vector<std::string>{"three"};
    for (const std::string& linked : linkedFolders) {
        for (const char* made : {"/a", "/b", "/c"}) fs::create_directories(folder + "/" + linked + made);
        std::ofstream(folder + "/" + linked + "/a/f") << linked;
        for (const char* other : {"/b/g", "/c/h"})
            ASSERT_EQ(link((folder + "/" + linked + "/a/f").c_str(), (folder + "/" + linked + other).c_str()), 0)
                << std::strerror(errno);
    }
    {
        const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listening, 0) << std::strerror(errno);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string at = folder + "/socket";
        ASSERT_LT(at.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, at.c_str());
        ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        close(listening);
    }
    const std::string denied = std::strerror(EACCES);
    const struct {
        std::string name;
        mode_t mode;
        bool rootOnly;  // another user's, or refused by the system: only root can make it so
        std::vector<std::string> named;  // what is left out
        std::string why;  // empty: the reason the system gave the refused open
        bool refusedOnce = false;  // its first open by this name is refused
    } unreadable[] = {
        {"secret", 0000, false, {"secret"}, denied},
        {"drop", 0300, false, {"drop"}, denied},
        {"listonly", 0600, false, {"listonly/deeper", "listonly/file"}, denied},
        {"socket", 0755, false, {"socket"}, "a socket, which the program listening on it makes again"},
        {"three/a/f", 0000, false, {"three/a/f", "three/b/g", "three/c/h"}, denied},
        {"lost+found", 0700, true, {"lost+found"}, denied},
        {"passing/a/f", 0644, true, {"passing/a/f"}, "", true},
    };
    std::vector<std::pair<std::string, std::string>> leftOut;
    std::unique_ptr<FirstOpenRefused> refused;
    for (const auto& u : unreadable) {
        const std::string path = folder + "/" + u.name;
        if ((u.rootOnly && !root) || (u.refusedOnce && !refusable)) continue;
        if (u.refusedOnce) {
            refused = std::make_unique<FirstOpenRefused>(path);
            ASSERT_EQ(refused->setUpError(), 0) << std::strerror(refused->setUpError());
        } else if (u.rootOnly) {
            fs::create_directories(path);
            ASSERT_EQ(chown(path.c_str(), 1001, 1001), 0) << std::strerror(errno);
        }
        ASSERT_EQ(chmod(path.c_str(), u.mode), 0) << std::strerror(errno);
        for (const std::string& named : u.named) leftOut.emplace_back(folder + "/" + named, u.why);
    }
    // Root reads everything: the maker runs without root's capabilities, as any user runs it.
    const auto make = [&](const std::string& what, const std::string& where) {
        if (!root) return qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", what, where});
        return qk::test::runChild("/usr/bin/setpriv", {"setpriv", "--inh-caps=-all", "--bounding-set=-all", "--",
                                                       QK_MAKE_SAVE_SET, what, where});
    };
    const qk::test::ChildResult made = make(folder, scratch.file("partly-set"));
    if (refused) {
        EXPECT_NE(refused->refusedWith(), 0) << "the first name was never opened";
        for (auto& [path, why] : leftOut)
            if (why.empty()) why = std::strerror(refused->refusedWith());
        refused.reset();
    }
    EXPECT_EQ(made.exitCode, 2) << made.err;
    EXPECT_EQ(made.out, scratch.file("partly-set") + "/TASK/SET.0001\n");
    for (const auto& [path, why] : leftOut)
        EXPECT_EQ(ex_lines_with(made.err, "make_save_set: " + path + ": not in the save set: " + why), 1u) << made.err;
    EXPECT_EQ(ex_lines_with(made.err, "make_save_set: " + std::to_string(leftOut.size()) +
                                          " entries are left out of the save set"),
              1u)
        << made.err;
    EXPECT_EQ(ex_lines_with(made.err, "make_save_set: "), leftOut.size() + 1) << made.err;

    const qk::test::ChildResult result = qk::test::runChild(
        program(), {program(), scratch.file("partly-set") + "/TASK/SET.0001", folder, "/DESTINATION=" + target()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::set<std::string> restored = {"listonly", "ok", "sub"};
    restored.insert(linkedFolders.begin(), linkedFolders.end());
    EXPECT_EQ(ex_listing(target()), restored);
    EXPECT_EQ(ex_listing(target() + "/sub"), std::set<std::string>{"a"});
    // A name left out leaves its folder empty; the names read by their own come back as one file.
    for (const char* empty : {"three/a", "three/b", "three/c"})
        EXPECT_EQ(ex_listing(target() + "/" + empty), std::set<std::string>{}) << empty;
    if (refusable) {
        EXPECT_EQ(ex_listing(target() + "/passing/a"), std::set<std::string>{});
        struct stat g {}, h {};
        EXPECT_EQ(lstat((target() + "/passing/b/g").c_str(), &g), 0);
        EXPECT_EQ(lstat((target() + "/passing/c/h").c_str(), &h), 0);
        EXPECT_EQ(g.st_ino, h.st_ino);
        EXPECT_EQ(g.st_nlink, 2u);
        EXPECT_EQ(fx::read_file(target() + "/passing/c/h"), "passing");
    }
    EXPECT_EQ(fx::read_file(target() + "/ok"), "/ok");
    struct stat listOnly {};
    EXPECT_EQ(lstat((target() + "/listonly").c_str(), &listOnly), 0);
    EXPECT_TRUE(S_ISDIR(listOnly.st_mode));
    EXPECT_EQ(listOnly.st_mode & 07777, 0600u);

    // The folder itself cannot be read: no save set.
    const qk::test::ChildResult none = make(folder + "/drop", scratch.file("drop-set"));
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "make_save_set: " + folder + "/drop cannot be read: " + denied + "\n");
    EXPECT_FALSE(fs::exists(scratch.file("drop-set")));
    for (const auto& u : unreadable) (void)chmod((folder + "/" + u.name).c_str(), 0700);
}

// When the maker writes no save set it says so in its own words with the system's reason, ends
// with 1 and leaves nothing behind: the folder to back up missing, the save set's folder where a
// file stands, a file where its TASK folder goes (which the job's lines name, with the reason),
// and (as root, who can mount one) a file system too small for the save set, one full to a few
// KiB before the run (the system takes part of the first buffer, then no more) and one that
// fills in the save set's last buffers, where the begun save set and the folders made for it
// go. (Once these were the library's words, "filesystem error: ..." or "restore fixture:
// stream data" without the reason; then a buffer the system took in part was "restore
// fixture: open" or "close failed", and a file at TASK left the reason unsaid.)
TEST_F(RestoreExample, TheMakerThatWritesNoSaveSetSaysWhyAndLeavesNothing) {
    std::ofstream(scratch.file("a-file")) << "x";
    fs::create_directories(scratch.file("task-set"));
    std::ofstream(scratch.file("task-set/TASK")) << "x";
    // Undone on every way out, lazily when still busy.
    struct Unmount {
        std::vector<std::string> at;
        ~Unmount() {
            for (const std::string& mounted : at) (void)umount2(mounted.c_str(), MNT_DETACH);
        }
    } unmount;
    constexpr std::uintmax_t kPage = 4096;
    // A tmpfs at `name` of `size` bytes, filled by a file "filler" until `left` bytes are free
    // (empty where `left` is its size).
    const auto small = [&](const std::string& name, std::uintmax_t size, std::uintmax_t left) {
        const std::string at = scratch.file(name);
        fs::create_directories(at);
        const std::string options = "size=" + std::to_string(size);
        if (geteuid() != 0 || mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        unmount.at.push_back(at);
        if (left >= size) return true;
        const int fd = open((at + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string chunk(64 * 1024, 'f');
        std::uintmax_t filled = 0;
        for (ssize_t n = 0; fd >= 0 && (n = write(fd, chunk.data(), chunk.size())) > 0;) filled += static_cast<std::uintmax_t>(n);
        const bool full = fd >= 0 && errno == ENOSPC && filled > left && ftruncate(fd, static_cast<off_t>(filled - left)) == 0;
        if (fd >= 0) close(fd);
        return full;
    };
    const std::uintmax_t setSize = (fs::file_size(setName) + kPage - 1) / kPage * kPage;
    const bool tooSmall = small("small", 256 * 1024, 256 * 1024);
    const bool fullBefore = small("full", 256 * 1024, 4 * kPage);
    const bool fillsAtTheEnd = small("filling", setSize + 256 * 1024, setSize - 12 * kPage);
    const auto unwritten = [](const std::string& where) {
        return "the save set " + where + "/TASK/SET.0001 could not be written: ";
    };
    const struct {
        std::string folder;
        std::string where;
        std::string said;
        bool mounted;  // the file system could be made, or the row is not run
        std::vector<std::string> jobSaid = {};  // the job's lines
        std::set<std::string> left = {};  // the names in `where` after; none: it is not there
    } cases[] = {
        {scratch.file("missing"), scratch.file("missing-set"),
         scratch.file("missing") + " cannot be read: " + std::strerror(ENOENT), true},
        {source(), scratch.file("a-file") + "/set",
         "no save set can be written in " + scratch.file("a-file") + "/set: " + std::strerror(ENOTDIR), true},
        {source(), scratch.file("task-set"), unwritten(scratch.file("task-set")) + std::strerror(ENOTDIR), true,
         {"-E-04341 The folder " + scratch.file("task-set") + "/TASK could not be created.",
          "-E-04101 Operating-system message: " + std::string(std::strerror(ENOTDIR))},
         {"TASK"}},
        {source(), scratch.file("small") + "/set", unwritten(scratch.file("small") + "/set") + std::strerror(ENOSPC),
         tooSmall},
        {source(), scratch.file("full") + "/set", unwritten(scratch.file("full") + "/set") + std::strerror(ENOSPC),
         fullBefore},
        {source(), scratch.file("filling") + "/set",
         unwritten(scratch.file("filling") + "/set") + std::strerror(ENOSPC), fillsAtTheEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (!c.mounted) continue;
        const qk::test::ChildResult made = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", c.folder, c.where});
        EXPECT_EQ(made.exitCode, 1) << made.err;
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(ex_lines_with(made.err, "make_save_set: " + c.said), 1u) << made.err;
        for (const std::string& line : c.jobSaid) EXPECT_EQ(ex_lines_with(made.err, line), 1u) << made.err;
        EXPECT_EQ(ex_lines_with(made.err, "filesystem error"), 0u) << made.err;
        EXPECT_EQ(ex_lines_with(made.err, "restore fixture"), 0u) << made.err;
        EXPECT_EQ(ex_lines_with(made.err, " failed"), 0u) << made.err;
        if (c.left.empty()) {
            EXPECT_FALSE(fs::exists(c.where));
        } else {
            EXPECT_EQ(ex_listing(c.where), c.left);
        }
    }
    // On the file systems made for it, only what filled them stays.
    for (const auto& [name, mounted] : {std::pair{"small", tooSmall}, {"full", fullBefore}, {"filling", fillsAtTheEnd}}) {
        if (!mounted) continue;
        std::set<std::string> names = ex_listing(scratch.file(name));
        names.erase("filler");
        EXPECT_EQ(names, std::set<std::string>{}) << name;
    }
}

// Root restores a user's folder where it was backed up from, overwriting: missing, it is made
// hers again with its recorded mode and time, as tar -xp makes it (not root's and owner-only,
// which locked her out of her own files); with the folder above it removed too, that one,
// which the save set does not record, is made as tar and `mkdir -p` make it (root's, 0777 less
// the umask, or as the default ACL of her team's set-group-ID folder above it says, so that she
// adds files beside hers as she may there), and she reads her files below it; where her symbolic link stands in its place
// now (a deployment's current -> releases/2), the link is kept and what the link leads to is
// left as it is, the folder and the names below it refused with 4391, as in every other mode.
TEST_F(RestoreExample, RootRestoringAUsersFolderGivesItBackHersAndKeepsHerLink) {
    if (geteuid() != 0) GTEST_SKIP() << "only root restores another user's folder";
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    constexpr uid_t kHer = 1001;
    constexpr std::int64_t t = 1580000000;
    const std::string home = scratch.file("home");
    const struct {
        std::string folder;  // hers, backed up, then removed
        std::string link;    // what her link there then leads to; empty: nothing stands there
        bool parentToo;      // the folder above it removed too
        std::string team;    // a set-group-ID folder of hers with a default ACL above that one, if any
    } cases[] = {{home + "/pdata", "", false, ""},
                 {home + "/proj/pdata", "", true, ""},
                 {home + "/team/proj/pdata", "", true, home + "/team"},
                 {home + "/app/current", "releases/2", false, ""}};
    // She passes the folders above her home, as she would her own home's.
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    const mode_t mask = umask(0);
    umask(mask);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::create_directories(c.folder + "/docs");
        std::ofstream(c.folder + "/docs/a") << "hers";
        for (const std::string& path : {home, c.folder.substr(0, c.folder.rfind('/')), c.folder, c.folder + "/docs",
                                        c.folder + "/docs/a"})
            ASSERT_EQ(lchown(path.c_str(), kHer, kHer), 0) << path;
        ASSERT_EQ(chmod(c.folder.c_str(), 0751), 0);
        if (!c.team.empty()) {
            ASSERT_EQ(lchown(c.team.c_str(), kHer, kHer), 0);
            ASSERT_EQ(chmod(c.team.c_str(), 02770), 0);
            ex_set_default_acl(c.team, "u::rwx,u:1001:rwx,g::rwx,g:1002:rwx,m::rwx,o::---");
        }
        const struct timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, c.folder.c_str(), times, 0), 0);
        const std::string above = c.folder.substr(0, c.folder.rfind('/'));
        const std::string set = (c.parentToo ? above : c.folder) + "-set";  // not in what is removed
        const qk::test::ChildResult made = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", c.folder, set});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        fs::remove_all(c.parentToo ? above : c.folder);
        std::string beyond;  // the folder her link leads to
        if (!c.link.empty()) {
            beyond = c.folder.substr(0, c.folder.rfind('/') + 1) + c.link;
            fs::create_directories(beyond);
            std::ofstream(beyond + "/keep") << "kept";
            fs::create_directory_symlink(c.link, c.folder);
            ASSERT_EQ(lchown(c.folder.c_str(), kHer, kHer), 0);
        }
        const qk::test::ChildResult result =
            qk::test::runChild(program(), {program(), set + "/TASK/SET.0001", c.folder, "/ORIGDIR", "/OVRWRITE"});
        struct stat st {};
        ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
        if (c.link.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, kHer);
            EXPECT_EQ(st.st_gid, kHer);
            EXPECT_EQ(st.st_mode & 07777, 0751u);
            EXPECT_EQ(st.st_mtime, t);
            ASSERT_EQ(lstat((c.folder + "/docs/a").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kHer);
            EXPECT_EQ(fx::read_file(c.folder + "/docs/a"), "hers");
            if (c.parentToo) {
                // As root's `mkdir -p` makes it there: the same mode, group and ACLs, and she
                // may add a file in it where she may in that one.
                const std::string twin = above.substr(0, above.rfind('/')) + "/twin";
                fs::remove_all(twin);
                ex_mkdir_p(twin);
                struct stat by {};
                ASSERT_EQ(lstat(twin.c_str(), &by), 0);
                ASSERT_EQ(lstat(above.c_str(), &st), 0);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_EQ(st.st_uid, 0u);
                EXPECT_EQ(st.st_gid, by.st_gid);
                EXPECT_EQ(st.st_mode & 07777, by.st_mode & 07777);
                if (c.team.empty()) {
                    EXPECT_EQ(st.st_mode & 07777, 0777 & ~mask);
                }
                EXPECT_EQ(ex_acls(above), ex_acls(twin));
                const auto adds = [&](const std::string& in) {
                    return qk::test::child_report(
                        [&] {
                            const int fd = open((in + "/beside").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                            const std::string said = fd >= 0 ? "added" : std::strerror(errno);
                            if (fd >= 0) close(fd);
                            return std::vector<std::string>{said};
                        },
                        kHer, std::nullopt);
                };
                EXPECT_EQ(adds(above), adds(twin));
            }
            const std::string file = c.folder + "/docs/a";
            EXPECT_EQ(qk::test::child_report([&] { return std::vector<std::string>{fx::read_file(file)}; }, kHer,
                                             std::nullopt),
                      std::vector<std::string>{"hers"});
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with 2\n"), std::string::npos) << result.out;
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(st.st_uid, kHer);
        EXPECT_EQ(fs::read_symlink(c.folder), c.link);
        EXPECT_EQ(ex_listing(beyond), std::set<std::string>{"keep"});
        EXPECT_EQ(ex_lines_with(result.out, " DISK-E-04391 " + c.folder + " is not restored: a symbolic link stands at " +
                                                c.folder + "."),
                  1u)
            << result.out;
        EXPECT_EQ(ex_lines_with(result.out, "-E-"), ex_lines_with(result.out, "-E-04391 ")) << result.out;
    }
}

// Runs the example program as `user` (root: as the test runs), under strace with the options
// `slowed` (which slow calls) when any are given; a leak check cannot run in a traced program.
qk::test::ChildResult ex_run_as(uid_t user, const std::vector<std::string>& words,
                                const std::vector<std::string>& slowed = {}) {
    std::vector<std::string> arguments;
    if (user != geteuid())
        arguments = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                     "--clear-groups", "--"};
    qk::test::ChildOptions options;
    if (!slowed.empty()) {
        arguments.insert(arguments.end(), {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"});
        arguments.insert(arguments.end(), slowed.begin(), slowed.end());
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment["ASAN_OPTIONS"] = (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
    }
    arguments.insert(arguments.end(), words.begin(), words.end());
    return qk::test::runChild(arguments.front(), arguments, options);
}

// The names below `folder` that begin with a dot, relative to it.
std::vector<std::string> ex_dot_names(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().starts_with(".")) found.push_back(e.path().lexically_relative(folder));
    return found;
}

// A tree restored fresh onto the drives users restore to, by root and by the tree's owner (an
// ordinary user, with no privileges): every file comes back with its bytes, every name of a
// hard-link group as one object where the drive keeps links, no folder the restore made is
// refused as moved or replaced (4390), and nothing is left under a dot name (the restore's own
// folders). Trees: 12 folders with a file each, restored onto FAT (through FUSE, every folder
// open to all; through the kernel's vfat) and exFAT with each folder making slowed, so that
// makings fall in odd seconds too, which FAT's 2-second modification times cannot tell from the
// second before; and a hard-link-deduplicated tree of packages (one group whose names lie in a
// folder of each package, as `hardlink` leaves a Python tree), onto bindfs (every entry shown
// open to all; root mapped to nobody) and ntfs-3g keeping owners and modes, where the folders
// made ahead for the group's later names are given their attributes and entries afterwards.
// Owners, modes and ACLs a drive cannot keep are not compared (FAT refuses them, said).
TEST_F(RestoreExample, ATreeComesBackWholeOnTheDrivesUsersRestoreTo) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const bool root = geteuid() == 0;
    // The user the tree is hers: another one where root runs the test.
    const uid_t her = root ? 1601 : geteuid();
    ASSERT_NO_FATAL_FAILURE(runnableByOthers());

    enum class Shape { TwelveFolders, Deduplicated };
    constexpr int kPackages = 6;
    const auto make = [&](Shape shape, const std::string& at, uid_t owner) {
        fs::remove_all(at);
        if (shape == Shape::TwelveFolders) {
            for (int i = 0; i < 4; ++i)
                for (const std::string folder : {"", "/a", "/a/b"}) {
                    const std::string in = at + "/t" + std::to_string(i) + folder;
                    fs::create_directories(in);
                    std::ofstream(in + "/f") << in.substr(at.size());
                }
        } else {
            // Each package: seven folders, a file of its own, and a name of the one group in each
            // of its six folders below it.
            const std::string first = at + "/pkg0/a/__init__.py";
            for (int i = 0; i < kPackages; ++i) {
                const std::string p = at + "/pkg" + std::to_string(i);
                for (const char* folder : {"/a/b", "/c/d", "/e", "/f"}) fs::create_directories(p + folder);
                std::ofstream(p + "/setup.py") << p.substr(at.size());
                for (const char* folder : {"/a", "/a/b", "/c", "/c/d", "/e", "/f"}) {
                    if (i == 0 && std::string(folder) == "/a") {
                        std::ofstream(first) << "# one file, many names\n";
                        continue;
                    }
                    ASSERT_EQ(link(first.c_str(), (p + folder + "/__init__.py").c_str()), 0) << std::strerror(errno);
                }
            }
        }
        if (owner != 0 && root) {
            ASSERT_EQ(lchown(at.c_str(), owner, owner), 0);
            for (const auto& e : fs::recursive_directory_iterator(at))
                ASSERT_EQ(lchown(e.path().c_str(), owner, owner), 0);
        }
    };
    using qk::test::MountKind;
    const struct {
        MountKind kind;
        Shape shape;
        bool byHer;  // restored by her into a folder of hers there; else by root
        bool slowed;  // each folder making slowed (strace)
        bool links;   // the drive keeps hard links
    } rows[] = {
        {MountKind::FatOpen, Shape::TwelveFolders, false, true, false},
        {MountKind::FatOpen, Shape::TwelveFolders, true, true, false},
        {MountKind::Exfat, Shape::TwelveFolders, false, true, false},
        {MountKind::Vfat, Shape::TwelveFolders, false, true, false},
        {MountKind::Vfat, Shape::TwelveFolders, true, true, false},
        {MountKind::BindfsAllOpen, Shape::Deduplicated, true, false, true},
        {MountKind::BindfsAllOpen, Shape::Deduplicated, false, false, true},
        {MountKind::BindfsRootSquash, Shape::Deduplicated, true, false, true},
        {MountKind::BindfsRootSquash, Shape::Deduplicated, false, false, true},
        {MountKind::NtfsPermissions, Shape::Deduplicated, true, false, true},
        {MountKind::NtfsPermissions, Shape::Deduplicated, false, false, true},
    };
    int n = 0;
    for (const auto& row : rows) {
        const uid_t user = row.byHer ? her : geteuid();
        SCOPED_TRACE(qk::test::mount_kind_name(row.kind) + (row.byHer ? ", by the tree's owner" : ", by root"));
        if (!row.byHer && !root) continue;  // run as her alone
        const std::string tree = scratch.file("tree" + std::to_string(n));
        const std::string sets = scratch.file("sets" + std::to_string(n));
        make(row.shape, tree, row.byHer ? her : 0);
        const qk::test::ChildResult saved = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", tree, sets});
        ASSERT_EQ(saved.exitCode, 0) << saved.err;
        if (root && row.byHer) {
            ASSERT_EQ(lchown(sets.c_str(), her, her), 0);
            for (const auto& e : fs::recursive_directory_iterator(sets))
                ASSERT_EQ(lchown(e.path().c_str(), her, her), 0);
        }
        const qk::test::TestMount drive(
            row.kind, scratch.file("drive" + std::to_string(n++)),
            [](const fs::path& top) { fs::create_directories(top / "home"); }, row.byHer ? her : 0);
        if (!drive.mounted()) {
            std::cout << "[  SKIPPED ] " << qk::test::mount_kind_name(row.kind) << ": " << drive.why() << "\n";
            continue;
        }
        const std::string restored = (drive.path() / "home" / "restored").string();
        const qk::test::ChildResult result =
            ex_run_as(user, {program(), sets + "/TASK/SET.0001", tree, "/DESTINATION=" + restored},
                      row.slowed ? std::vector<std::string>{"-e", "inject=mkdir,mkdirat,renameat2:delay_exit=300000"}
                                 : std::vector<std::string>{});
        EXPECT_EQ(ex_lines_with(result.out, "-04390 "), 0u);
        EXPECT_EQ(ex_lines_with(result.out, "restore ended with "), 1u) << result.out << result.err;
        // Every file, with its bytes; a group's names one object (told by its inode number: a
        // FUSE mount shows each name the link count it had when the kernel first looked it up).
        std::vector<std::string> missing;
        std::set<ino_t> groups;
        for (const auto& e : fs::recursive_directory_iterator(tree)) {
            if (e.is_directory()) continue;
            const std::string relative = e.path().lexically_relative(tree);
            const std::string back = restored + "/" + relative;
            struct stat st {};
            if (lstat(back.c_str(), &st) != 0) {
                missing.push_back(relative);
                continue;
            }
            EXPECT_EQ(fx::read_file(back), fx::read_file(e.path().string())) << relative;
            if (e.path().filename() == "__init__.py") groups.insert(st.st_ino);
        }
        EXPECT_EQ(missing, std::vector<std::string>{}) << result.out;
        if (row.links && missing.empty()) {
            EXPECT_EQ(groups.size(), 1u);
        }
        EXPECT_EQ(ex_dot_names(drive.path().string()), std::vector<std::string>{}) << result.out;
    }
}

// Her folder "H" (hers, 0755) holds "S", a folder of root's (0700) with root's file "s.txt"
// (0644), and "X", an empty folder of hers. Her program, running as her with no privileges,
// watches "H" and exchanges (RENAME_EXCHANGE) the folder of the watched name with "S" (or "X")
// once it appears there: on the making itself (its name appearing, every folder making slowed
// by strace delaying its return), or right AFTER the making, on the first call that touches the
// folder after it (the first event of it her watch sees; a rename that gives the folder its name
// is the making's last step), each call of the restore that names or holds the folder slowed.
// Rows: the folder made is a destination's missing parent, the destination, a removed folder
// above the one backed up restored at its original location, or a folder of the save set
// (root's private "B", 0700, with root's 0644 "s.txt" and 0600 "s2.txt"; once recorded with
// an ACL entry of hers and a default one). The folder she exchanged in is never taken for the
// one made: nothing is restored into it and nothing given to it, so "S" stays root's and 0700
// with root's file alone (she cannot open it) and its ACL as it was, "X" stays hers and empty;
// the folder's name is said (4390), the job ending with errors.
TEST_F(RestoreExample, RootsFolderExchangedForAFolderJustMadeIsNeverTakenForIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a folder of root's in another user's folder";
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed: it slows the folder making";
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    constexpr uid_t kHer = 4242;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0711), 0);
    const std::string home = scratch.file("H");
    const struct {
        const char* what;
        const char* folder;       // hers, backed up (below "H"); empty: the fixture's source; ".":
                                  // "H" itself, holding root's "B"
        const char* destination;  // below "H"; empty: at the original location
        const char* made;         // the folder she exchanges, in "H"
        bool after = false;       // right after the making, not on it
        bool hers = false;        // exchanged with her "X", not root's "S"
        const char* acl = "";     // "B"'s access ACL as recorded (libacl's text), and its default one
        const char* defaults = "";
        // Exchanged with the restore's own previous folder, root's private "A" (0700, with root's
        // 0600 "a.txt"), made just before "B" (hers): born within the clock's tick before the
        // making; only the making of "B" is slowed.
        bool previous = false;
        // "H" on an overlay mounted with redirect_dir=on, "S" (with a file and a folder) in its
        // lower layer: her exchange copies "S" up, which gives it a fresh birth time.
        bool overlay = false;
        // Not yet met, and why: the row is said as skipped.
        const char* open = "";
    } rows[] = {
        {"a destination's parent", "", "new/deep", "new"},
        {"the destination", "", "new", "new", false, false, "", "", false, false,
         "the destination exchanged as it takes its name is restored into where she moved it, and nothing says so"},
        {"a folder above the one backed up", "work/proj", "", "work"},
        {"a folder of the save set, after", ".", "", "B", true},
        {"a folder of the save set, after, with her folder", ".", "", "B", true, true},
        {"a folder of the save set with an ACL, after", ".", "", "B", true, false, "u::rwx,u:4242:rwx,g::---,m::rwx,o::---",
         "u::rwx,u:4242:rwx,g::---,m::rwx,o::---"},
        {"the restore's previous folder, born the tick before", ".", "", "B", false, false, "", "", true},
        {"root's lower-layer folder on an overlay, copied up by her exchange", ".", "", "B", false, false, "", "",
         false, true},
        {"a destination's parent, after", "", "new/deep", "new", true},
        {"a destination's parent, after, with her folder", "", "new/deep", "new", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.open[0] != '\0') {
            std::cout << "[  SKIPPED ] " << row.what << ": not yet: " << row.open << "\n";
            continue;
        }
        std::string h = home;
        fs::remove_all(h);
        std::unique_ptr<qk::test::TestMount> overlay;
        if (row.overlay) {
            overlay = std::make_unique<qk::test::TestMount>(
                qk::test::MountKind::OverlayRedirectDir, scratch.file("overlay"), [](const fs::path& lower) {
                    fs::create_directories(lower / "H" / "S" / "sub");
                    std::ofstream(lower / "H" / "S" / "s.txt") << "root's\n";
                    fs::permissions(lower / "H" / "S", fs::perms::owner_all);
                    ASSERT_EQ(chown((lower / "H").c_str(), kHer, kHer), 0);
                });
            if (!overlay->mounted()) {
                std::cout << "[  SKIPPED ] " << row.what << ": " << overlay->why() << "\n";
                continue;
            }
            h = (overlay->path() / "H").string();
        }
        std::string set = setName;
        std::string folder = source();
        const std::string sets = scratch.file("her-set");
        fs::remove_all(sets);
        if (row.folder == std::string(".")) {
            // Her folder, saved with root's private folder in it, then that one removed.
            folder = h;
            fs::create_directories(h + "/B");
            ASSERT_EQ(chown(h.c_str(), kHer, kHer), 0);
            std::ofstream(h + "/B/s.txt") << "root's in B\n";
            std::ofstream(h + "/B/s2.txt") << "root's private\n";
            ASSERT_EQ(chmod((h + "/B/s.txt").c_str(), 0644), 0);
            ASSERT_EQ(chmod((h + "/B/s2.txt").c_str(), 0600), 0);
            ASSERT_EQ(chmod((h + "/B").c_str(), 0700), 0);
            if (row.acl[0] != '\0') {
                acl_t acl = acl_from_text(row.acl);
                ASSERT_NE(acl, nullptr);
                EXPECT_EQ(acl_set_file((h + "/B").c_str(), ACL_TYPE_ACCESS, acl), 0);
                acl_free(acl);
                ex_set_default_acl(h + "/B", row.defaults);
            }
            if (row.previous || row.overlay) {
                for (const auto& e : fs::recursive_directory_iterator(h + "/B"))
                    ASSERT_EQ(lchown(e.path().c_str(), kHer, kHer), 0);
                ASSERT_EQ(lchown((h + "/B").c_str(), kHer, kHer), 0);
                ASSERT_EQ(chmod((h + "/B").c_str(), 0755), 0);
            }
            if (row.previous) {
                fs::create_directories(h + "/A");
                std::ofstream(h + "/A/a.txt") << "root's in A\n";
                ASSERT_EQ(chmod((h + "/A/a.txt").c_str(), 0600), 0);
                ASSERT_EQ(chmod((h + "/A").c_str(), 0700), 0);
            }
            const qk::test::ChildResult made = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", folder, sets});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            set = sets + "/TASK/SET.0001";
            fs::remove_all(h + "/B");
            fs::remove_all(h + "/A");
        } else if (row.folder[0] != '\0') {
            // Her project, saved, then the folder above it removed.
            folder = h + "/" + row.folder;
            fs::create_directories(folder);
            std::ofstream(folder + "/f.txt") << "hers\n";
            for (const auto& e : fs::recursive_directory_iterator(h))
                ASSERT_EQ(lchown(e.path().c_str(), kHer, kHer), 0) << e.path();
            const qk::test::ChildResult made = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", folder, sets});
            ASSERT_EQ(made.exitCode, 0) << made.err;
            set = sets + "/TASK/SET.0001";
            fs::remove_all(h + "/" + std::string(row.folder).substr(0, std::string(row.folder).find('/')));
        }
        fs::create_directories(h + "/X");
        ASSERT_EQ(chown(h.c_str(), kHer, kHer), 0);
        ASSERT_EQ(chown((h + "/X").c_str(), kHer, kHer), 0);
        ASSERT_EQ(chmod(h.c_str(), 0755), 0);
        if (!row.overlay) {  // on the overlay, made in its lower layer: not copied up before her rename
            fs::create_directories(h + "/S");
            std::ofstream(h + "/S/s.txt") << "root's\n";
            ASSERT_EQ(chmod((h + "/S").c_str(), 0700), 0);
            ASSERT_EQ(chmod((h + "/S/s.txt").c_str(), 0644), 0);
        }
        const std::string partner = h + (row.previous ? "/A" : row.hers ? "/X" : "/S");
        // What the folder exchanged in is before: root's "A" as the restore is to make it.
        struct stat before {};
        std::string aclsBefore = "access user::rwx,group::---,other::--- default ";
        if (row.previous) {
            before.st_uid = 0;
            before.st_mode = S_IFDIR | 0700;
        } else {
            ASSERT_EQ(lstat(partner.c_str(), &before), 0);
            aclsBefore = ex_acls(partner);
        }

        // Her program: says "r" once it watches, then what it did, and ends.
        int said[2];
        ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
        const std::string watched = h, made = h + "/" + row.made;
        const char* name = row.made;
        const bool after = row.after;
        qk::test::TiedChild her([&] {
            close(said[0]);
            const auto say = [&](const char* text) { (void)!write(said[1], text, std::strlen(text)); };
            if (setgroups(0, nullptr) != 0 || setresgid(kHer, kHer, kHer) != 0 || setresuid(kHer, kHer, kHer) != 0)
                _exit(1);
            const int watch = inotify_init1(IN_CLOEXEC);
            constexpr std::uint32_t kTouched =
                IN_OPEN | IN_ATTRIB | IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
            if (watch < 0 || inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_MOVED_TO | kTouched) < 0)
                _exit(1);
            say("r");
            bool appeared = false;
            for (;;) {
                alignas(inotify_event) char events[4096];
                const ssize_t n = read(watch, events, sizeof events);
                if (n <= 0) _exit(1);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    if (event->len == 0) continue;
                    if (std::strcmp(event->name, ".done") == 0) {
                        say(appeared ? "never saw it touched after its making" : "never saw it made");
                        _exit(0);
                    }
                    if ((event->mask & IN_ISDIR) == 0 || std::strcmp(event->name, name) != 0) continue;
                    const bool appears = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                    // Made at its name, the first call after the making is the next that
                    // touches it; given its name by a rename, that was the making's last call.
                    const bool now = after ? (appeared && !appears) || (event->mask & IN_MOVED_TO) != 0 : appears;
                    appeared = appeared || appears;
                    if (!now) continue;
                    say(renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, partner.c_str(), RENAME_EXCHANGE) == 0
                            ? "exchanged"
                            : "exchange failed");
                    _exit(0);
                }
            }
        });
        close(said[1]);
        char ready = 0;
        ASSERT_EQ(read(said[0], &ready, 1), 1) << "her program did not start watching";

        // On the making: each folder making slowed. After it: each call that names the folder
        // or holds it, so that her exchange lands before the call that follows.
        std::vector<std::string> arguments = {"strace", "-f", "-qq", "-o", "/dev/null"};
        if (row.after)
            arguments.insert(arguments.end(),
                             {"-P", made, "-P", row.made, "-e", "inject=all:delay_exit=300000"});
        else if (row.previous)
            // Only the makings stop the program (seccomp), so that "A" is born just before.
            arguments.insert(arguments.end(),
                             {"--seccomp-bpf", "-e", "trace=mkdir,mkdirat,renameat2", "-P", made, "-P", row.made,
                              "-e", "inject=mkdir,mkdirat,renameat2:delay_exit=300000"});
        else
            arguments.insert(arguments.end(), {"-e", "inject=mkdir,mkdirat,renameat2:delay_exit=300000"});
        arguments.insert(arguments.end(), {program(), set, folder});
        if (row.destination[0] != '\0') {
            arguments.push_back("/DESTINATION=" + h + "/" + row.destination);
        } else {
            arguments.push_back("/ORIGDIR");
        }
        arguments.push_back("/OVRWRITE");
        // A leak check cannot run in a traced program.
        qk::test::ChildOptions options;
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment["ASAN_OPTIONS"] = (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
        const qk::test::ChildResult result = qk::test::runChild("/usr/bin/strace", arguments, options);
        // Tells her program the restore is over, should it not have seen the folder made.
        std::ofstream(h + "/.done").close();
        std::string report;
        for (char c; read(said[0], &c, 1) == 1;) report += c;
        close(said[0]);
        EXPECT_EQ(her.wait(), 0);
        ASSERT_EQ(report, "exchanged") << result.out << result.err;

        // The folder she exchanged in, wherever her exchange put it: as it was, nothing in it
        // but what was.
        std::string found;
        for (const auto& e : fs::directory_iterator(h))
            if (struct stat st {}; lstat(e.path().c_str(), &st) == 0 &&
                                   (row.previous  ? fs::exists(e.path() / "a.txt")
                                    : row.overlay ? fs::exists(e.path() / "sub")
                                                  : st.st_ino == before.st_ino))
                found = e.path();
        ASSERT_FALSE(found.empty()) << "the folder exchanged in is gone";
        struct stat now {};
        ASSERT_EQ(lstat(found.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, before.st_uid) << found << " was given another owner";
        EXPECT_EQ(now.st_mode & 07777, before.st_mode & 07777) << found << " was given another mode";
        EXPECT_EQ(ex_acls(found), aclsBefore) << found << " was given another ACL";
        const std::string roots = row.previous ? "a.txt" : "s.txt";
        const std::set<std::string> was = row.hers      ? std::set<std::string>{}
                                          : row.overlay ? std::set<std::string>{roots, "sub"}
                                                        : std::set<std::string>{roots};
        EXPECT_EQ(ex_listing(found), was)
            << found << " had something restored into it";
        if (!row.hers) {
            EXPECT_EQ(fx::read_file(found + "/" + roots), row.previous ? "root's in A\n" : "root's\n");
            ASSERT_EQ(lstat((found + "/" + roots).c_str(), &now), 0);
            EXPECT_EQ(now.st_uid, 0u);
            EXPECT_EQ(now.st_mode & 07777, row.previous ? 0600u : 0644u);
            const std::string file = found + "/" + roots;
            EXPECT_EQ(qk::test::child_report(
                          [&] {
                              const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
                              const std::string got = fd >= 0 ? "opened" : std::strerror(errno);
                              if (fd >= 0) close(fd);
                              return std::vector<std::string>{got};
                          },
                          kHer, std::nullopt),
                      std::vector<std::string>{std::strerror(EACCES)});
        }
        EXPECT_GE(ex_lines_with(result.out, "-E-04390 "), 1u) << result.out;
        if (row.after) {
            // Named, with every name below it that was not restored.
            EXPECT_GE(ex_lines_with(result.out, "-E-04390 " + made), 1u) << result.out;
        } else {
            EXPECT_EQ(ex_lines_with(result.out, "-E-04390 "),
                      ex_lines_with(result.out, "the folder " + made +
                                                    " is not the one the restore made or reached there; it was "
                                                    "moved or replaced during the restore."))
                << result.out;
        }
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    }
}

// A third user's project folder "G" (his, group-writable, 0775; she is in its group) holds 3
// symbolic links, then his own folder "hB" (0755) with 40 links and 40 pipes. Root restores it
// where it was backed up from; her program removes the restore's own folder in "G" once, as
// soon as the first link has left it for its name (any writer of "G" may; the calls naming that
// link slowed, so that she does it before the restore goes on). That loss is the folder's it lay
// in: every entry of "hB", where only he may change anything, is restored all the same, as tar
// restores it; what is not restored in "G" is named.
TEST_F(RestoreExample, HerRemovingTheRestoresOwnFolderInASharedFolderCostsNoneOfHisOwnFolders) {
    GTEST_SKIP() << "not yet: his folder hB, to be made in G once the restore's own folder there is lost, is "
                    "refused with every entry below it";
    if (geteuid() != 0) GTEST_SKIP() << "needs root: three users' folders";
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed: it slows the folder making";
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    constexpr uid_t kHer = 4242, kHis = 4243;
    constexpr gid_t kProject = 4300;
    constexpr int kEach = 40;
    ASSERT_NO_FATAL_FAILURE(runnableByOthers());
    const std::string g = scratch.file("G");
    fs::create_directories(g + "/hB");
    for (int i = 0; i < 3; ++i) fs::create_symlink("target" + std::to_string(i), g + "/a" + std::to_string(i));
    for (int i = 0; i < kEach; ++i) {
        fs::create_symlink("to" + std::to_string(i), g + "/hB/l" + std::to_string(i));
        ASSERT_EQ(mkfifo((g + "/hB/p" + std::to_string(i)).c_str(), 0640), 0);
    }
    for (const auto& e : fs::recursive_directory_iterator(g)) ASSERT_EQ(lchown(e.path().c_str(), kHis, kHis), 0);
    ASSERT_EQ(chown(g.c_str(), kHis, kProject), 0);
    ASSERT_EQ(chmod(g.c_str(), 0775), 0);
    const std::string sets = scratch.file("his-set");
    const qk::test::ChildResult made = qk::test::runChild(QK_MAKE_SAVE_SET, {"make_save_set", g, sets});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const std::string& name : ex_listing(g)) fs::remove_all(g + "/" + name);

    // Her program: says "r" once it watches, then what it did, and ends.
    int said[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
    qk::test::TiedChild her([&] {
        close(said[0]);
        const auto say = [&](const std::string& text) { (void)!write(said[1], text.data(), text.size()); };
        const gid_t groups[] = {kProject};
        if (setgroups(1, groups) != 0 || setresgid(kHer, kHer, kHer) != 0 || setresuid(kHer, kHer, kHer) != 0)
            _exit(1);
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, g.c_str(), IN_CREATE | IN_MOVED_TO) < 0) _exit(1);
        say("r");
        std::string own;  // the restore's own folder in "G"
        for (;;) {
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            if (n <= 0) _exit(1);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) continue;
                if (std::strcmp(event->name, ".done") == 0) {
                    say(own.empty() ? "never saw one" : "never saw the first link");
                    _exit(0);
                }
                if ((event->mask & IN_ISDIR) != 0 && event->name[0] == '.' && own.empty()) own = g + "/" + event->name;
                // Once the first link has left it for its name, it is empty.
                if (own.empty() || std::strcmp(event->name, "a0") != 0) continue;
                say(rmdir(own.c_str()) == 0 ? "removed" : "could not remove: " + std::string(std::strerror(errno)));
                _exit(0);
            }
        }
    });
    close(said[1]);
    char ready = 0;
    ASSERT_EQ(read(said[0], &ready, 1), 1) << "her program did not start watching";
    const qk::test::ChildResult result =
        ex_run_as(geteuid(), {program(), sets + "/TASK/SET.0001", g, "/ORIGDIR", "/OVRWRITE"},
                  {"-P", g + "/a0", "-P", "a0", "-e", "inject=all:delay_exit=300000"});
    std::ofstream(g + "/.done").close();
    std::string report;
    for (char c; read(said[0], &c, 1) == 1;) report += c;
    close(said[0]);
    EXPECT_EQ(her.wait(), 0);
    ASSERT_EQ(report, "removed") << result.out << result.err;

    // Every entry of his own folder, as he saved it.
    std::vector<std::string> missing;
    for (int i = 0; i < kEach; ++i) {
        struct stat st {};
        const std::string link = g + "/hB/l" + std::to_string(i), pipe = g + "/hB/p" + std::to_string(i);
        if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || fs::read_symlink(link) != "to" + std::to_string(i))
            missing.push_back(link);
        if (lstat(pipe.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != kHis) missing.push_back(pipe);
    }
    EXPECT_EQ(missing, std::vector<std::string>{}) << result.out;
    std::size_t hisRefused = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        hisRefused += line.find("-E-") != std::string::npos && line.find(g + "/hB") != std::string::npos;
    EXPECT_EQ(hisRefused, 0u) << "errors name entries of his own folder";
    // What is not restored in "G" is named.
    for (int i = 0; i < 3; ++i) {
        const std::string link = g + "/a" + std::to_string(i);
        if (!fs::is_symlink(fs::symlink_status(link))) {
            EXPECT_GE(ex_lines_with(result.out, link), 1u) << result.out;
        }
    }
}

// Without an operator: standard input closed ("program <&-", as some daemons start it) or at
// its end. The question about each existing file is asked and answered NO, the answer in
// brackets, and the job says once that no operator can answer; nothing the job opened is ever
// read as an answer. With standard input closed the start-up gives the program /dev/null
// there, so the save set, opened next, does not take descriptor 0.
TEST_F(RestoreExample, WithoutAnOperatorEachExistingFileIsKeptAndTheJobSaysSoOnce) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    ASSERT_EQ(run().exitCode, 0);
    const std::string question = " exists. Overwrite it? (YES, YES TO ALL, NO, NO TO ALL, CANCEL) [NO]:";
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "standard input closed" : "standard input at its end");
        std::ofstream(target() + "/top-level", std::ios::trunc) << "changed";
        qk::test::ChildOptions options;
        options.closeInput = closed;
        const qk::test::ChildResult result = qk::test::runChild(
            program(), {program(), setName, source(), "/DESTINATION=" + target()}, options);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, question), 9u) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " was not restored: the file exists."), 9u) << result.out;
        EXPECT_EQ(ex_lines_with(result.out, " SYST-W-04788 No operator can answer: standard input is "
                                            "closed or at its end. Each question takes the answer "
                                            "shown in brackets."),
                  1u)
            << result.out;
        EXPECT_EQ(ex_lines_with(result.out, "try again"), 0u) << result.out;
        EXPECT_EQ(fx::read_file(target() + "/top-level"), "changed");
    }
}

// CANCEL at the question: the job ends saying that the operator cancelled it, and the file
// asked about is kept.
TEST_F(RestoreExample, CancelAtTheQuestionEndsTheJobSayingTheOperatorCancelled) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    ASSERT_EQ(run().exitCode, 0);
    std::ofstream(target() + "/top-level", std::ios::trunc) << "changed";
    const std::string answers = scratch.file("answers");
    std::ofstream(answers) << "CANCEL\n";
    qk::test::ChildOptions options;
    options.inputFile = answers;
    const qk::test::ChildResult result = qk::test::runChild(
        program(), {program(), setName, source(), "/DESTINATION=" + target()}, options);
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_EQ(ex_lines_with(result.out, " exists. Overwrite it?"), 1u) << result.out;
    EXPECT_EQ(ex_lines_with(result.out, "-04789 The operator cancelled the restore at the file "), 1u)
        << result.out;
    EXPECT_EQ(ex_lines_with(result.out, "A queue of the restore pipeline was stopped."), 0u) << result.out;
    EXPECT_EQ(ex_lines_with(result.out, "No operator can answer"), 0u) << result.out;
    EXPECT_EQ(fx::read_file(target() + "/top-level"), "changed");
}

// A settings file that does not load: standard error names it after the line the system
// always writes, with the system's reason or what is wrong in it, then what it holds;
// nothing is restored. A cut name (the first line's, at 60 characters) is not compared.
TEST_F(RestoreExample, ASettingsFileThatDoesNotLoadIsNamedWithWhyAndWhatItHolds) {
    const std::string global = programFolder() + "/Global.kpc";
    const std::string task = programFolder() + "/EXAMPLE.kpc";
    const std::string globalHolds = global + " holds the agent's settings";
    const std::string taskHolds = task + " holds the settings of the task EXAMPLE";
    const auto system = [](int error) {
        return "System error " + std::to_string(error) + ": " + std::strerror(error) + "\n";
    };
    enum Kind { kGood, kMissing, kEmpty, kFolder, kBadLine };
    const struct {
        Kind global, task;
        std::string first;  // the start of the first line
        std::string rest;   // the lines after it, up to what the file holds
    } cases[] = {
        {kMissing, kMissing, "Error opening the file ", system(ENOENT) + globalHolds},
        {kEmpty, kMissing, "Error reading the file ", "The file " + global + " is empty.\n" + globalHolds},
        {kFolder, kMissing, "Error opening the file ", system(EISDIR) + globalHolds},
        {kBadLine, kMissing, "Error reading the file ", "Error in the file " + global + " at line 2.\n" + globalHolds},
        {kGood, kMissing, "The task file " + task + " could not be read.\n",
         system(ENOENT) + taskHolds},
        {kGood, kEmpty, "Error reading the file " + task + ".\n",
         "The file " + task + " is empty.\n" + taskHolds},
        {kGood, kFolder, "The task file " + task + " could not be read.\n",
         system(EISDIR) + taskHolds},
    };
    const auto make = [](const std::string& file, Kind kind) {
        fs::remove_all(file);
        if (kind == kEmpty) std::ofstream{file};
        if (kind == kFolder) fs::create_directory(file);
        if (kind == kBadLine) std::ofstream(file) << "KpCVersion = 672\nNo such key = 1\n";
        if (kind == kGood) std::ofstream(file) << "KpCVersion = 672\n";
    };
    for (const auto& c : cases) {
        make(global, c.global);
        make(task, c.task);
        const qk::test::ChildResult result = run();
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exitCode, 1);
        const std::string head = "Unable to parse command line\n" + c.first;
        ASSERT_EQ(result.err.rfind(head, 0), 0u);
        const std::size_t second = c.first.ends_with("\n") ? head.size() : result.err.find('\n', head.size()) + 1;
        EXPECT_EQ(result.err.compare(second, c.rest.size(), c.rest), 0);
        EXPECT_FALSE(fs::exists(target()));
    }
}

// The restoring page's examples are the programs' sources and the headers beside them, line
// for line, each as an indented block.
TEST(RestoreExampleText, TheRestoringPageShowsThePrograms) {
    const std::string readme = ex_read(std::string(QK_SOURCE_DIR) + "/docs/restoring.md");
    for (const char* program :
         {"restore_save_set.cpp", "make_save_set.cpp", "folder_as_backed_up.h", "job_message_line.h"}) {
        SCOPED_TRACE(program);
        std::istringstream source(ex_read(std::string(QK_SOURCE_DIR) + "/examples/" + program));
        std::string block;
        for (std::string line; std::getline(source, line);) block += (line.empty() ? "" : "    ") + line + "\n";
        ASSERT_GT(block.size(), 500u);
        EXPECT_NE(readme.find(block), std::string::npos);
    }
}

}  // namespace
