// The restore road as a user runs it, every flag at its default: a save set written from a
// real tree as a backup writes one, served by the simulated vault; a restore job whose first
// part runs the alternate-vault step (the catalog-restore flag clear) against a vault that
// offers every capability the client asks about, on a fresh work folder, without a log
// file, in the default thread model and rename-or-overwrite mode; the tree back exactly.
// Then the tree changes (a file becomes a folder, a folder becomes a link, files change and
// appear) and a second save set of it is restored over the first restore's result.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/clnt_conn_mgr.h"
#include "net/net_test_support.h"
#include "records/restore_request.h"
#include "records/strategy_selector.h"
#include "restore/entry_test_fixture.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_sim_vault.h"
#include "resync/lvr_processor.h"
#include "resync/lvr_test_support.h"
#include "selection/selection_list.h"
#include "session/session_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qk::test::restore_fixture;
namespace rt = qk::resync::test;

// The rename-or-overwrite mode of a restore built from parameters that name none: "Overwrite",
// without the OVRWRITE option, so an existing file is put to the operator.
constexpr std::int32_t kRoadDefaultMode = 3;

// A vault with every capability the client asks about: alternate vaults (it names none),
// delta recreation, and the task-level backup status, which allows the task here. It lists
// the task's safesets `listed` and serves `set`.
struct RoadVault : fx::SimVault {
    RoadVault(const fx::SaveSet& set, const std::vector<unsigned>& listed) : fx::SimVault(false) {
        qk::test::vault::RegistrationAnswers answers;
        answers.features = {{"AlternateVaultList", "1"},
                            {"DeltaRecreationCapability", "1"},
                            {"LVRTaskLevelBackupRedirection", "1"}};
        registration.setAnswers(answers);
        registration.script(rt::kLvrTaskStatusProc, rt::lvr_status_reply(1));
        steps.script(rt::kLvrSynchListProc, rt::lvr_synch_list_reply(listed));
        serve(set);
    }
};

// Symbolic links whose targets differ between two trees (a link missing on either side is
// tree_differences' to report).
std::vector<std::string> link_differences(const std::string& expected, const std::string& actual) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(expected); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink()) continue;
        // Lexically: fs::relative would resolve the link itself.
        const fs::path rel = it->path().lexically_relative(expected);
        std::error_code error;
        const fs::path there = fs::read_symlink(fs::path(actual) / rel, error);
        if (error || there != fs::read_symlink(it->path())) out.push_back("link: " + rel.generic_string());
    }
    return out;
}

class RestoreRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        xattrs = fx::supports_user_xattrs(scratch.path().string());
        fs::create_directories(source());
        fx::make_tree(source(), fx::standard_tree(), xattrs);
        write(source() + "/turns-folder", "a file the next backup finds as a folder");
        fs::create_symlink("big", source() + "/docs/link-to-big");
        fx::select_below(selections, source());
        // The work folder holds the task's files and nothing else: no folder for the task.
        rt::lvr_write_task_files(workFolder);
    }
    void TearDown() override { reset(); }

    // The process state a new restore job finds.
    static void reset() {
        fx::RestoreJobState::reset();
        qk::session::test::reset_network_state();
        ClntConnMgr::Instance()->m_connStat = {};
        LVRProcessor::resetProcessedForRestore();
    }
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    // One restore job of `set` from `vault` into the target, the request as the request
    // builder leaves it when the job names none of the restore's options.
    int restore(const fx::SaveSet& set, const RoadVault& vault) {
        fs::create_directories(target());
        rstreq r;
        fx::restore_request(r, set, 0, target(), &selections);
        fx::release_session(r);  // the driver connects to the vault itself
        rt::lvr_fill_request(r, workFolder, vault.sim->port(), "127.0.0.1", "VLT-0001");
        r.catalogs = 0;
        r.renameOverwrite = kRoadDefaultMode;
        r.threadModel = csl::StrategySelector::getDefaultRestoreMode(&r);
        EXPECT_EQ(r.log.toFile, 0);
        const int exitCode = rst_safeset(&r);
        EXPECT_EQ(r.pss, nullptr);
        EXPECT_EQ(r.deltaRecreation, 0);
        EXPECT_EQ(vault.data.onewayRestores(), 1);
        EXPECT_EQ(vault.data.metadataRestores(), 0);
        fx::release_session(r);
        return exitCode;
    }

    std::vector<unsigned> task_synch_numbers() const {
        std::vector<unsigned> out;
        for (const VSynchEntry& e : rt::read_synch((workFolder.path() / "MYTASK" / "SYNCH.DAT").string()))
            out.push_back(e.m_synchnum);
        return out;
    }
    std::size_t count(int id, char severity) const { return messages.count(id, "REST", severity); }
    // The messages above information, to tell why a job failed.
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        for (const std::string& text : messages.texts)
            if (text.find(" S=\"I\"") == std::string::npos && text.find(" S=\"S\"") == std::string::npos)
                out.push_back(text);
        return out;
    }

    std::string source() const { return scratch.file("source"); }
    std::string target() const { return scratch.file("target"); }

    qk::test::CapturedMessages messages;
    qk::net::test::ShortPacketTime packetTime;
    qk::test::TempDir scratch;     // the source tree, the save sets and the restore's target
    qk::test::TempDir workFolder;  // the agent's work folder
    VSelectionList selections;
    bool xattrs = false;
};

TEST_F(RestoreRoad, AFirstSaveSetComesBackWhole) {
    const fx::SaveSet first = fx::fresh_save_set(source(), scratch.file("set1"), {});
    RoadVault vault(first, {1});
    qk::test::entry::ScriptedOperator op;  // asked nothing: the target is empty
    const std::size_t threads = qk::test::threads_now();
    EXPECT_EQ(restore(first, vault), 1);
    EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
    EXPECT_EQ(link_differences(source(), target()), std::vector<std::string>{});
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(count(4110, 'F'), 0u) << ::testing::PrintToString(problems());
    // The alternate-vault step made the task's folder and merged the vault's list there.
    EXPECT_EQ(task_synch_numbers(), std::vector<unsigned>{1});
    EXPECT_LE(qk::test::threads_settled(threads), threads);
}

// enabled once entries that cannot be placed are skipped
// The second save set restored over the first restore's result in the default mode; the
// operator, asked about the first existing file, answers "Yes to All". Where the file that
// became a folder, or the folder that became a link, cannot take the new entry, that entry
// (with whatever lies below it) is passed over with its message and stays as the first
// restore left it; or it is replaced by the new form, never through the old one. Either way
// the job goes on: every other entry of the save set, those after them included, is
// restored, and the exit code is 2 (success with errors) when anything was passed over, else 1.
TEST_F(RestoreRoad, DISABLED_ASecondSaveSetOfTheChangedTreeRestoresOverTheFirst) {
    const fx::SaveSet first = fx::fresh_save_set(source(), scratch.file("set1"), {});
    {
        RoadVault vault(first, {1});
        qk::test::entry::ScriptedOperator op;
        ASSERT_EQ(restore(first, vault), 1);
    }
    // The changes: "turns-folder" a folder with a file in it; the folder "docs/nested" a link
    // to "deeper", moved beside it; a file rewritten, one removed, one added after every
    // other name.
    fs::remove(source() + "/turns-folder");
    fs::create_directory(source() + "/turns-folder");
    write(source() + "/turns-folder/inside", "the file in the folder");
    fs::rename(source() + "/docs/nested/deeper", source() + "/docs/deeper");
    fs::remove_all(source() + "/docs/nested");
    fs::create_directory_symlink("deeper", source() + "/docs/nested");
    write(source() + "/top-level", "rewritten");
    fs::remove(source() + "/docs/with-acl");
    write(source() + "/zz-after-every-other", "added last");

    reset();
    messages.texts.clear();
    const fx::SaveSet second = fx::fresh_save_set(source(), scratch.file("set2"), {});
    RoadVault vault(second, {1, 2});
    qk::test::entry::ScriptedOperator op;
    op.answers = {"YES TO ALL"};
    const int exitCode = restore(second, vault);
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(count(4110, 'F'), 0u) << ::testing::PrintToString(problems());
    EXPECT_EQ(task_synch_numbers(), (std::vector<unsigned>{1, 2}));

    // Each conflicting name: the second tree's form, or the first restore's left alone.
    int passedOver = 0;
    struct stat st {};
    ASSERT_EQ(lstat((target() + "/turns-folder").c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
        ++passedOver;
        EXPECT_EQ(fx::read_file(target() + "/turns-folder"), "a file the next backup finds as a folder");
    } else {
        EXPECT_EQ(fx::tree_differences(source() + "/turns-folder", target() + "/turns-folder"),
                  std::vector<std::string>{});
    }
    ASSERT_EQ(lstat((target() + "/docs/nested").c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
        ++passedOver;
    } else {
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(fs::read_symlink(target() + "/docs/nested"), fs::path("deeper"));
    }
    EXPECT_EQ(exitCode, passedOver > 0 ? 2 : 1);

    // Everything else is the second tree; the removed file stays, as a restore removes nothing.
    std::vector<std::string> unexpected;
    for (const std::string& d : fx::tree_differences(source(), target()))
        if (d != "extra: docs/with-acl" && d.find("turns-folder") == std::string::npos &&
            d.find("docs/nested") == std::string::npos)
            unexpected.push_back(d);
    EXPECT_EQ(unexpected, std::vector<std::string>{});
    std::vector<std::string> links;
    for (const std::string& d : link_differences(source(), target()))
        if (d.find("docs/nested") == std::string::npos) links.push_back(d);
    EXPECT_EQ(links, std::vector<std::string>{});
    EXPECT_EQ(fx::read_file(target() + "/zz-after-every-other"), "added last");
}

}  // namespace
