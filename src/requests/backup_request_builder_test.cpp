// Tests of the backup request built from a task file, the global settings and a command
// line run through prs_init, on real files in a temporary folder: a vault destination and a
// local one, the type, compression, retry window, filter files, capture switches, label and
// the errors.
#include "requests/backup_request_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/moccl/encoding.h"
#include "diag/diag_test_support.h"
#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "requests/fake_request_plugins.h"
#include "selection/selection_list.h"
#include "objects/obj_override.h"
#include "os/sysinfo.h"
#include "records/capture_switches.h"
#include "records/strategy_selector.h"
#include "records/other_requests.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"

namespace {

namespace fs = std::filesystem;
using qk::test::expected_error;
using qk::test::raised_by;

// Runs prs_bckreq on parameters that went through the real job set-up: each test writes a task
// file beside these shared global settings, initialises the job with it, and then inspects the
// request, the selection list and the process-wide switches. A destination of server1: picks up
// its connection values from this block. Tests that declare a request of their own still point it
// at the fixture's lists, so entries gather there over successive calls.
constexpr char kGlobal[] =
    "Server1 {\r\n"
    "  Net_Address = vault.example\r\n"
    "  Account = acct\r\n"
    "  Username = user\r\n"
    "  Password = vaultpw\r\n"
    "  Service_Number = 2546\r\n"
    "  Retry_Period = 1800\r\n"
    "  Retry_Delay = 60\r\n"
    "}\r\n";

class BackupRequestTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", kGlobal);
        request_.pSelList = &list_;
        request_.filterFiles = &filters_;
    }

    // Writes the task file before init reads it, and puts the BACKUP command and the task name
    // ahead of any further options. The name serves both as file name and as task name, so the two
    // cannot drift apart.
    void task(const std::string& body, std::vector<std::string> options = {},
              const std::string& name = "MYTASK") {
        writeSettings(name + ".kpc", body);
        options.insert(options.begin(), {"BACKUP", name});
        init(options);
    }

    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (const VSelectionItem& item : list_.GetItems()) {
            out.push_back(std::string(VSelectionItem::TypeText(item.GetSelType())) + " " +
                          static_cast<const char*>(item.GetSelName().GetName()));
        }
        return out;
    }

    qk::test::FixedJobClock clock_{"UTC", 1704880800LL * 1000000};
    qk::test::LoggingStateGuard logging_;
    // The lists are declared before request_, which points to them, so they are destroyed after
    // it.
    VSelectionList list_;
    std::vector<std::string> filters_;
    bckreq request_;
};

TEST_F(BackupRequestTest, AVaultDestinationFillsTheRequest) {
    task("TASK_ID = T-1\r\n"
         "Backup {\r\n"
         "  Destination = server1:\r\n"
         "  Type = Incremental\r\n"
         "  Include = \"/data/./*\"\r\n"
         "  Compression = Maximum\r\n"
         "  Defer_After = 1\r\n"
         "  Skip_Unchanged = Yes\r\n"
         "  Use_Filter_File = \"a\",\"*\",\"b\"\r\n"
         "  Thread_Model = BlockProcessor\r\n"
         "  Filename_Encoding = UTF8\r\n"
         "}\r\n"
         "Tape {\r\n  Label = LBL\r\n}\r\n");
    prs_bckreq(&request_);
    // Address and credentials come from the global settings, the last element from the task name,
    // and the closing slash from the builder.
    EXPECT_EQ(request_.destination, "vault.example\"acct user MYTASK\"::/");
    EXPECT_STREQ(request_.taskname, "MYTASK");
    EXPECT_EQ(request_.backupType & 0xFF, 0x02u | 0x10 | 0x20);
    EXPECT_EQ(request_.compressionLevel, -9);
    // One minute of deferral becomes 60 seconds. That caps the configured retry period of 1800 at
    // 60, and the configured delay of 60, no longer below the period, drops to 59.
    EXPECT_EQ(request_.deferAfter, 60u);
    EXPECT_EQ(request_.coninf.retryperiod, 60);
    EXPECT_EQ(request_.coninf.retrydelay, 59);
    // Skip_Unchanged is the one option switched on in the task, so its bit stands alone.
    EXPECT_EQ(request_.inpdopt.flags, 0x1000000u);
    // 0x2 is the base value without initialisation and 0x10000 comes from the new-tape default;
    // the remaining bits are added by tape_flags.
    EXPECT_EQ(request_.outdopt.flags, 2u | 0x20 | 0x40 | 0x80000 | 0x10000);
    EXPECT_STREQ(request_.outdopt.label, "LBL");
    EXPECT_EQ(request_.threadModel, 6);
    EXPECT_EQ(moccl::Encoding::s_toCodePage.type(), moccl::Encoding::CodePageUtf8);
    // The star in the middle of the filter list replaces a and keeps b from being added.
    EXPECT_EQ(filters_, std::vector<std::string>{request_.datadir + "*.flt"});
    EXPECT_EQ(request_.deltaFlag, 1);
    EXPECT_EQ(request_.prescan, 1);
    EXPECT_EQ(request_.lastAccessFix, 1);
    EXPECT_STREQ(request_.coninf.taskid, "T-1");
    EXPECT_TRUE(request_.aux != nullptr);
    EXPECT_TRUE(csl::DoACLs);
    EXPECT_TRUE(fs::is_directory(request_.datadir + "MYTASK"));
    // The order counts: the includes first, then the exclude for the task's own folder, and the
    // catalog override last.
    EXPECT_EQ(items(), (std::vector<std::string>{"INC /data", "INC /data/./*",
                                                 "EXC " + request_.datadir + "MYTASK/*.*",
                                                 "OVR /$CAT$/*.CAT"}));

    // The engine callback is the objects' one: its backup set-up turns the catalog item into
    // the job folder's catalog files.
    ASSERT_EQ(request_.ovrproc, &ObjOverride);
    EXPECT_EQ(request_.ovrproc(0, nullptr, nullptr, nullptr, &request_), 1);
    EXPECT_EQ(items().back(), "OVR /$CAT$" + request_.datadir + "MYTASK/*.CAT");
    EXPECT_EQ(request_.ovrproc(42, nullptr, nullptr, nullptr, &request_), 1);
}

TEST_F(BackupRequestTest, LocalDestinationsEndInOneSlash) {
    struct Case {
        std::string destination;
        std::string target;
    };
    // The second path already ends in a slash and must not get another.
    const Case cases[] = {{"/backup/set", "/backup/set/"}, {"/backup/set/", "/backup/set/"}};
    for (const Case& c : cases) {
        // A new request for each round keeps bits and names of the previous one out of the result.
        bckreq r;
        r.pSelList = &list_;
        r.filterFiles = &filters_;
        task("Backup {\r\n  Destination = " + c.destination +
             "\r\n  Type = Full\r\n  Include = \"/data/*\"\r\n  Compression = None\r\n}\r\n");
        prs_bckreq(&r);
        EXPECT_EQ(r.destination, c.target);
        // Compression = None still sets the 0x20 bit; only the level, 10, tells it from the other
        // choices.
        EXPECT_EQ(r.backupType & 0xFF, 0x01u | 0x10 | 0x20);
        EXPECT_EQ(r.compressionLevel, 10);
        // The default backup thread model: the backup compresses, so by processors.
        EXPECT_EQ(r.threadModel, csl::StrategySelector::defaultBackupModeFor(true, csl::Unix::getNumberOfCPU()));
        EXPECT_EQ(moccl::Encoding::s_toCodePage.type(), moccl::Encoding::CodePageAnsi);
    }
}

TEST_F(BackupRequestTest, OraclePluginsSwitchCaptureOff) {
    // The order of the two spellings matters: the first clears the process-wide switches, so the
    // second proves both that the comparison heeds letter case and that each request sets the
    // switches back to true.
    for (const char* plugins : {"ORACLE", "Oracle"}) {
        bckreq r;
        r.pSelList = &list_;
        r.filterFiles = &filters_;
        task(std::string("Plugins = ") + plugins +
             "\r\nBackup {\r\n  Destination = server1:\r\n  Type = Full\r\n  Include = \"/d/*\"\r\n}\r\n");
        prs_bckreq(&r);
        EXPECT_EQ(csl::DoACLs, std::string(plugins) != "ORACLE") << plugins;
        EXPECT_EQ(csl::DoPrescanning, std::string(plugins) != "ORACLE") << plugins;
    }
}

TEST_F(BackupRequestTest, Errors) {
    // Type is left out, so the builder stops at the type check, before it reads the Include.
    task("Backup {\r\n  Destination = server1:\r\n  Include = \"/d/*\"\r\n}\r\n");
    EXPECT_EQ(raised_by([&] { prs_bckreq(&request_); }).id, 5152);

    // This request has a valid type but no Include, and no plug-in supplies one, so the combined
    // count stays below 1 and the builder reports that there is nothing to back up.
    bckreq none;
    none.pSelList = &list_;
    none.filterFiles = &filters_;
    task("Backup {\r\n  Destination = server1:\r\n  Type = Full\r\n}\r\n");
    const auto error = raised_by([&] { prs_bckreq(&none); });
    EXPECT_EQ(error.module, 45);
    EXPECT_EQ(error.id, 5156);
}

}  // namespace
