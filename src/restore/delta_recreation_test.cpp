// Delta recreation end to end: a task's job file in the work folder, a save set the restore
// fixture wrote where the job file's destination and the synch number name it, and
// initialize, recreate and finalize as a delta backup calls them. The restore runs inside
// the process from the command line recreate builds, through the real parameter store and
// request builder; the rebuilt pair is read back with the delta file and index readers.
// Also the messages with their texts, the statuses, the parameter file, and recreations
// following each other in one process.
#include "restore/delta_recreation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
#include "names/vfilename.h"
#include "restore/delta_recreation_fixture.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace dt = qk::test::delta_recreation;
namespace fs = std::filesystem;
using csl::DeltaRecreation;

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

    // The save set of synch number 1 where the destination names it.
    void saveSet(fx::SaveSetOptions options) {
        fs::remove_all(setFolder());
        fs::create_directories(setFolder());
        options.aclsAndXattrs = false;
        // The buffer size a restore reads a disk save set in when its command line names none.
        options.setBlock = 32768;
        const fx::SaveSet set = fx::write_save_set(source(), setFolder(), options);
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

    int recreate(const std::string& progdir = "", std::string agent = "") {
        std::string task = "TASK";
        DeltaRecreation::initialize(progdir, workdir(), agent, task, &progress);
        return DeltaRecreation::recreate("", 1);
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
    fx::SaveSetOptions options;
    options.digests = true;
    saveSet(options);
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
    // The job's status line: the recreation's, and the restore's between them.
    ASSERT_GE(progress.shown.size(), 3u);
    EXPECT_EQ(progress.shown.front(), 7765);
    EXPECT_EQ(progress.shown.back(), 7773);
    EXPECT_EQ(progress.shown[progress.shown.size() - 2], 5509);

    const dt::DeltaFile delta = dt::read_delta_file(deltaFile());
    ASSERT_EQ(delta.files.size(), 3u);
    for (const fx::Entry& e : tree) {
        if (e.folder) continue;
        SCOPED_TRACE(e.path);
        const dt::FileEntry* file = delta.find(source() + "/" + e.path);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->streams.size(), 1u);
        EXPECT_EQ(file->streams[0].records, dt::expected_records(e.data));
    }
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

}  // namespace
