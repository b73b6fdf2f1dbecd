// Tests of the job options: the job log options and the file logger that follows them, the
// encryption, retention and operator-mode options, and the safeset name.
#include "requests/job_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "diag/diag_test_support.h"
#include "diag/message_logger.h"
#include "job/job_log.h"
#include "job/program_folders.h"
#include "requests/request_test_support.h"
#include "os/file_name_hooks.h"
#include "records/request_options.h"
#include "tests/support/raised_error.h"

namespace {

namespace fs = std::filesystem;
using qk::test::expected_error;
using qk::test::raised_by;
using qk::test::Values;

// Plants job parameters by key, runs one option builder and compares the record it fills, or the
// error it raises. The data folder is redirected into the fixture's own directory, so the tests
// can look on disk for the task folder that logging to a file creates. Since building log options
// also changes the process-wide logger, the fixture holds a guard for the logging state for as
// long as a test runs. Tests with several parameter sets call prs_cleanup between them.
class JobOptionsTest : public qk::test::RequestTest {
  protected:
    void SetUp() override {
        RequestTest::SetUp();
        prs_set_datadir_override(dir_.path().string() + "/");
    }
    qk::test::LoggingStateGuard logging_;
};

TEST_F(JobOptionsTest, LogOptionsWithoutAFile) {
    fill({{402, "Directories"}, {105, "Yes"}});
    logopt options;
    prs_logopt(&options, "RESTORE", false);
    // Detail "Directories" is index 2 of the table and gives 6; with no format given the next
    // field is 1.
    EXPECT_EQ(options.detail, 6u);
    EXPECT_EQ(options.format, 1);
    EXPECT_EQ(options.progress, 1);
    EXPECT_EQ(options.toFile, 0);
    EXPECT_STREQ(options.path, "");
    EXPECT_FALSE(fs::exists(dir_.path() / "MYTASK"));  // no file, no folder

    prs_cleanup();
    fill({{402, "None"}, {403, "Dump"}});
    prs_logopt(&options, "RESTORE", false);
    EXPECT_EQ(options.detail, 0u);
    EXPECT_EQ(options.format, 3);
    prs_cleanup();
    fill({});
    prs_logopt(&options, "RESTORE", false);
    EXPECT_EQ(options.detail, 7u);
}

TEST_F(JobOptionsTest, ATaskLogsIntoItsOwnFolder) {
    fill({{401, "Yes"}});
    logopt options;
    prs_logopt(&options, "RESTORE", false);
    EXPECT_EQ(options.toFile, 1);
    // The path is put together from data folder, task name and job name, with ".LOG" added to the
    // last.
    EXPECT_EQ(std::string(options.path), (dir_.path() / "MYTASK" / "RESTORE.LOG").string());
    EXPECT_TRUE(fs::is_directory(dir_.path() / "MYTASK"));

    // A caller that set the path keeps it.
    logopt own;
    std::strcpy(own.path, "/elsewhere/own.log");
    // Logging to a file is still on here; the last argument alone keeps the path from being
    // replaced.
    prs_logopt(&own, "RESTORE", true);
    EXPECT_STREQ(own.path, "/elsewhere/own.log");
}

TEST_F(JobOptionsTest, ALogNameWithAFolderTakesTheDefaultDirectoryRule) {
    fill({{401, "Yes"}});
    logopt options;
    // No default directory: the working folder is missing.
    EXPECT_EQ(raised_by([&] { prs_logopt(&options, "/logs/JOB", false); }),
              expected_error(45, 4371));
    // The rule needs a default directory to exist, even though "/logs/JOB" has its own folder and
    // "/work/" does not end up in the path.
    sys_set_default_directory_source([] { return std::string("/work/"); });
    prs_logopt(&options, "/logs/JOB", false);
    EXPECT_STREQ(options.path, "/logs/JOB.LOG");
    EXPECT_FALSE(fs::exists(dir_.path() / "MYTASK"));
}

TEST_F(JobOptionsTest, TheFileLoggerFollowsTheNewestOptions) {
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    // Switched off first, so that finding it on below proves that the call did it.
    I18NMessage::Logger::s_loggingEnabled = false;
    fill({});
    logopt first;
    prs_logopt(&first, "RESTORE", false);
    EXPECT_EQ(logger->GetLogFile(), &first);
    EXPECT_TRUE(I18NMessage::Logger::s_loggingEnabled);
    EXPECT_EQ(I18NMessage::Message::s_defaultLogger, logger);
    {
        auto second = std::make_unique<logopt>();
        prs_logopt(second.get(), "RESTORE", false);
        EXPECT_EQ(logger->GetLogFile(), second.get());
    }
    // The logger does not go back to `first`, which still exists; it is left with no options.
    EXPECT_EQ(logger->GetLogFile(), nullptr);  // gone with its owner
}

TEST_F(JobOptionsTest, LogOptionErrors) {
    logopt options;
    // A task folder that cannot be made: a file stands where it would go.
    dir_.write("MYTASK", "not a folder");
    fill({{401, "Yes"}});
    EXPECT_EQ(raised_by([&] { prs_logopt(&options, "RESTORE", false); }),
              expected_error(45, 4373));
}

// No cipher needs no key, a fixed 7 is expected for Blowfish in either spelling, and a key of 70
// characters is cut to 64.
TEST_F(JobOptionsTest, Encryption) {
    struct Case {
        Values task;
        int algorithm;  // -1: the value is checked otherwise
        std::string key;
    } cases[] = {
        {{}, 0, ""},
        {{{1009, "nOnE"}}, 0, ""},                  // no key needed
        {{{1009, "blowfish"}, {104, "pw"}}, 7, "pw"},
        {{{1009, "Blowfish"}, {104, std::string(70, 'k')}}, 7, std::string(64, 'k')},
        {{{1009, "aes256"}, {104, "pw"}}, -1, "pw"},
    };
    for (const Case& c : cases) {
        fill(c.task);
        encopt options;
        // 99 is a marker: if it survived, the call would not have set the algorithm.
        options.algorithm = 99;
        EXPECT_EQ(prs_encopt(&options), 1);
        if (c.algorithm >= 0) {
            EXPECT_EQ(options.algorithm, c.algorithm);
        } else {
            // For this cipher the id comes from the cipher list, so the test asks just that it was
            // set and is not 0.
            EXPECT_NE(options.algorithm, 0);
            EXPECT_NE(options.algorithm, 99);
        }
        EXPECT_EQ(std::string(options.paskey), c.key);
        prs_cleanup();
    }
    encopt options;
    fill({{1009, "Rot13"}});
    EXPECT_EQ(raised_by([&] { prs_encopt(&options); }),
              expected_error(45, 5151, {"Backup.Enc_Type", "Rot13"}));
    prs_cleanup();
    fill({{1009, "Blowfish"}});
    EXPECT_EQ(raised_by([&] { prs_encopt(&options); }),
              expected_error(45, 5152, {"Enc_Password"}));
}

TEST_F(JobOptionsTest, Retention) {
    retopt options;
    fill({});
    EXPECT_EQ(prs_retopt(&options), 0);
    EXPECT_EQ(options.onlineCopies, 1);
    EXPECT_EQ(options.archiveDays, 0);
    prs_cleanup();

    // Keys ending in 4 belong to slot 4. Slot 0 has another name and must be passed over.
    fill({{1012, "weekly"}, {11010, "Daily"}, {11014, "Weekly"}, {11024, "30"}, {11034, "4"},
          {11044, "365"}, {11054, "60"}, {11064, "2"}});
    EXPECT_EQ(prs_retopt(&options), 4);  // no Retention_Id: the slot
    // The name is kept as the job wrote it, not in the slot's spelling "Weekly".
    EXPECT_EQ(options.name, "weekly");
    EXPECT_EQ(options.onlineDays, 30);
    EXPECT_EQ(options.onlineCopies, 4);
    EXPECT_EQ(options.archiveDays, 365);
    EXPECT_EQ(options.nearlineDays, 60);
    EXPECT_EQ(options.nearlineCopies, 2);
    prs_cleanup();

    // An id of its own, 17, takes the place of slot number 4.
    fill({{1012, "Weekly"}, {11014, "Weekly"}, {11074, "17"}});
    EXPECT_EQ(prs_retopt(&options), 17);
    prs_cleanup();

    // Slots 2 and 4 differ in case alone, so both match and the choice is ambiguous.
    fill({{1012, "Weekly"}, {11012, "weekly"}, {11014, "Weekly"}});
    EXPECT_EQ(raised_by([&] { prs_retopt(&options); }).id, 5150);
    prs_cleanup();
    fill({{1012, "Monthly"}, {11014, "Weekly"}});
    EXPECT_EQ(raised_by([&] { prs_retopt(&options); }), expected_error(45, 5159, {"Monthly"}));
}

TEST_F(JobOptionsTest, OperatorModeAndSafesetName) {
    std::uint32_t mode = 7;
    fill({});
    prs_opermode(&mode);
    EXPECT_EQ(mode, 0u);
    prs_cleanup();
    fill({{106, "Remote"}});
    prs_opermode(&mode);
    EXPECT_EQ(mode, 1u);
    prs_cleanup();

    char name[1025] = "untouched";
    fill({}, {}, {}, "MYTASK");
    EXPECT_EQ(prs_safeset(name, "/x/other.kpc"), 1);
    EXPECT_STREQ(name, "MYTASK");
    // With the task name emptied, the file name takes over.
    prs_settask("");
    EXPECT_EQ(prs_safeset(name, "/x/job.one.two"), 1);
    EXPECT_STREQ(name, "job");
    // Leading dots do not cut: the first dot after an ordinary character is the one before "kpc".
    EXPECT_EQ(prs_safeset(name, "/x/..hidden.kpc"), 1);
    EXPECT_STREQ(name, "..hidden");
}

}  // namespace
