// Tests of the job's folders on real folders: the data and programs folders from the
// program folder, the override and the task folder, the search for the global settings
// file, the work folder and the SETDIR verb.
#include "job/program_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "job/job_setup_fixture.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;

class ProgramFoldersTest : public qk::test::JobSetupTest {
  protected:
    // A command-line layer holding Data_Directory, read by the host's default-path rule.
    void dataDirectory(const std::string& folder) {
        cmdCfg = std::make_unique<VTaskData>("", true);
        ASSERT_EQ(cmdCfg->SetString(101, folder, true), 1);
        job_register_default_directory();
    }
};

TEST_F(ProgramFoldersTest, FoldersComeFromTheProgramFolder) {
    applDir = VFileName("/opt/app/bin/", -1, false);
    EXPECT_EQ(prs_getdatadir(false), "/opt/app/bin/");
    EXPECT_EQ(prs_getprogramsdir(), "/opt/app/bin/");
    VFileName folder;
    prs_getdatadir(folder);
    EXPECT_EQ(std::string(folder.GetName()), "/opt/app/bin/");

    // The task folder only when asked for; an override exactly as set.
    taskDir = "/tasks/";
    EXPECT_EQ(prs_getdatadir(true), "/tasks/");
    EXPECT_EQ(prs_getdatadir(false), "/opt/app/bin/");
    prs_set_datadir_override("/override");
    EXPECT_EQ(prs_getdatadir(false), "/override");
    EXPECT_EQ(prs_getdatadir(true), "/tasks/");
    prs_getdatadir(folder);
    EXPECT_EQ(std::string(folder.GetName()), "/override");
    EXPECT_EQ(prs_getprogramsdir(), "/opt/app/bin/");  // the override is the data folder's
    prs_set_datadir_override("");
    taskDir.clear();
    EXPECT_EQ(prs_getdatadir(true), "/opt/app/bin/");
}

TEST_F(ProgramFoldersTest, WithoutAProgramFolderTheGlobalSettingsAreSearched) {
    applDir = VFileName();
    std::filesystem::current_path(dir_.path());
    {
        qk::test::CapturedMessages messages;
        const auto raised = qk::test::raised_by([] { prs_getdatadir(false); });
        EXPECT_EQ(raised, expected_error(45, 4372).with_child(expected_error(45, 4372)));
        EXPECT_EQ(messages.count(4372, "PARS", 'E'), 2u);  // the error and its child
        EXPECT_EQ(qk::test::raised_by([] { prs_getprogramsdir(); }),
                  expected_error(45, 4372).with_child(expected_error(45, 4372)));
    }

    // In the Data_Directory folder...
    std::filesystem::create_directory(dir_.path() / "data");
    dir_.write("data/Global.kpc", "");
    dataDirectory(dir_.file("data") + "/");
    EXPECT_EQ(prs_getdatadir(false), dir_.file("data") + "/");
    // ...and first in the working folder.
    dir_.write("Global.kpc", "");
    EXPECT_EQ(prs_getdatadir(false), dir_.path().string() + "/");
    EXPECT_EQ(prs_getprogramsdir(), dir_.path().string() + "/");
}

TEST_F(ProgramFoldersTest, SearchPathJoinsFolderAndNameAsTheyAre) {
    dir_.write("bin/Global.kpc", "");
    dir_.write("Global.kpc", "");
    applDir = VFileName(bin_, -1, false);
    char buffer[1024];
    const std::string top = dir_.path().string();

    EXPECT_EQ(
        SearchPathA((top + "/").c_str(), "Global.kpc", nullptr, sizeof buffer, buffer, nullptr), 1);
    EXPECT_EQ(std::string(buffer), top + "/Global.kpc");
    // Without its separator the folder names another file; the program folder is next.
    EXPECT_EQ(SearchPathA(top.c_str(), "Global.kpc", nullptr, sizeof buffer, buffer, nullptr), 1);
    EXPECT_EQ(std::string(buffer), bin_ + "Global.kpc");
    EXPECT_EQ(SearchPathA(nullptr, "Global", ".kpc", sizeof buffer, buffer, nullptr), 1);
    EXPECT_EQ(std::string(buffer), bin_ + "Global.kpc");
    // A found name that does not fit the buffer is not given.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(SearchPathA(nullptr, "Global.kpc", nullptr, sizeof small, small, nullptr), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(SearchPathA(nullptr, "Missing.kpc", nullptr, sizeof buffer, buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ProgramFoldersTest, WorkFolderIsDataDirectoryWithItsSeparator) {
    std::string folder = "unchanged";
    EXPECT_EQ(qk::test::raised_by([&] { prs_workdir(folder); }), expected_error(45, 4371));

    dataDirectory("/var/data");
    prs_workdir(folder);
    EXPECT_EQ(folder, "/var/data/");
    dataDirectory("/var/data/");
    prs_workdir(folder);
    EXPECT_EQ(folder, "/var/data/");
    dataDirectory("");
    EXPECT_EQ(qk::test::raised_by([&] { prs_workdir(folder); }), expected_error(45, 4371));
}

TEST_F(ProgramFoldersTest, SetdirRecordsTheFolderAndLogsIt) {
    std::filesystem::current_path(dir_.path());
    qk::test::CapturedMessages messages;
    prs_setdatadir();  // no command line: the working folder
    EXPECT_EQ(messages.count(4725, "NONE", 'I', dir_.path().string() + "/"), 1u);

    dataDirectory("/var/data");
    prs_setdatadir();
    EXPECT_EQ(messages.count(4725, "NONE", 'I', "/var/data/"), 1u);
}

}  // namespace
