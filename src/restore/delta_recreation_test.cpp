// Delta recreation end to end: a task's job file in the work folder, a save set the restore
// fixture wrote where the job file's destination and the synch number name it, and
// initialize, recreate and finalize as a delta backup calls them. The restore runs inside
// the process from the command line recreate builds, through the real parameter store and
// request builder; the rebuilt pair is read back with the delta file and index readers.
// Also the messages with their texts, the statuses on a job's progress object in the job
// table, the command line, the parameter file, an error of the delta processor, and
// recreations following each other in one process.
#include "restore/delta_recreation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/translation_engine.h"
#include "formats/delta_hash_stream.h"
#include "job/command_line.h"
#include "job/job_log.h"
#include "job/job_setup_fixture.h"
#include "job/parameter_store.h"
#include "job/program_folders.h"
#include "job/task_name.h"
#include "job/vtaskdata.h"
#include "jobtable/job_table_test_support.h"
#include "jobtable/process_manager.h"
#include "jobtable/vprogress.h"
#include "names/vfilename.h"
#include "restore/delta_recreation_fixture.h"
#include "restore/restore_fixture.h"
#include "restore/restore_sim_vault.h"
#include "restore/restore_wide_state.h"
#include "net/clnt_conn_mgr.h"
#include "net/net_test_support.h"
#include "session/session_clock.h"
#include "session/session_test_support.h"
#include "tests/support/process_entries.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/served_save_set.h"
#include "tests/support/vault_sim/vault_sim.h"
#include "tests/support/captured_messages.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace dt = qk::test::delta_recreation;
namespace fs = std::filesystem;
using csl::DeltaRecreation;
using dt::text_of;

// Job-file keys.
constexpr int kDrcPassword = 104;
constexpr int kDrcOriginalName = 216;
constexpr int kDrcDestination = 1001;

fx::Tree drc_tree() {
    fx::Tree tree;
    fx::Entry folder;
    folder.path = "d";
    folder.folder = true;
    folder.mode = 0755;
    folder.mtime = 1600000000;
    tree.push_back(folder);
    for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"d/a", 70000}, {"d/b", 10}}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(size, static_cast<std::uint32_t>(size));
        file.mode = 0600;
        file.mtime = 1600000100;
        tree.push_back(file);
    }
    return tree;
}

class DeltaRecreationRun : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        RstGlobalObjectHandler().RstInit();
        ss_set_sleep([](int) {});
        fs::create_directories(workdir() + "/TASK");
        fs::create_directories(source());
        fx::make_tree(source(), tree, false);
        // The data folder is the program folder: the work folder when recreate names none.
        std::ofstream(workdir() + "/Global.kpc") << qk::test::kTaskHeader;
    }
    void TearDown() override {
        DeltaRecreation::finalize();
        DeltaRecreation::pProgress = nullptr;
        ss_set_sleep(nullptr);
        RstGlobalObjectHandler().RstInit();
        JobSetupTest::TearDown();
    }

    std::string workdir() const { return dir_.file("work"); }
    std::string source() const { return dir_.file("source"); }
    std::string setFolder() const { return dir_.file("set"); }
    // The job file's destination: the save sets are named by it and the synch number.
    std::string destination() const { return setFolder() + "/TASK/"; }
    std::string deltaFile() const { return workdir() + "/TASK/00000001.DTA"; }
    std::string indexFile() const { return workdir() + "/TASK/00000001.DTX"; }

    // The save set of synch number 1 where the destination names it, built entry by entry
    // from the tree with block digests (but for the options' `withoutDigest`): `edit` may
    // change each file's packed streams.
    void saveSet(const std::function<void(const std::string&, std::vector<fx::StoredStream>&)>& edit = {},
                 fx::SaveSetOptions options = {}) {
        fs::remove_all(setFolder());
        fs::create_directories(setFolder());
        // The buffer size a restore reads a disk save set in when its command line names none.
        options.setBlock = 32768;
        options.aclsAndXattrs = false;
        options.blockDigests = true;
        fx::SaveSetWriter writer(setFolder(), options);
        for (const fx::Entry& e : tree) {
            const std::string path = source() + "/" + e.path;
            const fx::BackedUpEntry backedUp = fx::back_up(path, false);
            std::vector<fx::StoredStream> streams;
            for (const auto& stream : backedUp.streams)
                streams.push_back(fx::pack_stream(stream.type, stream.name, stream.bytes, options.packing,
                                                  options.blockSize, nullptr));
            if (edit) edit(e.path, streams);
            writer.entry(path, e.folder, backedUp.header, backedUp.exclusion, streams, false,
                         options.withoutDigest.count(e.path) == 0);
        }
        const fx::SaveSet set = writer.close();
        fs::rename(set.name, destination() + "00000001");
    }

    // The task's job file in the work folder.
    void jobFile(const std::string& destinationText, const std::string& password = "",
                 int version = 672, const std::string& originalName = "") {
        VTaskData job(workdir() + "/TASK.kpc", true);
        job.SetVersion(version);
        if (!destinationText.empty()) { ASSERT_GT(job.SetString(kDrcDestination, destinationText, true), 0); }
        if (!password.empty()) { ASSERT_GT(job.SetString(kDrcPassword, password, true), 0); }
        if (!originalName.empty()) { ASSERT_GT(job.SetString(kDrcOriginalName, originalName, true), 0); }
        ASSERT_GT(job.SaveToFile(std::string()), 0);
    }

    int recreate(const std::string& progdir = "", std::string agent = "", const std::string& vault = "",
                 unsigned synch = 1, VProgress* job = nullptr) {
        std::string task = "TASK";
        DeltaRecreation::initialize(progdir, workdir(), agent, task, job != nullptr ? job : &progress);
        return DeltaRecreation::recreate(vault, synch);
    }

    // The rebuilt delta file holds an entry per entry of the tree, and each file's data
    // stream its length and the hash records of its records' digests and CRCs.
    void expectTreeInDeltaFile() const {
        const dt::DeltaFile delta = dt::read_delta_file(deltaFile());
        ASSERT_EQ(delta.files.size(), tree.size());
        for (const fx::Entry& e : tree) {
            SCOPED_TRACE(e.path);
            const dt::FileEntry* file = delta.find(source() + "/" + e.path);
            ASSERT_NE(file, nullptr);
            if (e.folder) continue;
            ASSERT_EQ(file->streams.size(), 1u);
            EXPECT_EQ(file->streams[0].type, 20);
            EXPECT_EQ(file->streams[0].length, e.data.size());
            EXPECT_EQ(file->streams[0].records, dt::expected_records(e.data));
        }
    }

    // The recreation's own messages (module "DELT"), in order.
    std::vector<int> deltaMessages() const {
        std::vector<int> out;
        for (const std::string& text : messages.texts) {
            if (text.find("C=\"DELT\"") == std::string::npos) continue;
            out.push_back(std::stoi(text.substr(text.find("ID=\"") + 4)));
        }
        return out;
    }
    std::size_t count(int id, char severity, const std::string& piece = {}) const {
        return messages.count(id, "DELT", severity, piece);
    }

    fx::Tree tree = drc_tree();
    qk::test::CapturedMessages messages;
    dt::RecordingProgress progress;
};

TEST_F(DeltaRecreationRun, RebuildsThePairFromTheSaveSetTheJobFileNames) {
    saveSet();
    jobFile(destination());
    // The restore runs to the original location: nothing may come back there.
    fs::remove_all(source());
    messages.texts.clear();
    // The calling job's log options, which the restore's own replace while it runs.
    logopt callerLog;
    I18NMessage::FileLogger::GetGlobalLogger()->AttachLogFile(&callerLog);
    EXPECT_EQ(recreate(), 1);
    EXPECT_EQ(I18NMessage::FileLogger::GetGlobalLogger()->GetLogFile(), &callerLog);
    EXPECT_EQ(I18NMessage::Message::s_defaultLogger, &messages);
    EXPECT_EQ(deltaMessages(), (std::vector<int>{7765, 7766}));
    EXPECT_EQ(count(7766, 'I', "00000001.DTA"), 1u);
    // The inner restore logged nothing of its own.
    EXPECT_EQ(messages.texts.size(), 2u) << ::testing::PrintToString(messages.texts);
    EXPECT_TRUE(I18NMessage::Logger::s_loggingEnabled);
    EXPECT_EQ(DeltaRecreation::deltaFileToRecreate, "00000001.DTA");
    EXPECT_EQ(DeltaRecreation::deltaIndexToRecreate, "00000001.DTX");
    EXPECT_EQ(DeltaRecreation::blocksRecreated, 4u);  // 70000 bytes in three records, 10 in one
    EXPECT_EQ(DeltaRecreation::totalBlocks, 4u);
    EXPECT_EQ(DeltaRecreation::recreatedPercentage(), "100");
    EXPECT_EQ(prs_getverb(), 5);
    EXPECT_TRUE(DeltaRecreation::deltaExists(1, workdir(), "TASK"));
    DeltaRecreation::finalize();
    // The job's status lines are the recreation's alone: none of the inner restore's.
    EXPECT_EQ(progress.shown, (std::vector<int>{7765, 7773}));

    expectTreeInDeltaFile();
    // The index finds every file's entry.
    VDeltaFileStream reader;
    reader.Open(deltaFile(), VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.Open(indexFile(), VBinaryStream::ReadMode);
    for (const fx::Entry& e : tree) {
        const std::string name = source() + "/" + e.path;
        EXPECT_TRUE(index.probe(VFileName(name, SIDF_LCL_NS, false), VDeltaHashStream::hash(name), reader)) << name;
    }
    index.Close();
    reader.Close();
    EXPECT_FALSE(fs::exists(source()));
}

TEST_F(DeltaRecreationRun, EachOutcomeHasItsMessagesAndFinalizeKeepsOrDeletesThePair) {
    const auto without = [](std::set<std::string> paths) {
        fx::SaveSetOptions options;
        options.withoutDigest = std::move(paths);
        return options;
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int answer;
        std::vector<int> messages;
        const char* parameter;  // of the last message
        bool failed;
        bool kept;
    };
    const Case cases[] = {
        {"every block", [&] { saveSet(); jobFile(destination()); }, 1, {7765, 7766}, "00000001.DTA", false, true},
        // d/a's three records without digests, d/b's one with its digest.
        {"a quarter of the blocks", [&] { saveSet({}, without({"d/a"})); jobFile(destination()); }, 1,
         {7765, 7767}, "25", false, true},
        {"no block", [&] { saveSet({}, without({"d/a", "d/b"})); jobFile(destination()); }, 1, {7765, 7771},
         "00000001.DTA", false, false},
        {"a format too old",
         [&] {
             fx::SaveSetOptions old;
             old.formatVersion = 0x50FFF;
             saveSet({}, old);
             jobFile(destination());
         },
         -1, {7765, 7770}, "00000001.DTA", true, false},
        {"cancelled",
         [&] {
             saveSet();
             jobFile(destination());
             progress.cancelOnceOpen = true;
         },
         0, {7765, 7768}, "00000001.DTA", true, false},
        {"no job file", [&] { saveSet(); }, 0, {7765, 7206, 7764}, "00000001.DTA", false, false},
        // The job file is read from the work folder, not from the task's folder.
        {"a job file in the task folder only",
         [&] {
             saveSet();
             jobFile(destination());
             fs::rename(workdir() + "/TASK.kpc", workdir() + "/TASK/TASK.kpc");
         },
         0, {7765, 7206, 7764}, "00000001.DTA", false, false},
        {"no destination", [&] { saveSet(); jobFile(""); }, 0, {7765, 7207, 7764}, "00000001.DTA", false, false},
        {"an original name", [&] { saveSet(); jobFile(destination(), "", 108, "OLDTASK"); }, 0,
         {7765, 7772, 7764}, "00000001.DTA", false, false},
        // Before version 108 a job file cannot hold the key at all.
        {"a job file of version 107", [&] { saveSet(); jobFile(destination(), "", 107); }, 1, {7765, 7766},
         "00000001.DTA", false, true},
        {"a command line the store refuses",
         [&] {
             saveSet();
             jobFile(destination());
             fs::remove(workdir() + "/Global.kpc");
         },
         0, {7765, 7764}, "00000001.DTA", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(workdir() + "/TASK");
        fs::create_directories(workdir() + "/TASK");
        fs::remove(workdir() + "/TASK.kpc");
        std::ofstream(workdir() + "/Global.kpc") << qk::test::kTaskHeader;
        progress.shown.clear();
        progress.cancelOnceOpen = false;
        c.arrange();
        messages.texts.clear();
        EXPECT_EQ(recreate(), c.answer);
        EXPECT_EQ(deltaMessages(), c.messages);
        EXPECT_EQ(count(c.messages.back(), 'E', c.parameter) + count(c.messages.back(), 'I', c.parameter) +
                      count(c.messages.back(), 'W', c.parameter),
                  1u);
        EXPECT_EQ(DeltaRecreation::failed, c.failed);
        // A cancelled run leaves what it had written for finalize to delete.
        if (std::string(c.what) == "cancelled") {
            EXPECT_TRUE(fs::exists(deltaFile()));
        }
        DeltaRecreation::finalize();
        EXPECT_EQ(progress.shown.back(), c.kept ? 7773 : 7774);
        EXPECT_EQ(fs::exists(deltaFile()), c.kept);
        EXPECT_EQ(fs::exists(indexFile()), c.kept);
        EXPECT_EQ(prs_getverb(), 5);
    }
}

// A job's own progress object, bound to its entry in a job table of the test's own, whose
// statuses are what other processes see; cancelled, when asked to, once the inner restore
// has opened the safeset, as a cancel from outside would be.
class DrcJobProgress : public VProgress {
  public:
    using VProgress::VProgress;
    bool IsCancelled() override {
        if (cancelOnceOpen && rst::ssi != nullptr && rst::ssi->state == kSsiStart) SetCancelFlag();
        return VProgress::IsCancelled();
    }
    bool cancelOnceOpen = false;
};

TEST_F(DeltaRecreationRun, TheJobsStatusLineEndsWithFinalizesAndStaysTheJobs) {
    saveSet();
    jobFile(destination());
    csl::ProcessManager table(dir_.file("run/pelder/pelderProcessIndx"));
    table.initialize();
    const unsigned pid = static_cast<unsigned>(getpid());
    const std::unique_ptr<csl::ProcessEntry> entry = table.addProcess(pid, 1, 1);
    ASSERT_TRUE(entry);
    csl::MEM_PROCESS_INFO info = qk::test::jobInfo(csl::JOB_STATE_ACTIVE);
    entry->set(info);
    DrcJobProgress job(&table);
    job.Startup(pid, 1);
    // The id of the status message shown; 0 for a text that is none.
    const auto status = [&] {
        const std::string text = job.GetStatusMsg();
        return text.rfind("<M ID=\"", 0) == 0 ? std::stoi(text.substr(7)) : 0;
    };

    const struct {
        const char* what;
        bool cancel;
        int answer;
        std::vector<int> messages;
        int runStatus;  // after recreate: the cancel shows its own
        int finalStatus;
    } cases[] = {
        {"every block", false, 1, {7765, 7766}, 7765, 7773},
        // The job's cancel still reaches the inner restore.
        {"cancelled", true, 0, {7765, 7768}, 8132, 7774},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(workdir() + "/TASK");
        fs::create_directories(workdir() + "/TASK");
        job.Reset();
        job.cancelOnceOpen = c.cancel;
        messages.texts.clear();
        EXPECT_EQ(recreate("", "", "", 1, &job), c.answer);
        EXPECT_EQ(deltaMessages(), c.messages);
        EXPECT_EQ(status(), c.runStatus);
        EXPECT_EQ(ProgressMgr::Instance(), &job);
        DeltaRecreation::finalize();
        EXPECT_EQ(status(), c.finalStatus);
        EXPECT_EQ(fs::exists(deltaFile()), !c.cancel);
        // The job goes on showing its own status lines.
        job.SetStatusMsg("the job's next step", false);
        EXPECT_STREQ(job.GetStatusMsg(), "the job's next step");
    }
    DeltaRecreation::pProgress = nullptr;
}

// The delta processor cannot write the delta file: a folder holds its name. Its error is
// raised while the inner restore runs with logging off, and reaches the log before 7764.
TEST_F(DeltaRecreationRun, AnErrorOfTheDeltaProcessorReachesTheLog) {
    saveSet();
    jobFile(destination());
    fs::create_directories(deltaFile());
    messages.texts.clear();
    EXPECT_EQ(recreate(), -1);
    EXPECT_EQ(deltaMessages(), (std::vector<int>{7765, 7764})) << ::testing::PrintToString(messages.texts);
    // "Error opening the file {0} for writing.", between the two.
    ASSERT_EQ(messages.texts.size(), 3u) << ::testing::PrintToString(messages.texts);
    EXPECT_EQ(messages.count(4145, "BSTR", 'E', deltaFile()), 1u);
    EXPECT_NE(messages.texts[1].find("ID=\"4145\""), std::string::npos) << messages.texts[1];
    EXPECT_EQ(DeltaRecreation::handlerError, nullptr);
    DeltaRecreation::finalize();
    EXPECT_EQ(progress.shown.back(), 7774);
}

TEST_F(DeltaRecreationRun, MessageSeveritiesAndThePercentageText) {
    const struct {
        std::uint32_t rebuilt, total;
        int percent;
    } cases[] = {{50, 200, 25}, {1, 300, 1}, {0, 5, 1}, {3, 3, 100}, {299, 300, 99}, {0, 0, 100}};
    for (const auto& c : cases) {
        DeltaRecreation::blocksRecreated = c.rebuilt;
        DeltaRecreation::totalBlocks = c.total;
        EXPECT_EQ(DeltaRecreation::recreatedPercentageInt(), c.percent) << c.rebuilt << "/" << c.total;
        EXPECT_EQ(DeltaRecreation::recreatedPercentage(), std::to_string(c.percent));
    }
}

// What the parameter file was while the restore ran: noted at the restore's cancel tests.
struct DrcParameterFile {
    bool seen = false;
    bool regular = false;
    unsigned mode = 0;

    void watch(dt::RecordingProgress& progress, const std::string& name) {
        progress.onCancelTest = [this, name] {
            struct stat st {};
            if (lstat(name.c_str(), &st) != 0) return;
            *this = {true, S_ISREG(st.st_mode), static_cast<unsigned>(st.st_mode & 07777)};
        };
    }
};

// The argument vectors recreate hands to the parameter store, for as long as it lives.
struct DrcCommandLines {
    DrcCommandLines() {
        csl::set_recreation_command_line_sink([this](const std::vector<std::string>& args) { seen.push_back(args); });
    }
    ~DrcCommandLines() { csl::set_recreation_command_line_sink(nullptr); }
    std::vector<std::vector<std::string>> seen;
};

TEST_F(DeltaRecreationRun, TheCommandLineReachesTheStoreAsListed) {
    saveSet();
    fs::rename(destination() + "00000001", destination() + "00000042");
    jobFile(destination(), "pass word");
    const std::string parameterFile = workdir() + "/TASK.vpr";
    DrcParameterFile during;
    during.watch(progress, parameterFile);
    DrcCommandLines lines;
    // Without a program folder the program is "KP" in the work folder.
    EXPECT_EQ(recreate("", "my agent", "", 42), 1);
    EXPECT_EQ(DeltaRecreation::deltaFileToRecreate, "00000042.DTA");
    EXPECT_EQ(DeltaRecreation::deltaIndexToRecreate, "00000042.DTX");
    EXPECT_EQ(count(7766, 'I', "00000042.DTA"), 1u);
    ASSERT_EQ(lines.seen.size(), 1u);
    EXPECT_EQ(lines.seen[0], (std::vector<std::string>{
                                 workdir() + "/KP", "restore", "TASK", "/SOURCE=" + destination() + "00000042",
                                 "/ORIGDIR=YES", "/INCLUDE=*", "/OVRWRITE=NO", "/RENAMEOVER=SKIP",
                                 "/DISABLE_PRESCAN=YES", "/PARAM=" + parameterFile, "/AGENTNAME=\"my agent\""}));
    EXPECT_EQ(text_of(applDir.GetName()), workdir() + "/");
    EXPECT_EQ(prs_gettask(), "TASK");
    EXPECT_EQ(lookUp(2001), destination() + "00000042");
    EXPECT_EQ(lookUp(2002), "YES");
    EXPECT_EQ(lookUp(2007), "NO");
    EXPECT_EQ(lookUp(2048), "SKIP");
    EXPECT_EQ(lookUp(2951), "YES");
    EXPECT_EQ(lookUp(215), "\"my agent\"");
    EXPECT_EQ(lookUp(9500), parameterFile);
    VString password;
    EXPECT_GT(prs_getpassword(104, password), 0);
    EXPECT_EQ(text_of(password), "pass word");
    // The password was on disk for the owner alone while the restore ran, and only then.
    EXPECT_TRUE(during.seen);
    EXPECT_TRUE(during.regular);
    EXPECT_EQ(during.mode, 0600u);
    EXPECT_FALSE(fs::exists(parameterFile));

    // A program folder of its own; no agent name, no password, no parameter file.
    const std::string programs = dir_.file("programs");
    fs::create_directories(programs);
    std::ofstream(programs + "/Global.kpc") << qk::test::kTaskHeader;
    fs::copy_file(workdir() + "/TASK.kpc", programs + "/TASK.kpc");
    jobFile(destination());
    DeltaRecreation::finalize();
    EXPECT_EQ(recreate(programs, "", "", 42), 1);
    ASSERT_EQ(lines.seen.size(), 2u);
    EXPECT_EQ(lines.seen[1], (std::vector<std::string>{programs + "/KP", "restore", "TASK",
                                                       "/SOURCE=" + destination() + "00000042", "/ORIGDIR=YES",
                                                       "/INCLUDE=*", "/OVRWRITE=NO", "/RENAMEOVER=SKIP",
                                                       "/DISABLE_PRESCAN=YES"}));
    EXPECT_EQ(text_of(applDir.GetName()), programs + "/");
    EXPECT_EQ(lookUp(215), "<absent>");
    EXPECT_EQ(lookUp(9500), "<absent>");
}

TEST_F(DeltaRecreationRun, TheParameterFileReplacesALinkPlantedAtItsName) {
    saveSet();
    jobFile(destination(), "pass word");
    const std::string victim = dir_.write("victim", "kept as it was");
    const std::string parameterFile = workdir() + "/TASK.vpr";
    ASSERT_EQ(symlink(victim.c_str(), parameterFile.c_str()), 0);
    DrcParameterFile during;
    during.watch(progress, parameterFile);
    EXPECT_EQ(recreate(), 1);
    EXPECT_TRUE(during.seen);
    EXPECT_TRUE(during.regular);
    EXPECT_EQ(during.mode, 0600u);
    EXPECT_EQ(qk::test::TempDir::read(victim), "kept as it was");
    EXPECT_FALSE(fs::exists(fs::symlink_status(parameterFile)));
}

TEST_F(DeltaRecreationRun, RecreationsFollowingEachOtherGiveTheSamePair) {
    const auto pair = [&] {
        return std::pair{fx::read_file(deltaFile()), fx::read_file(indexFile())};
    };
    saveSet();
    jobFile(destination());
    ASSERT_EQ(recreate(), 1);
    DeltaRecreation::finalize();
    const auto first = pair();
    ASSERT_FALSE(first.first.empty());
    ASSERT_FALSE(first.second.empty());

    // The same safeset again in the same process.
    fs::remove_all(workdir() + "/TASK");
    fs::create_directories(workdir() + "/TASK");
    ASSERT_EQ(recreate(), 1);
    DeltaRecreation::finalize();
    EXPECT_TRUE(pair() == first);

    // After a failed restore (a format too old) and after a safeset whose data stream was
    // written with its length open: neither leaves anything in the next recreation.
    const struct {
        const char* what;
        std::function<void()> arrange;
        int answer;
    } before[] = {
        {"a failed restore",
         [&] {
             fx::SaveSetOptions old;
             old.formatVersion = 0x50FFF;
             saveSet({}, old);
         },
         -1},
        {"an open length",
         [&] {
             saveSet([](const std::string& path, std::vector<fx::StoredStream>& streams) {
                 if (path == "d/a") streams.at(0).length = ~0ull;
             });
         },
         1},
    };
    for (const auto& b : before) {
        SCOPED_TRACE(b.what);
        fs::remove_all(workdir() + "/TASK");
        fs::create_directories(workdir() + "/TASK");
        b.arrange();
        EXPECT_EQ(recreate(), b.answer);
        DeltaRecreation::finalize();
        saveSet();
        fs::remove_all(workdir() + "/TASK");
        fs::create_directories(workdir() + "/TASK");
        messages.texts.clear();
        ASSERT_EQ(recreate(), 1);
        EXPECT_EQ(deltaMessages(), (std::vector<int>{7765, 7766}));
        DeltaRecreation::finalize();
        EXPECT_TRUE(pair() == first);
    }
}

TEST(DeltaRecreationMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        std::vector<std::string> parameters;
        const char* expected;
    } cases[] = {
        {7764, {"00000042.DTA"}, "The delta file 00000042.DTA could not be recreated."},
        {7765, {}, "Recreating the delta file from the vault"},
        {7766, {"00000042.DTA"}, "The delta file 00000042.DTA was recreated completely."},
        {7767, {"25", "00000042.DTA"}, "Only 25% of the delta file 00000042.DTA could be recreated."},
        {7768, {"00000042.DTA"}, "The recreation of the delta file 00000042.DTA was cancelled."},
        {7770, {"00000042.DTA"},
         "The delta file 00000042.DTA cannot be recreated: its safeset was written in a format older than the "
         "oldest that holds block digests."},
        {7771, {"00000042.DTA"}, "No block of the delta file 00000042.DTA could be recreated."},
        {7772, {}, "The task was registered under another name: its delta file is not recreated."},
        {7773, {}, "Recreated delta files kept"},
        {7774, {}, "Recreated delta files deleted"},
        {7206, {"/work/TASK.kpc"}, "The job file /work/TASK.kpc could not be read."},
        {7207, {"/work/TASK.kpc"}, "The job file /work/TASK.kpc names no backup destination."},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, "DELT", I18NMessage::SeverityInfo);
        for (const std::string& p : c.parameters) m.AddParameter(p);
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

// ---- against the vault simulator -----------------------------------------------------------

namespace vault = qk::test::vault;

class DeltaRecreationVault : public DeltaRecreationRun {
  protected:
    void SetUp() override {
        DeltaRecreationRun::SetUp();
        resetNetwork();
    }
    void TearDown() override {
        DeltaRecreationRun::TearDown();
        resetNetwork();
    }
    static void resetNetwork() {
        qk::session::test::reset_network_state();
        ClntConnMgr::Instance()->m_connStat = {};
    }
    // The vault slot the job file's destination names, on the simulator's port, with the
    // login the simulator knows.
    void vaultSlot(int port) {
        std::ofstream(workdir() + "/Global.kpc")
            << qk::test::kTaskHeader << "Server1 {\r\n  Net_Address = 127.0.0.1\r\n  Account = ACME\r\n"
            << "  Username = operator\r\n  Password = secret\r\n  Service_Number = " << port
            << "\r\n  Retry_Delay = 0\r\n  Computername = host\r\n  VAULT_ID = VLT-0001\r\n"
            << "  COMPUTER_ID = CMP-1\r\n}\r\n";
    }
    // The identifiers the vault registered the task under, in its job file.
    void registeredTask() {
        VTaskData job(workdir() + "/TASK.kpc", true);
        ASSERT_EQ(job.LoadFromFile(std::string(), false, "", false), 1);
        for (const auto& [key, value] : {std::pair<int, const char*>{210, "VLT-0001"}, {211, "CMP-1"}, {212, "TSK-1"}})
            ASSERT_GT(job.SetString(key, value, true), 0);
        ASSERT_GT(job.SaveToFile(std::string()), 0);
    }
    fx::SaveSet vaultSaveSet(const std::string& folder, bool metadataOnly) {
        fs::create_directories(folder);
        fx::SaveSetOptions options;
        options.setBlock = 32768;
        options.aclsAndXattrs = false;
        options.blockDigests = true;
        options.metadataOnly = metadataOnly;
        return fx::write_save_set(source(), folder, options);
    }

    qk::net::test::PacketTime packetTime;
};

// Type 4 reads the metadata-only stream with its trailers' digests. Type 16 reads tables,
// and the stream trailer's table record carries the invalid flag and the CRC alone: every
// block keeps its place with zeros, none is rebuilt, and finalize deletes the pair.
TEST_F(DeltaRecreationVault, BothSessionTypesReadTheMetadataStream) {
    const fx::SaveSet full = vaultSaveSet(dir_.file("full"), false);
    const fx::SaveSet metadata = vaultSaveSet(dir_.file("meta"), true);
    const struct {
        bool oneWay;
        std::vector<int> messages;
        std::uint32_t rebuilt;
    } cases[] = {{false, {7765, 7766}, 4}, {true, {7765, 7771}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oneWay ? "type 16" : "type 4");
        fs::remove_all(workdir() + "/TASK");
        fs::create_directories(workdir() + "/TASK");
        resetNetwork();
        fx::SimVault v(c.oneWay);
        v.serve(full, metadata);
        vaultSlot(v.sim->port());
        jobFile("SERVER1:");
        registeredTask();
        messages.texts.clear();
        const std::size_t threads = qk::test::threads_now();
        EXPECT_EQ(recreate("", "", "127.0.0.1"), 1);
        EXPECT_EQ(deltaMessages(), c.messages);
        EXPECT_EQ(v.data.metadataRestores(), 1);
        EXPECT_EQ(v.data.onewayRestores(), 1);
        EXPECT_EQ(DeltaRecreation::blocksRecreated, c.rebuilt);
        EXPECT_EQ(DeltaRecreation::totalBlocks, 4u);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        if (c.rebuilt == 0) {
            DeltaRecreation::finalize();
            EXPECT_FALSE(fs::exists(deltaFile()));
            EXPECT_FALSE(fs::exists(indexFile()));
            continue;
        }
        DeltaRecreation::finalize();
        expectTreeInDeltaFile();
    }
}

}  // namespace
