// The restore road as a user runs it, every flag at its default: a save set written from a
// real tree as a backup to a vault writes one, served by the simulated vault; a restore job
// whose request the request builder makes from a command line that names the vault slot,
// the destination and the folder to restore, and nothing else, as a job makes it, so a
// field the builder leaves out shows here; its first part runs the alternate-vault step
// (the catalog-restore flag clear) against a vault that offers every capability the client
// asks about, on a fresh work folder, without a log file, in the default thread model and
// rename-or-overwrite mode; the tree back exactly, every folder with its attributes.
// Then the tree changes (a file becomes a folder, a folder becomes a link, files change and
// appear) and a second save set of it is restored over the first restore's result.
//
// The job's messages go where a real job's do: its log options, which the request builder
// sets from parameters that name no log, are attached to the process's file logger, which
// counts them for the exit code and shows them on the console; the test reads the console.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "job/job_setup_fixture.h"
#include "net/clnt_conn_mgr.h"
#include "net/net_test_support.h"
#include "records/restore_request.h"
#include "requests/restore_request_builder.h"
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

// The buffer size of a safeset a backup sends to a vault: its request names none, so the
// session's default block. A restore from a vault reads with the same default.
constexpr std::uint32_t kVaultBlock = 32768;

// The vault slot of the agent's settings, on the simulator's port, with the login and the
// ids the simulator knows.
std::string vault_slot(int port) {
    return "Server1 {\r\n  Net_Address = 127.0.0.1\r\n  Account = ACME\r\n  Username = operator\r\n"
           "  Password = secret\r\n  Service_Number = " + std::to_string(port) +
           "\r\n  Computername = host\r\n  VAULT_ID = VLT-0001\r\n  COMPUTER_ID = CMP-1\r\n}\r\n";
}

// The task as the vault registered it, backed up to the slot.
constexpr char kTaskFile[] =
    "TASK_VAULT_ID = VLT-0001\r\nTASK_COMPUTER_ID = CMP-1\r\nTASK_ID = TSK-1\r\n"
    "Backup {\r\n  Destination = server1\r\n}\r\n";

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

// The message texts among the console's lines (each after its 12-character time stamp).
std::vector<std::string> console_messages(const std::string& console) {
    std::vector<std::string> out;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 12 && line.compare(12, 3, "<M ") == 0) out.push_back(line.substr(12));
    return out;
}

// The job fixture's program folder is the agent's work folder. It holds the task's files and
// nothing else: no folder for the task.
class RestoreRoad : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        reset();
        xattrs = fx::supports_user_xattrs(scratch.path().string());
        fs::create_directories(source());
        fx::make_tree(source(), fx::standard_tree(), xattrs);
        write(source() + "/turns-folder", "a file the next backup finds as a folder");
        fs::create_symlink("big", source() + "/docs/link-to-big");
        writeSettings("MYTASK.kpc", kTaskFile);
    }
    void TearDown() override {
        reset();
        JobSetupTest::TearDown();
    }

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

    // The save set of the source tree as a backup sends it to a vault.
    fx::SaveSet vault_save_set(const std::string& folder) const {
        fx::SaveSetOptions options;
        options.setBlock = kVaultBlock;
        return fx::fresh_save_set(source(), folder, options);
    }

    // One restore job of safeset `number` from `vault` into the target, its request made by
    // the request builder from the command line "RESTORE MYTASK /SOURCE=SERVER1:<number>
    // /DESTINATION=<target> /INCLUDE=<source>/./*", as a job makes it.
    int restore(unsigned number, const RoadVault& vault) {
        fs::create_directories(target());
        writeSettings("Global.kpc", vault_slot(vault.sim->port()));
        prs_cleanup();
        init({"RESTORE", "MYTASK", "/SOURCE=SERVER1:" + std::to_string(number), "/DESTINATION=" + target(),
              "/INCLUDE=" + source() + "/./*"});
        VSelectionList selections;
        rstreq r;
        r.pSelList = &selections;
        qk::test::LoggingStateGuard jobLogging;  // what the job's log set-up changes ends with it
        prs_rstreq(&r);
        EXPECT_EQ(r.catalogs, 0);
        EXPECT_EQ(r.renameOverwrite, kRoadDefaultMode);
        EXPECT_EQ(r.log.toFile, 0);
        EXPECT_EQ(r.log.progress, 0);
        testing::internal::CaptureStdout();
        const int exitCode = rst_safeset(&r);
        EXPECT_EQ(r.pss, nullptr);
        fx::release_session(r);
        console = console_messages(testing::internal::GetCapturedStdout());
        EXPECT_EQ(r.deltaRecreation, 0);
        EXPECT_EQ(vault.data.onewayRestores(), 1);
        EXPECT_EQ(vault.data.metadataRestores(), 0);
        return exitCode;
    }

    std::vector<unsigned> task_synch_numbers() const {
        std::vector<unsigned> out;
        for (const VSynchEntry& e : rt::read_synch(bin_ + "MYTASK/SYNCH.DAT"))
            out.push_back(e.m_synchnum);
        return out;
    }
    std::size_t count(int id, const char* component, char severity, std::string_view piece = {}) const {
        return qk::test::count_messages(console, id, component, severity, piece);
    }
    // The messages above information, to tell why a job failed.
    std::vector<std::string> problems() const {
        std::vector<std::string> out;
        for (const std::string& text : console)
            if (text.find(" S=\"I\"") == std::string::npos && text.find(" S=\"S\"") == std::string::npos)
                out.push_back(text);
        return out;
    }

    std::string source() const { return scratch.file("source"); }
    std::string target() const { return scratch.file("target"); }

    std::vector<std::string> console;  // the messages the last job showed on the console
    qk::net::test::PacketTime packetTime;
    qk::test::TempDir scratch;  // the source tree, the save sets and the restore's target
    bool xattrs = false;
};

TEST_F(RestoreRoad, AFirstSaveSetComesBackWhole) {
    const fx::SaveSet first = vault_save_set(scratch.file("set1"));
    RoadVault vault(first, {1});
    qk::test::entry::ScriptedOperator op;  // asked nothing: the target is empty
    const std::size_t threads = qk::test::threads_now();
    EXPECT_EQ(restore(1, vault), 1);
    EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(problems(), std::vector<std::string>{});
    // The report the user read: no errors, no warnings.
    EXPECT_EQ(count(18, "REST", 'I', "<P T=\"7\">0</P>"), 1u);
    EXPECT_EQ(count(19, "REST", 'I', "<P T=\"7\">0</P>"), 1u);
    // The alternate-vault step made the task's folder and merged the vault's list there.
    EXPECT_EQ(task_synch_numbers(), std::vector<unsigned>{1});
    EXPECT_LE(qk::test::threads_settled(threads), threads);
}

// The second save set restored over the first restore's result in the default mode; the
// operator, asked about the first existing file, answers "Yes to All", which from then on
// overwrites without asking. The file that became a folder is replaced by the folder. The
// folder that became a link is not a file to overwrite: it holds what the first restore put
// in it, and it is never removed to put a link in its place; the link's entry is passed over
// with the system's reason, a warning that the name could not be cleared and the error that it
// was not restored, the folder stays as it was, and the job goes on with every later entry. The errors the user was shown make the exit code 2,
// success with errors.
TEST_F(RestoreRoad, ASecondSaveSetOfTheChangedTreeRestoresOverTheFirst) {
    const fx::SaveSet first = vault_save_set(scratch.file("set1"));
    {
        RoadVault vault(first, {1});
        qk::test::entry::ScriptedOperator op;
        ASSERT_EQ(restore(1, vault), 1) << ::testing::PrintToString(problems());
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
    const fx::SaveSet second = vault_save_set(scratch.file("set2"));
    RoadVault vault(second, {1, 2});
    qk::test::entry::ScriptedOperator op;
    op.answers = {"YES TO ALL"};
    EXPECT_EQ(restore(2, vault), 2) << ::testing::PrintToString(problems());
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(count(4110, "REST", 'F'), 0u) << ::testing::PrintToString(problems());
    EXPECT_EQ(task_synch_numbers(), (std::vector<unsigned>{1, 2}));

    // The link's entry, and only it, was passed over: the system's reason, the warning that
    // the name could not be cleared for it, and the entry lost.
    const std::string nested = target() + "/docs/nested";
    EXPECT_EQ(count(4101, "DISK", 'E', "Directory not empty"), 1u) << ::testing::PrintToString(problems());
    EXPECT_EQ(count(7650, "DISK", 'W', nested), 1u) << ::testing::PrintToString(problems());
    EXPECT_EQ(count(4451, "REST", 'E', nested), 1u) << ::testing::PrintToString(problems());
    EXPECT_EQ(problems().size(), 3u) << ::testing::PrintToString(problems());
    // The report counts them as the job log did: two errors, one warning.
    EXPECT_EQ(count(18, "REST", 'I', "<P T=\"7\">2</P>"), 1u);
    EXPECT_EQ(count(19, "REST", 'I', "<P T=\"7\">1</P>"), 1u);
    // The folder is as the first restore left it, "deeper" inside it included.
    struct stat st {};
    ASSERT_EQ(lstat(nested.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(fx::tree_differences(source() + "/docs/deeper", nested + "/deeper"), std::vector<std::string>{});

    // Everything else is the second tree, the replaced file and the names after the passed-over
    // one included; the removed file stays, as a restore removes nothing.
    std::vector<std::string> expectedDifferences = {"extra: docs/with-acl", "kind: docs/nested"};
    for (auto it = fs::recursive_directory_iterator(nested); it != fs::recursive_directory_iterator(); ++it)
        expectedDifferences.push_back("extra: " + it->path().lexically_relative(target()).generic_string());
    std::vector<std::string> differences = fx::tree_differences(source(), target());
    std::sort(expectedDifferences.begin(), expectedDifferences.end());
    std::sort(differences.begin(), differences.end());
    EXPECT_EQ(differences, expectedDifferences);
    EXPECT_EQ(fx::read_file(target() + "/zz-after-every-other"), "added last");
}

}  // namespace
