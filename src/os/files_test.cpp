// Tests of the file operations of the operating-system layer on real files.
#include "os/files.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using qk::test::CapturedMessages;
using qk::test::TempDir;

TEST(SysFopen, RefusesMissingArgumentsWithoutTrying) {
    qk::test::TempDir dir;
    std::string path = dir.write("present", "x");
    EXPECT_EQ(sys_fopen(nullptr, "r", 0), nullptr);
    EXPECT_EQ(sys_fopen("", "r", 0), nullptr);
    EXPECT_EQ(sys_fopen(path.c_str(), nullptr, 0), nullptr);
}

TEST(SysFopen, OpensRealFilesAndReportsFailures) {
    qk::test::TempDir dir;
    std::string path = dir.file("data");
    FILE* out = sys_fopen(path.c_str(), "w", 7);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fputs("hello", out), 1);
    std::fclose(out);

    FILE* appended = sys_fopen(path.c_str(), "a+", 0);
    ASSERT_NE(appended, nullptr);
    std::fputs(" world", appended);
    std::fclose(appended);
    EXPECT_EQ(qk::test::TempDir::read(path), "hello world");

    errno = 0;
    EXPECT_EQ(sys_fopen(dir.file("missing").c_str(), "r", 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SysRename, ReplacesOrCreatesTheTarget) {
    TempDir dir;
    CapturedMessages messages;
    const std::string target = dir.write("target", "old");
    const std::string source = dir.write("source", "new");
    EXPECT_EQ(sys_rename(target.c_str(), source.c_str()), 1);
    EXPECT_EQ(TempDir::read(target), "new");
    EXPECT_FALSE(fs::exists(source));

    const std::string fresh = dir.file("fresh");
    EXPECT_EQ(sys_rename(fresh.c_str(), target.c_str()), 1);
    EXPECT_EQ(TempDir::read(fresh), "new");
    EXPECT_FALSE(fs::exists(target));

    // The same name twice keeps the file.
    EXPECT_EQ(sys_rename(fresh.c_str(), fresh.c_str()), 1);
    EXPECT_EQ(TempDir::read(fresh), "new");
    EXPECT_TRUE(messages.texts.empty());
}

// A rename that fails leaves the target as it was and is logged with the old name.
TEST(SysRename, FailureKeepsTheTargetAndIsLogged) {
    TempDir dir;
    CapturedMessages messages;
    const std::string target = dir.write("target", "keep me");
    const std::string missing = dir.file("missing");
    EXPECT_EQ(sys_rename(target.c_str(), missing.c_str()), -1);
    EXPECT_EQ(TempDir::read(target), "keep me");
    EXPECT_EQ(messages.count(4160, "DISK", 'F', missing), 1u);

    // A folder with contents cannot be replaced by a file.
    fs::create_directory(dir.file("folder"));
    const std::string inside = dir.write("folder/inside", "inside");
    EXPECT_EQ(sys_rename(dir.file("folder").c_str(), target.c_str()), -1);
    EXPECT_EQ(TempDir::read(inside), "inside");
    EXPECT_EQ(TempDir::read(target), "keep me");
    EXPECT_EQ(messages.count(4160, "DISK", 'F', target), 1u);

    EXPECT_EQ(sys_rename(nullptr, target.c_str()), -1);
    EXPECT_EQ(TempDir::read(target), "keep me");
}

TEST(SysDelete, SingleNames) {
    TempDir dir;
    CapturedMessages messages;
    const std::string file = dir.write("file.txt", "x");
    EXPECT_EQ(sys_delete(file.c_str()), 1);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(sys_delete(file.c_str()), 0);
    EXPECT_EQ(sys_delete(nullptr), 0);
    // An empty folder is removed like a file.
    fs::create_directory(dir.file("empty"));
    EXPECT_EQ(sys_delete(dir.file("empty").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir.file("empty")));
    EXPECT_TRUE(messages.texts.empty());
}

// Stands in for the file-name layer's matcher of local names: the folders must be equal,
// the file part is a shell pattern, and "*.*" selects every file.
int test_matcher(const char* pattern, const char* name) {
    const std::string_view p = pattern;
    const std::string_view n = name;
    const std::size_t ps = p.rfind('/');
    const std::size_t ns = n.rfind('/');
    if (p.substr(0, ps) != n.substr(0, ns)) return 0;
    const std::string file(p.substr(ps + 1));
    if (file == "*.*") return 1;
    return fnmatch(file.c_str(), std::string(n.substr(ns + 1)).c_str(), 0) == 0 ? 1 : 0;
}

class WildcardDelete : public ::testing::Test {
  protected:
    void SetUp() override { sys_set_local_name_matcher(test_matcher); }
    void TearDown() override { sys_set_local_name_matcher(nullptr); }

    // d/a.txt, d/b.log, d/sub.txt/x, d/sub.txt/deeper/z.txt, d/keep/y.txt and a link d/link
    // to a folder outside d.
    void makeTree() {
        fs::create_directories(dir_.file("d/sub.txt/deeper"));
        fs::create_directories(dir_.file("d/keep"));
        fs::create_directories(dir_.file("outside"));
        dir_.write("d/a.txt", "a");
        dir_.write("d/b.log", "b");
        dir_.write("d/sub.txt/x", "x");
        dir_.write("d/sub.txt/deeper/z.txt", "z");
        dir_.write("d/keep/y.txt", "y");
        dir_.write("outside/precious", "p");
        fs::create_directory_symlink(dir_.file("outside"), dir_.file("d/link"));
    }
    bool exists(const std::string& name) const {
        return fs::exists(fs::symlink_status(dir_.file(name)));
    }

    TempDir dir_;
    CapturedMessages messages_;
};

TEST_F(WildcardDelete, RemovesWhatThePatternSelectsWithTheContentsOfFolders) {
    makeTree();
    EXPECT_EQ(sys_delete(dir_.file("d/*.txt").c_str()), 1);
    EXPECT_FALSE(exists("d/a.txt"));
    EXPECT_FALSE(exists("d/sub.txt"));  // a selected folder goes with all it holds
    EXPECT_TRUE(exists("d/b.log"));
    EXPECT_TRUE(exists("d/keep/y.txt"));  // not selected: nothing inside is touched
    EXPECT_TRUE(exists("d/link"));

    EXPECT_EQ(sys_delete(dir_.file("d/?.log").c_str()), 1);
    EXPECT_FALSE(exists("d/b.log"));
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WildcardDelete, EverythingOfAFolderButNeverWhatALinkPointsTo) {
    makeTree();
    EXPECT_EQ(sys_delete(dir_.file("d/*").c_str()), 1);
    EXPECT_TRUE(fs::is_empty(dir_.file("d")));
    EXPECT_TRUE(exists("outside/precious"));
    EXPECT_TRUE(exists("d"));
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(WildcardDelete, MissingUnreadableOrUndecidableFolders) {
    // A missing folder: nothing to do.
    EXPECT_EQ(sys_delete(dir_.file("nowhere/*").c_str()), 1);
    EXPECT_TRUE(messages_.texts.empty());

    // A folder that cannot be read (here a file): logged, still 1.
    const std::string file = dir_.write("file", "f");
    const std::string pattern = file + "/*";
    EXPECT_EQ(sys_delete(pattern.c_str()), 1);
    EXPECT_EQ(messages_.count(5065, "SYST", 'W', pattern), 1u);
    EXPECT_EQ(messages_.count(5065, "SYST", 'W', file + "/"), 1u);
    EXPECT_TRUE(fs::exists(file));

    // No folder part, or no matcher to decide: nothing is deleted.
    EXPECT_EQ(sys_delete("*.txt"), 0);
    const std::string kept = dir_.write("kept.txt", "k");
    sys_set_local_name_matcher(nullptr);
    EXPECT_EQ(sys_delete(dir_.file("*.txt").c_str()), 0);
    EXPECT_TRUE(fs::exists(kept));
}

TEST(DoesFileExist, FollowsTheFinalLink) {
    TempDir dir;
    const std::string file = dir.write("file", "f");
    EXPECT_TRUE(doesFileExist(file.c_str()));
    EXPECT_TRUE(doesFileExist(dir.path().c_str()));
    EXPECT_FALSE(doesFileExist(dir.file("missing").c_str()));
    fs::create_symlink(dir.file("missing"), dir.file("dangling"));
    EXPECT_FALSE(doesFileExist(dir.file("dangling").c_str()));
    EXPECT_FALSE(doesFileExist(nullptr));
}

TEST(DeleteDir, DeletesNothingAndAcceptsOnlyNoPath) {
    TempDir dir;
    EXPECT_TRUE(DeleteDir(nullptr, false, false));
    EXPECT_TRUE(DeleteDir("", true, true));
    EXPECT_FALSE(DeleteDir(dir.path().c_str(), true, true));
    EXPECT_TRUE(fs::exists(dir.path()));
}

// Only the empty-argument cases are answered true; nothing is copied either way and the
// count is left as it was.
TEST(CopyDir, CopiesNothingAndReportsTheEmptyArgumentCases) {
    TempDir dir;
    fs::create_directory(dir.file("source"));
    const std::string source = dir.write("source/file", "f");
    const std::string from = dir.file("source");
    const std::string to = dir.file("target");
    const struct {
        VString source, target;
        bool result;
    } cases[] = {
        {"", "", true}, {"", to.c_str(), true}, {from.c_str(), "", true}, {from.c_str(), to.c_str(), false},
    };
    for (const auto& c : cases) {
        unsigned long count = 7;
        EXPECT_EQ(CopyDir(c.source, c.target, &count, true, true), c.result)
            << static_cast<const char*>(c.source) << " -> " << static_cast<const char*>(c.target);
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(CopyDir(c.source, c.target, nullptr, false, false), c.result);
    }
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(fs::directory_entry(source).file_size(), 1u);
}

}  // namespace
