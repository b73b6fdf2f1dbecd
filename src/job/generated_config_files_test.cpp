// Tests of the generated configuration files on real files in a temporary folder: exact
// bytes of the schedule and accounts files, the global file's defaults read back, existing
// files left alone, and the failures that leave no file behind.
#include "job/generated_config_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "job/vtaskdata.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test a temporary folder of its own, since GoogleTest builds a new fixture object per
// test. The tests call CfgFilePrepare and then look at the disk: the text files are compared byte
// for byte, the global file is loaded into a second VTaskData, and existing files and failures are
// checked by what is left in the folder.
class GeneratedConfigTest : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return dir_.file(name); }
    static std::string read(const std::string& p) { return qk::test::TempDir::read(p); }
    qk::test::TempDir dir_;
};

TEST_F(GeneratedConfigTest, ScheduleAndAccountsFilesHaveTheirExactBytes) {
    // Spelled out here instead of taken from TXT_SCHEDULE_FILE_HEADER, so a change to that
    // constant makes the test fail.
    const std::string header =
        "# Automatically Generated File\r\n# *** Do NOT manually edit this file ***\r\n#\r\n"
        "# Scheduler Daemon Configuration File\r\n# -----------------------------------\r\n\r\n";
    ASSERT_TRUE(CfgFilePrepare(path("server.cfg"), CFG_SERVER_SCHEDULE_FILE));
    EXPECT_EQ(read(path("server.cfg")),
              header +
                  "0/17/*/*/* kp_prog:\\kppurge\r\n"
                  "0/6/*/*/6 kp_prog:\\kppoolop optimize\r\n"
                  "0/11/*/*/* kp_prog:\\kpmigrat online\r\n"
                  "0/6/2/*/* kp_prog:\\kpbillng month 01");
    ASSERT_TRUE(CfgFilePrepare(path("sched.cfg"), CFG_SCHEDULE_FILE));
    EXPECT_EQ(read(path("sched.cfg")), header);
    ASSERT_TRUE(CfgFilePrepare(path("ACCOUNTS.CFG"), CFG_ACCOUNTS_FILE));
    EXPECT_EQ(read(path("ACCOUNTS.CFG")),
              "# Automatically Generated File\r\n# *** Do NOT manually edit this file ***\r\n#\r\n"
              "# Accounts Configuration File\r\n# -----------------------------------\r\n\r\n");
}

TEST_F(GeneratedConfigTest, GlobalFileHoldsTheDefaults) {
    ASSERT_TRUE(CfgFilePrepare(path("Global.kpc"), CFG_GLOBAL_FILE));
    const std::string text = read(path("Global.kpc"));
    // rfind with position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(text.rfind("// Automatically Generated File\r\n", 0), 0u) << text;
    // A separate document, so the values checked below come from the file and not from the one
    // that wrote it.
    VTaskData document(path("Global.kpc"), false);
    ASSERT_GT(document.LoadFromFile(path("Global.kpc"), false, nullptr, false), 0);
    const char* names[] = {"Daily", "Weekly", "Monthly"};
    const long days[] = {7, 31, 365}, copies[] = {7, 5, 12};
    for (int slot = 0; slot < 3; ++slot) {
        std::string name;
        EXPECT_GT(document.GetString(11010 + slot, &name), 0);
        EXPECT_EQ(name, names[slot]);
        // No default is -1, so a first read that leaves n untouched fails its comparison.
        long n = -1;
        document.GetNumeric(11020 + slot, &n, nullptr);
        EXPECT_EQ(n, days[slot]);
        document.GetNumeric(11030 + slot, &n, nullptr);
        EXPECT_EQ(n, copies[slot]);
        document.GetNumeric(11040 + slot, &n, nullptr);
        EXPECT_EQ(n, 0);
        document.GetNumeric(11070 + slot, &n, nullptr);
        EXPECT_EQ(n, slot);
    }
    long priority = 0;
    document.GetNumeric(107, &priority, nullptr);
    EXPECT_EQ(priority, 5);
    // The expected value is 0, so the start value must differ for the check to mean anything.
    int abort = -1;
    document.GetEnum(707, &abort, static_cast<std::string*>(nullptr));
    EXPECT_EQ(abort, 0);
}

TEST_F(GeneratedConfigTest, ExistingFilesAreLeftAndFailuresLeaveNoFile) {
    for (CFG_FILE kind : {CFG_GLOBAL_FILE, CFG_SCHEDULE_FILE, CFG_SERVER_SCHEDULE_FILE, CFG_ACCOUNTS_FILE}) {
        // The temporary stream closes at the end of the statement, so "mine" is on disk before the
        // call; it is written anew for each kind.
        std::ofstream(path("existing")) << "mine";
        EXPECT_TRUE(CfgFilePrepare(path("existing"), kind));
        EXPECT_EQ(read(path("existing")), "mine");
    }
    std::ofstream(path("empty")).close();
    // Existence alone decides: an empty file does not receive the header.
    EXPECT_TRUE(CfgFilePrepare(path("empty"), CFG_SCHEDULE_FILE));
    EXPECT_EQ(read(path("empty")), "");

    // 4 is one past CFG_ACCOUNTS_FILE. The file is opened before the kind is looked at, so this
    // checks that it is deleted again.
    EXPECT_FALSE(CfgFilePrepare(path("unknown"), static_cast<CFG_FILE>(4)));
    EXPECT_FALSE(std::filesystem::exists(path("unknown")));
    // The parent folder is missing, so the open fails; the next check shows that no folder was
    // created on the way.
    EXPECT_FALSE(CfgFilePrepare(path("no/such/folder.cfg"), CFG_SCHEDULE_FILE));
    EXPECT_FALSE(std::filesystem::exists(path("no")));
}

}  // namespace
