// A restore whose destination lies deeper than the recorded names: a recorded name the name
// parser takes can become a target name past its bound of levels. Such an entry is refused,
// named once and counted as an error, and the restore goes on with the entries after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "job/job_log.h"
#include "names/name_spaces.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr int kRdTooManyLevels = 8059;
constexpr int kRdOutside = 4393;
// The folder every name is recorded under: one level, so the recorded names' depth does not
// depend on where the test's temporary folder lies.
constexpr const char* kRdRecordedUnder = "/r";

std::size_t rd_separators(const std::string& name) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
}

// The job log's messages of one id, each as the shipped language file gives its text.
std::vector<std::string> rd_texts(const std::string& jobLog, int id) {
    std::vector<std::string> texts;
    const std::string head = "<M ID=\"" + std::to_string(id) + "\"";
    std::size_t line = 0;
    while (line < jobLog.size()) {
        std::size_t end = jobLog.find('\n', line);
        if (end == std::string::npos) end = jobLog.size();
        const std::string text = jobLog.substr(line, end - line);
        const std::size_t at = text.find(head);
        if (at != std::string::npos) texts.push_back(qk::test::shipped_text(text.substr(at)));
        line = end + 1;
    }
    return texts;
}

// The shallow entries recorded after a deep one: a folder "z" with a file, and a file beside
// it, each of `size` bytes.
void add_shallow_entries(fx::Tree& tree, std::size_t size) {
    fx::Entry folder;
    folder.path = "z";
    folder.folder = true;
    folder.mode = 0750;
    tree.push_back(folder);
    for (const char* name : {"z/g", "zz"}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(size, static_cast<std::uint32_t>(tree.size()));
        tree.push_back(file);
    }
}

class RestoreDepth : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    fx::RestoreJobState job;
    // Logging on; the restore's own messages go to the job log below.
    qk::test::CapturedMessages logging;
};

// A chain of folders whose deepest names the parser takes as recorded, with a file at its
// foot, then shallow entries recorded after it. Placed three levels deeper than the folder
// they were recorded under, the chain's last levels pass the bound: each of those is named
// once, as the name it would have had, and counted; everything else comes back.
TEST_F(RestoreDepth, ATargetNamePastTheBoundLosesOnlyItsEntry) {
    // The recorded names reach the bound: "/r/" then the chain's levels.
    const std::size_t chainLevels = NAM_MAX_ELEMENTS - rd_separators(kRdRecordedUnder);
    fx::Tree tree;
    std::string rel;
    for (std::size_t level = 1; level < chainLevels; ++level) {
        rel += rel.empty() ? "a" : "/d";
        fx::Entry folder;
        folder.path = rel;
        folder.folder = true;
        folder.mode = 0755;
        tree.push_back(folder);
    }
    fx::Entry deepFile;
    deepFile.path = rel + "/f";
    deepFile.data = fx::contents(500, 1);
    tree.push_back(deepFile);
    add_shallow_entries(tree, 700);
    ASSERT_EQ(rd_separators(std::string(kRdRecordedUnder) + "/" + deepFile.path),
              static_cast<std::size_t>(NAM_MAX_ELEMENTS));

    fs::create_directories(setFolder());
    fs::create_directories(source());
    fx::make_tree(source(), tree, false);
    fx::SaveSetOptions options;
    options.namesUnder = kRdRecordedUnder;
    options.aclsAndXattrs = false;
    const fx::SaveSet set = fx::fresh_save_set(source(), setFolder(), options);
    fx::select_below(selections, kRdRecordedUnder);

    const std::string destination = target() + "/x/y/z";
    // The entries whose target names pass the bound, in recording order.
    std::vector<std::string> refused;
    for (const fx::Entry& e : tree)
        if (rd_separators(destination + "/" + e.path) > static_cast<std::size_t>(NAM_MAX_ELEMENTS))
            refused.push_back(destination + "/" + e.path);
    ASSERT_GE(refused.size(), 3u);

    // The record handler is the same in every thread model, the entries' making is not.
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        // A job of its own: the job log's counts start from nothing, as in a new process.
        fx::RestoreJobState::reset();
        fs::remove_all(target());
        for (const auto& it : fs::directory_iterator(work.path()))
            if (it.path().extension() == ".log") fs::remove(it.path());
        rstreq r;
        fx::restore_request(r, set, model, destination, &selections);
        // The messages go to the real job log, which counts errors for the exit code.
        std::string jobLog;
        const int exitCode = fx::restore_through_job_log(r, work.file("restore.log"), jobLog);
        fx::release_session(r);

        EXPECT_EQ(exitCode, 2) << jobLog;
        std::vector<std::string> expected;
        for (const std::string& name : refused)
            expected.push_back("The name " + name + " has more than 255 separators or elements.");
        EXPECT_EQ(rd_texts(jobLog, kRdTooManyLevels), expected) << jobLog;
        EXPECT_EQ(rd_texts(jobLog, kRdOutside), std::vector<std::string>{}) << jobLog;
        EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, static_cast<int>(refused.size())) << jobLog;
        EXPECT_EQ(r.totals.errors, VBigInt(static_cast<unsigned>(refused.size())));

        // What lies within the bound comes back, the shallow entries after the chain included.
        for (const fx::Entry& e : tree) {
            const std::string name = destination + "/" + e.path;
            if (std::find(refused.begin(), refused.end(), name) != refused.end()) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << e.path;
            } else if (e.folder) {
                EXPECT_TRUE(fs::is_directory(name)) << e.path;
            } else {
                EXPECT_EQ(fx::read_file(name), e.data) << e.path;
            }
        }
    }
}

// Names recorded past the bound (a save set made on a system with deeper names): the parser
// refuses each when the restore first reads it, and that refusal is the entry's one message
// and its one error, however many looks at the name follow (the selection match, the
// special-object test); the restore goes on. With every name refused, the selection found
// nothing to restore: that is said, once, and fails the job.
TEST_F(RestoreDepth, ANameRecordedPastTheBoundIsNamedAndCountedOnce) {
    fx::Tree tree;
    add_shallow_entries(tree, 300);
    fs::create_directories(setFolder());
    fs::create_directories(source());
    fx::make_tree(source(), tree, false);
    std::string deep;
    for (int level = 0; level < NAM_MAX_ELEMENTS; ++level) deep += "/r";
    fx::SaveSetOptions options;
    options.namesUnder = deep;
    options.aclsAndXattrs = false;
    const fx::SaveSet set = fx::fresh_save_set(source(), setFolder(), options);
    fx::select_below(selections, kRdRecordedUnder);

    fs::create_directories(target());
    rstreq r;
    fx::restore_request(r, set, 4, target(), &selections);
    std::string jobLog;
    const int exitCode = fx::restore_through_job_log(r, work.file("restore.log"), jobLog);
    fx::release_session(r);

    EXPECT_EQ(exitCode, -1) << jobLog;
    std::vector<std::string> expected;
    for (const fx::Entry& e : tree)
        expected.push_back("The name " + deep + "/" + e.path + " has more than 255 separators or elements.");
    EXPECT_EQ(rd_texts(jobLog, kRdTooManyLevels), expected) << jobLog;
    // Each refused name once, then the selection that found nothing (4115) and the failed job
    // (4110).
    EXPECT_EQ(rd_texts(jobLog, 4115), std::vector<std::string>{"No files match the selection " +
                                                                std::string(kRdRecordedUnder) + "/./*."})
        << jobLog;
    EXPECT_EQ(r.totals.errors, VBigInt(static_cast<unsigned>(tree.size() + 2))) << jobLog;
    EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, static_cast<int>(tree.size() + 2)) << jobLog;
    EXPECT_TRUE(fs::is_empty(target()));
}

}  // namespace
