// Overwrite restores where a file or symbolic link stands where a folder on the way to a
// restored name must go. Such a thing makes way for the folder only when that folder's own
// entry is in the restore; one the restore itself just wrote, or one below a folder the
// selection leaves out, stays, and the name below it is refused and named.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"

namespace way_clearing {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// What stands at `path`, read without following a link: "link to T", "file: B" or "folder".
std::string standing(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder";
    const fx::Bytes bytes = fx::read_file(path);
    return "file: " + std::string(bytes.begin(), bytes.end());
}

class RestoreWayClearing : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    std::string elsewhere() const { return work.file("elsewhere"); }

    // Restores `set` over the target in the overwrite mode and thread model `model`, with
    // `selected`; answers the exit code, the complaints in `said`.
    int overwrite(const fx::SaveSet& set, int model, VSelectionList& selected, std::vector<std::string>& said) {
        fx::RestoreJobState::reset();
        qk::test::CapturedMessages messages;
        rstreq r;
        fx::restore_request(r, set, model, target(), &selected);
        r.renameOverwrite = kRstModeOverwrite;
        r.rstopt.filopt |= kRestoreOverwrite;
        const int exitCode = rst_safeset(&r);
        fx::release_session(r);
        said = qk::test::shipped_complaints(messages.texts);
        return exitCode;
    }

    fx::RestoreJobState job;
};

// A selection of "*.txt" files below a folder that the user has since replaced by a file or a
// link: the folder's own entry is not selected, so what stands there stays (a link's folder
// untouched), and the file below it is refused and named. Another file is restored.
TEST_F(RestoreWayClearing, AFolderTheSelectionLeavesOutDoesNotReplaceWhatStandsAtItsName) {
    fs::create_directories(source() + "/docs");
    fs::create_directories(setFolder());
    std::ofstream(source() + "/docs/a.txt") << "recorded a.txt";
    std::ofstream(source() + "/docs/b.bin") << "recorded b.bin";
    std::ofstream(source() + "/top.txt") << "recorded top.txt";
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    VSelectionList text;
    text.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(source() + "/./*.txt", SIDF_LCL_NS, false), 0, true),
             VSORT_APPEND, false);

    const struct {
        const char* what;
        std::function<void(const std::string&)> put;
        std::string stands;
        std::vector<std::string> said;
    } rows[] = {
        {"a file", [](const std::string& at) { std::ofstream(at) << "the user's file"; }, "file: the user's file",
         {"E Operating-system message: Not a directory", "E The folder " + at("docs") + " could not be created.",
          "E The file " + at("docs/a.txt") + " was not restored."}},
        {"a link", [&](const std::string& at) { ASSERT_EQ(symlink(elsewhere().c_str(), at.c_str()), 0); },
         "link to " + elsewhere(),
         {"E " + at("docs/a.txt") + " is not restored: a symbolic link stands at " + at("docs") + "."}},
    };
    for (const auto& row : rows) {
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            fs::remove_all(target());
            fs::remove_all(elsewhere());
            fs::create_directories(target());
            fs::create_directories(elsewhere());
            restoreTarget(set, model, false);
            fs::remove_all(at("docs"));
            row.put(at("docs"));
            std::ofstream(at("top.txt"), std::ios::trunc) << "changed";
            std::vector<std::string> said;
            EXPECT_EQ(overwrite(set, model, text, said), 2);
            EXPECT_EQ(standing(at("docs")), row.stands);
            EXPECT_TRUE(fs::is_empty(elsewhere()));
            EXPECT_EQ(standing(at("top.txt")), "file: recorded top.txt");
            EXPECT_EQ(said, row.said);
        }
    }
}

// A crafted save set whose entry "d" is a link to a folder outside the target, followed by a
// name below it: "d/x" of an entry of its own, or "d/hl", another name of the hard-link group
// of "e". The link the restore wrote is not replaced by the same restore: it stays, the
// folder outside stays empty, and the name below it is refused and named; "e" is restored.
TEST_F(RestoreWayClearing, ALinkTheRestoreWroteIsNotReplacedForANameBelowIt) {
    fs::create_directories(source());
    fs::create_directories(elsewhere());
    std::ofstream(source() + "/e") << "recorded e";
    ASSERT_EQ(symlink(elsewhere().c_str(), (source() + "/d").c_str()), 0);
    const struct {
        const char* what;
        std::string below;  // the name below the link
    } rows[] = {{"an entry below the link", "d/x"}, {"a hard-link name below the link", "d/hl"}};
    for (const auto& row : rows) {
        fx::SaveSetOptions options;
        if (row.below == "d/hl") options.otherNames["e"] = {"d/hl"};
        fs::remove_all(setFolder());
        fs::create_directories(setFolder());
        fx::SaveSet set;
        {
            fx::SaveSetWriter writer(setFolder(), options);
            writer.entry(source() + "/d", fx::back_up(source() + "/d", false));
            if (row.below == "d/x") writer.entry(source() + "/d/x", fx::back_up(source() + "/e", false));
            if (row.below == "d/hl") writer.otherNames = {source() + "/d/hl"};
            writer.entry(source() + "/e", fx::back_up(source() + "/e", false));
            set = writer.close();
        }
        VSelectionList all;
        fx::select_below(all, source());
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            fs::remove_all(target());
            fs::create_directories(target());
            std::vector<std::string> said;
            EXPECT_EQ(overwrite(set, model, all, said), 2);
            EXPECT_EQ(standing(at("d")), "link to " + elsewhere());
            EXPECT_TRUE(fs::is_empty(elsewhere()));
            EXPECT_EQ(standing(at("e")), "file: recorded e");
            EXPECT_EQ(said, std::vector<std::string>{"E " + at(row.below) +
                                                     " is not restored: a symbolic link stands at " +
                                                     at("d") + "."});
        }
    }
}

// In the modes that keep both versions a folder the user has since replaced by a file is not
// made: the file stays, the folder is named once and each entry below it once, also after a
// name elsewhere was made in between (the other name of a hard-link group recorded in it).
TEST_F(RestoreWayClearing, AFolderTurnedIntoAFileIsNamedOnceInTheRenameModes) {
    fs::create_directories(source() + "/sub");
    fs::create_directories(setFolder());
    std::ofstream(source() + "/sub/a") << "recorded a";
    std::ofstream(source() + "/sub/b") << "recorded b";
    std::ofstream(source() + "/z") << "recorded z";
    fs::create_directories(source() + "/sub/deeper");
    fs::create_directories(source() + "/other");
    std::ofstream(source() + "/sub/deeper/c") << "recorded c";
    std::ofstream(source() + "/sub/g") << "recorded g";
    std::ofstream(source() + "/sub/h") << "recorded h";
    ASSERT_EQ(link((source() + "/sub/g").c_str(), (source() + "/other/g2").c_str()), 0);
    fx::select_below(selections, source());
    fx::SaveSetOptions options;
    options.otherNames["sub/g"] = {"other/g2"};
    const fx::SaveSet set = saveSet(options);
    for (const int mode : {kRstModeIncoming, kRstModeExisting}) {
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", model " << model);
            fs::remove_all(target());
            fs::create_directories(target());
            restoreTarget(set, model, false);
            fs::remove_all(at("sub"));
            std::ofstream(at("sub")) << "the user's file";
            fx::RestoreJobState::reset();
            qk::test::CapturedMessages messages;
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            r.renameOverwrite = mode;
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            EXPECT_EQ(exitCode, 2);
            EXPECT_EQ(standing(at("sub")), "file: the user's file");
            std::vector<std::string> said = qk::test::shipped_complaints(messages.texts);
            std::vector<std::string> want = {"E The folder " + at("sub") + " could not be created.",
                                             "E The folder " + at("sub/deeper") + " could not be created."};
            for (const char* rel : {"sub/a", "sub/b", "sub/deeper/c", "sub/g", "sub/h"})
                want.push_back("E The file " + at(rel) + " was not restored.");
            // Each refusal with its reason.
            want.insert(want.end(), 7, "E Operating-system message: Not a directory");
            std::sort(said.begin(), said.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(said, want);
            // The hard-link group's other name, outside the folder, is restored.
            EXPECT_EQ(standing(at(mode == kRstModeIncoming ? "other/g2.0001" : "other/g2")), "file: recorded g");
        }
    }
}

}  // namespace way_clearing
