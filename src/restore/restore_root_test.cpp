// Where a whole restore to the original location writes: through the links the system has in
// the folders its selections name (a selection of "/home/alice" where "/home" is a link), and
// never through a link below them, which refuses the names it would lead to, each once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "restore/target_names.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr int kRrThroughLink = 4391;
constexpr int kRrFolderNotMade = 4341;

fx::Tree rr_tree() {
    fx::Tree t;
    const auto folder = [&](const char* path, mode_t mode) {
        fx::Entry e;
        e.path = path;
        e.folder = true;
        e.mode = mode;
        e.mtime = 1600000000;
        e.atime = 1600000000;
        t.push_back(e);
    };
    const auto file = [&](const char* path, std::uint32_t seed) {
        fx::Entry e;
        e.path = path;
        e.data = fx::contents(3000, seed);
        e.mode = 0640;
        e.mtime = 1600000100;
        e.atime = 1600000100;
        t.push_back(e);
    };
    folder("a", 0750);
    file("a/f", 1);
    folder("a/deep", 0700);
    file("a/deep/g", 2);
    folder("b", 0755);
    file("b/h", 3);
    file("top", 4);
    return t;
}

// A restore to the original location of a save set whose names lie under `lnk/tree`, where
// `lnk` is a link the system has to `real`.
class RestoreAtOrigin : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        fs::create_directories(real());
        fs::create_directories(outside());
        fs::create_directory_symlink(real(), linked());
        fs::create_directories(setFolder());
        fs::create_directories(source());
        fx::make_tree(source(), rr_tree(), false);
        fx::SaveSetOptions options;
        options.namesUnder = linked() + "/tree";
        set = saveSet(options);
        fx::select_below(selections, linked() + "/tree");
    }

    std::string real() const { return work.file("real"); }
    std::string linked() const { return work.file("lnk"); }
    std::string outside() const { return work.file("outside"); }

    int restore(int model) {
        rstreq r;
        fx::restore_request(r, set, model, target(), &selections);
        fx::at_original_location(r);
        const int exitCode = rst_safeset(&r);
        fx::release_session(r);
        return exitCode;
    }

    fx::SaveSet set;
    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
};

TEST_F(RestoreAtOrigin, ThroughTheSystemsLinkTheTreeComesBackWhole) {
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        fs::remove_all(real() + "/tree");
        messages.texts.clear();
        EXPECT_EQ(restore(model), 1);
        EXPECT_EQ(fx::tree_differences(source(), real() + "/tree"), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_symlink(linked()));  // the system's link stays as it was
        for (const std::string& text : messages.texts) {
            EXPECT_EQ(text.find("S=\"E\""), std::string::npos) << text;
            EXPECT_EQ(text.find("S=\"F\""), std::string::npos) << text;
        }
    }
}

// Below the folders the selection names, nothing is followed: a link that stands where a
// folder of the tree goes refuses that folder and every name below it, each with its own
// message naming the link, and no folder is said to have failed.
TEST_F(RestoreAtOrigin, ALinkBelowTheSelectionsFolderRefusesItsNamesEachOnce) {
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        fs::remove_all(real() + "/tree");
        fs::create_directories(real() + "/tree");
        fs::create_directory_symlink(outside(), real() + "/tree/a");
        messages.texts.clear();
        restore(model);
        EXPECT_TRUE(fs::is_empty(outside()));
        const std::string tree = linked() + "/tree";
        const std::string link = tree + "/a";
        std::vector<std::string> refusals;
        for (const std::string& text : messages.texts)
            if (qk::test::count_messages({text}, kRrThroughLink, "DISK", 'E', "") == 1)
                refusals.push_back(qk::test::shipped_text(text));
        std::sort(refusals.begin(), refusals.end());
        std::vector<std::string> expected;
        for (const std::string& name : {link, link + "/deep", link + "/deep/g", link + "/f"})
            expected.push_back(name + " is not restored: a symbolic link stands at " + link + ".");
        EXPECT_EQ(refusals, expected);
        EXPECT_EQ(messages.count(kRrFolderNotMade, "DISK", 'E'), 0u);
        // What lies beside the link comes back.
        EXPECT_EQ(fx::read_file(real() + "/tree/b/h"), fx::read_file(source() + "/b/h"));
        EXPECT_EQ(fx::read_file(real() + "/tree/top"), fx::read_file(source() + "/top"));
        fs::remove(real() + "/tree/a");
    }
}

TEST(RestoreSelectionFolders, EachPatternsOwnFolderLevelsOnce) {
    VSelectionList list;
    const auto add = [&](VSelectionItem::SelType type, const char* pattern) {
        list.Add(VSelectionItem(type, VFileName(pattern, SIDF_LCL_NS, false), 0, true), VSORT_APPEND, false);
    };
    add(VSelectionItem::SelInclude, "/home/lnk/alice/./*");
    add(VSelectionItem::SelInclude, "/home/lnk/alice/./*.txt");  // the same folder
    add(VSelectionItem::SelOverride, "/srv/data/file.db");
    add(VSelectionItem::SelInclude, "/var/*/logs/./*");  // up to the wildcard level
    add(VSelectionItem::SelExclude, "/opt/skip/*");
    add(VSelectionItem::SelInclude, "vol:/device/*");  // a device's name
    add(VSelectionItem::SelInclude, "/*");             // the file system's root: nothing held
    EXPECT_EQ(rst_selection_folders(list),
              (std::vector<std::string>{"/home/lnk/alice", "/srv/data", "/var"}));
}

}  // namespace
