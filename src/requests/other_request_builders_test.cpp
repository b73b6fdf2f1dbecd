// Tests of the LIST, SYNCH, MIGRATE and ANALYZE request builders from task files, global
// settings and command lines run through prs_init, on real files in a temporary folder.
#include "requests/other_request_builders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "requests/fake_request_plugins.h"
#include "requests/restore_request_builder.h"
#include "selection/selection_list.h"
#include "records/other_requests.h"
#include "tests/support/raised_error.h"

namespace {

namespace fs = std::filesystem;
using qk::test::raised_by;

// Checks the builders by writing settings files, running the job setup on them and comparing the
// filled records or the raised errors. These global settings define the vault server1, whose
// address, account and user name reappear in the expected vault names. Each test calls task()
// before the builder, since the builder reads the parameters which that call resolved. Several
// tests run more than one job in turn, with a new record wherever leftovers could blur the result.
constexpr char kOtherGlobal[] =
    "Server1 {\r\n"
    "  Net_Address = vault.example\r\n"
    "  Account = acct\r\n"
    "  Username = user\r\n"
    "  Password = vaultpw\r\n"
    "  Service_Number = 2546\r\n"
    "}\r\n";

class OtherRequestTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", kOtherGlobal);
        // The switch outlives a single request and prs_lstreq writes it only for device sources,
        // so it is reset to keep one test from affecting the next.
        skipRSMLabel = 0;
    }

    // Writes the body as the task file first, then starts the job with the verb and MYTASK placed
    // ahead of the given options. The global settings from SetUp stay in force.
    void task(const std::string& verb, const std::string& body, std::vector<std::string> options = {}) {
        writeSettings("MYTASK.kpc", body);
        options.insert(options.begin(), {verb, "MYTASK"});
        init(options);
    }

    static std::vector<std::string> items(const VSelectionList& list) {
        std::vector<std::string> out;
        for (const VSelectionItem& item : list.GetItems()) {
            out.push_back(std::string(VSelectionItem::TypeText(item.GetSelType())) + " " +
                          static_cast<const char*>(item.GetSelName().GetName()));
        }
        return out;
    }

    qk::test::FixedJobClock clock_{"UTC", 1704880800LL * 1000000};
    qk::test::LoggingStateGuard logging_;
};

TEST_F(OtherRequestTest, ListFromAVaultAndFromADevice) {
    VSelectionList list;
    lstreq r;
    r.pSelList = &list;
    task("LIST", "List {\r\n  Source = server1:12\r\n}\r\nTape {\r\n  Label = LBL\r\n}\r\n");
    prs_lstreq(&r);
    EXPECT_EQ(r.source, "vault.example\"acct user MYTASK 00000012\"::");
    EXPECT_EQ(items(list), std::vector<std::string>{"INC /./*.*"});  // nothing included: all
    // Bit 1 is the builder's base; the other three come from the tape defaults, 0x80000 being set
    // because end-of-data use is off.
    EXPECT_EQ(r.inpdopt.flags, 1u | 0x20 | 0x40 | 0x80000);
    EXPECT_STREQ(r.inpdopt.label, "LBL");
    EXPECT_STREQ(r.taskname, "MYTASK");
    EXPECT_EQ(skipRSMLabel, 0);

    // A second list is needed because the builder adds to the list it is given; the first one
    // already holds the catch-all item.
    VSelectionList list2;
    lstreq d;
    d.pSelList = &list2;
    task("LIST", "List {\r\n  Source = /dev/rmt/0\r\n  Include = \"/a/*\"\r\n}\r\n"
                 "Tape {\r\n  Skip_Read_RSMLabel = Yes\r\n}\r\n");
    prs_lstreq(&d);
    EXPECT_EQ(skipRSMLabel, 1);
    EXPECT_EQ(items(list2), std::vector<std::string>{"INC /a/*"});
}

TEST_F(OtherRequestTest, ListErrors) {
    VSelectionList list;
    lstreq r;
    r.pSelList = &list;
    task("LIST", "List {\r\n  Include = \"/a/*\"\r\n}\r\n");
    // An include alone does not replace the source, which is looked up before the selections are
    // read.
    EXPECT_EQ(raised_by([&] { prs_lstreq(&r); }).id, 5152);
    // Safeset 0 is well formed but below the lowest accepted number, 1.
    task("LIST", "List {\r\n  Source = server1:0\r\n}\r\n");
    const auto error = raised_by([&] { prs_lstreq(&r); });
    EXPECT_EQ(error.id, 5151);
    EXPECT_EQ(error.parameters.at(0), "List.Source");
}

TEST_F(OtherRequestTest, SynchTakesTheBackupDestinationAndTheSafesets) {
    std::set<unsigned> numbers;
    synchreq r;
    r.safesets = &numbers;
    task("SYNCH", "Backup {\r\n  Destination = server1:\r\n}\r\nSynch {\r\n  Safesets = 3,5\r\n}\r\n");
    prs_synchreq(&r);
    EXPECT_STREQ(r.coninf.address, "vault.example");
    EXPECT_EQ(numbers, (std::set<unsigned>{3, 5}));
    EXPECT_EQ(r.mode, 2);
    EXPECT_STREQ(r.taskname, "MYTASK");

    // No safeset collection is attached here. That is enough, because this task has no Safesets
    // key and the builder then leaves the pointer alone.
    synchreq local;
    task("SYNCH", "Backup {\r\n  Destination = /local/set\r\n}\r\n");
    const auto error = raised_by([&] { prs_synchreq(&local); });
    EXPECT_EQ(error.id, 5151);
    ASSERT_EQ(error.parameters.size(), 2u);
    // The second parameter carries the explanatory prefix because the local name came from the
    // backup destination.
    EXPECT_EQ(error.parameters[1], "Synch source should be a Vault.\n/local/set");

    synchreq none;
    // The unrelated Log section leaves both possible sources absent.
    task("SYNCH", "Log {\r\n  Format = Full\r\n}\r\n");
    EXPECT_EQ(raised_by([&] { prs_synchreq(&none); }).id, 5152);
}

TEST_F(OtherRequestTest, MigrateCopiesTheDataDirectory) {
    migreq r;
    // An empty task file is enough: the task name comes from the command line.
    task("MIGRATE", "");
    prs_migreq(&r);
    EXPECT_STREQ(r.taskname, "MYTASK");
    EXPECT_EQ(r.mode, 0x10000u);
    EXPECT_EQ(r.flags, 1);
    EXPECT_FALSE(r.datadir.empty());
    EXPECT_EQ(r.first.datadir, r.datadir);
    EXPECT_EQ(r.second.datadir, r.datadir);
}

TEST_F(OtherRequestTest, AnalyzeRangeReportsAndReportFile) {
    anareq r;
    // Values other than the builder's defaults, so the checks below can tell fields left alone
    // from fields set to 20.
    r.lineSpeed = 7;
    r.topFiles = 3;
    task("ANALYZE", "Analyze {\r\n  Catalog_Lo = 50\r\n  Catalog_Hi = 10\r\n}\r\n");
    prs_anareq(&r);
    EXPECT_EQ(r.catalogLo, 10u);
    EXPECT_EQ(r.catalogHi, 50u);
    EXPECT_EQ(r.reports, 0);
    EXPECT_EQ(r.lineSpeed, 7);  // left as the caller set it
    EXPECT_EQ(r.topFiles, 3);
    EXPECT_EQ(r.reportToFile, 0);

    anareq s;
    // Asking for a report is what makes the builder fill in the top counts, and the bare file name
    // sends the path through the task's folder.
    task("ANALYZE", "Analyze {\r\n  Reports = Size\r\n  Report_Name = report.txt\r\n}\r\n");
    prs_anareq(&s);
    EXPECT_EQ(s.catalogLo, 0u);
    EXPECT_EQ(s.catalogHi, 0xFFFFFFFFu);
    EXPECT_NE(s.reports, 0);
    EXPECT_EQ(s.topFiles, 20);
    EXPECT_EQ(s.topDirectories, 20);
    EXPECT_EQ(s.reportToFile, 1);
    EXPECT_EQ(std::string(s.reportPath), s.datadir + "MYTASK/report.txt");
    // The folder exists although no analysis has run, since the builder creates it while working
    // out the path.
    EXPECT_TRUE(fs::is_directory(s.datadir + "MYTASK"));
}

}  // namespace
