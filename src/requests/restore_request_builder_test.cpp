// Tests of the restore request built from a task file, the global settings and a command
// line run through prs_init, on real files in a temporary folder: a vault source and a local
// save set, selections with and without plug-ins, the device options and label, the flags,
// the key's trace record, the modes and the errors.
#include "requests/restore_request_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/i18n_string_translator.h"
#include "diag/traceformatter.h"
#include "diag/tracedata.h"
#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "core/vtotals.h"
#include "mail/notify_report.h"
#include "mail/scripted_smtp_test_support.h"
#include "requests/fake_request_plugins.h"
#include "selection/selection_list.h"
#include "records/restore_state.h"
#include "records/restore_request.h"
#include "tests/support/raised_error.h"
#include "tests/support/trace_fixture.h"

namespace {

namespace fs = std::filesystem;
using qk::test::expected_error;
using qk::test::raised_by;

constexpr char kRestoreGlobal[] =
    "Server1 {\r\n"
    "  Net_Address = vault.example\r\n"
    "  Account = acct\r\n"
    "  Username = user\r\n"
    "  Password = vaultpw\r\n"
    "  Service_Number = 2546\r\n"
    "  COMPUTER_ID = C-77\r\n"
    "  Computername = alpha\r\n"
    "}\r\n"
    "BandwidthThrottling {\r\n"
    "  Unlimited = No\r\n"
    "  Usage = 100\r\n"
    "  DOW = *\r\n"
    "}\r\n";

class RestoreRequestTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", kRestoreGlobal);
        request_.pSelList = &list_;
        skipRSMLabel = 0;
    }

    // The task file MYTASK.kpc with `body`, then prs_init with RESTORE MYTASK and `options`.
    void task(const std::string& body, std::vector<std::string> options = {}) {
        writeSettings("MYTASK.kpc", body);
        options.insert(options.begin(), {"RESTORE", "MYTASK"});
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

    qk::test::FixedJobClock clock_{"UTC", 1704880800LL * 1000000};  // 10 January 2024 10:00
    qk::test::LoggingStateGuard logging_;
    VSelectionList list_;
    rstreq request_;
};

TEST_F(RestoreRequestTest, AVaultSourceFillsTheWholeRequest) {
    task("TASK_ID = T-1\r\nTASK_VAULT_ID = V-1\r\nTASK_COMPUTER_ID = TC-1\r\n"
         "Restore {\r\n"
         "  Source = server1:12\r\n"
         "  Include = \"/data/./*\"\r\n"
         "  Exclude = \"/data/tmp/*\"\r\n"
         "  Ignore_Security = Yes\r\n"
         "  No_CRC = Yes\r\n"
         "  Rename_Overwrite = Skip\r\n"
         "  Thread_Model = Single\r\n"
         "}\r\n"
         "Notification {\r\n  MailOnFailure = Yes\r\n  SMTP_Server = mail.example\r\n}\r\n"
         "Log {\r\n  Log_To_File = Yes\r\n  Format = Full\r\n}\r\n"
         "Tape {\r\n  Label = LBL\r\n}\r\n",
         {"/DESTINATION=/restore/here", "/OVRWRITE", "/ENCP=secret"});
    request_.rstopt.filopt = 0x1;  // the caller's bits stay
    prs_rstreq(&request_);

    const condef& c = request_.coninf;
    EXPECT_STREQ(c.address, "vault.example");
    EXPECT_STREQ(c.password, "vaultpw");
    EXPECT_STREQ(c.taskname, "MYTASK");
    EXPECT_STREQ(c.regtaskname, "MYTASK");      // no TaskOriginalName: the task name
    EXPECT_STREQ(c.taskcomputerid, "C-77");     // no AlternateComputerId: the slot's id
    EXPECT_STREQ(c.computername, "TC-1");       // TASK_COMPUTER_ID replaces Computername
    EXPECT_STREQ(c.taskvaultid, "V-1");
    EXPECT_STREQ(c.taskid, "T-1");
    EXPECT_EQ(c.ports[0], 2546);
    EXPECT_FALSE(c.bandwidth.disabled);
    EXPECT_EQ(c.bandwidth.usage, 12800u);

    EXPECT_EQ(request_.inpspec, "vault.example\"acct user MYTASK 00000012\"::");
    EXPECT_EQ(request_.operation, kRequestOperationRestore);
    EXPECT_EQ(request_.rstopt.oriloc, 0);
    EXPECT_EQ(request_.destination, "/restore/here/./*.*");
    EXPECT_EQ(request_.rstopt.filopt, 0x1u | 0x20000 | 0x1000 | 0x400000 | 0x20000000);
    EXPECT_EQ(request_.renameOverwrite, 2);
    EXPECT_EQ(request_.threadModel, 0);
    EXPECT_EQ(request_.prescan, 1);
    EXPECT_EQ(request_.dirCreate, 1);  // today's task files cannot hold the switch: on
    EXPECT_EQ(request_.datadir, bin_);
    EXPECT_STREQ(request_.taskname, "MYTASK");
    EXPECT_STREQ(request_.encopt.paskey, "secret");

    EXPECT_EQ(request_.inpdopt.flags, 0x1u | 0x20 | 0x40 | 0x80000);
    EXPECT_STREQ(request_.inpdopt.label, "LBL");
    EXPECT_EQ(skipRSMLabel, 0);

    EXPECT_TRUE(request_.notify.mailOnFailure);
    EXPECT_EQ(request_.notify.server, "mail.example");
    EXPECT_EQ(request_.notify.port, 25);
    EXPECT_TRUE(request_.notify.enableESMTP);

    EXPECT_EQ(request_.log.toFile, 1);
    EXPECT_EQ(request_.log.format, 2);
    EXPECT_EQ(std::string(request_.log.path), bin_ + "MYTASK/RESTORE.LOG");
    EXPECT_TRUE(fs::is_directory(bin_ + "MYTASK"));
    EXPECT_EQ(I18NMessage::FileLogger::GetGlobalLogger()->GetLogFile(), &request_.log);

    // A whole tree's include comes with its folder's, whose entry the destination's folder takes.
    EXPECT_EQ(items(), (std::vector<std::string>{"INC /data", "EXC /data/tmp/*", "INC /data/./*"}));
    EXPECT_EQ(request_.ovrproc, nullptr);  // no object or plug-in needs the engine
}

TEST_F(RestoreRequestTest, ALocalSaveSetAndTheOriginalLocation) {
    task("Restore {\r\n"
         "  Source = /saves/job.set\r\n"
         "  Use_Orig_Dirs = Yes\r\n"
         "  Include = \"/data/./*\"\r\n"
         "  Catalogs = Yes\r\n"
         "}\r\n"
         "Notification {\r\n  MailOnFailure = Yes\r\n}\r\n"
         "Tape {\r\n  Ignore_Label = Yes\r\n  Use_EOD = Yes\r\n}\r\n"
         "HardLinks {\r\n  DisablePrescan = Yes\r\n}\r\n");
    prs_rstreq(&request_);
    EXPECT_STREQ(request_.coninf.address, "");
    EXPECT_EQ(request_.inpspec, "/saves/job.set");
    EXPECT_FALSE(request_.coninf.bandwidth.disabled);  // cleared with the connection only
    EXPECT_EQ(request_.coninf.bandwidth.usage, 0u);
    EXPECT_EQ(request_.rstopt.oriloc, 1);
    EXPECT_EQ(request_.rstopt.filopt & 0x20000, 0u);
    EXPECT_EQ(request_.prescan, 0);
    EXPECT_EQ(request_.inpdopt.flags, 0x1u | 0x20 | 0x40 | 0x80);
    EXPECT_STREQ(request_.inpdopt.label, "MYTASK");  // the label is ignored: the task name
    // Original location: user includes come with their base folders, as anywhere.
    EXPECT_EQ(items(), (std::vector<std::string>{"INC /data", "INC /data/./*"}));
    // A catalog restore sends no mail and writes no log file.
    EXPECT_EQ(request_.catalogs, 1);
    EXPECT_FALSE(request_.notify.mailOnFailure);
    EXPECT_EQ(request_.log.toFile, 0);
    EXPECT_EQ(request_.renameOverwrite, 3);  // absent: Overwrite
    EXPECT_EQ(request_.threadModel, 4);      // Default: the selector's model
}

TEST_F(RestoreRequestTest, PluginsObjectsAndTheStateOfTheJob) {
    qk::test::FakeRequestPlugins plugins;
    plugins.includeResult = 2;
    task("Restore {\r\n  Source = /saves/job.set\r\n  Include = \"*:/x\"\r\n}\r\n",
         {"/DESTINATION=/r"});
    prs_rstreq(&request_);
    EXPECT_EQ(plugins.lastOperation, 1);
    EXPECT_EQ(plugins.initRestoreCalls, 1);
    EXPECT_EQ(request_.ovrproc, &qk::test::FakeRequestPlugins::callback);
    // An include of every device excludes the "$SS$" object unless its plug-in is loaded.
    EXPECT_EQ(items(), (std::vector<std::string>{"INC *:/x", "EXC $SS$:\\.\\*.*"}));

    list_ = VSelectionList();
    rstreq second;
    second.pSelList = &list_;
    plugins.includeResult = 0;
    plugins.loaded = {10};  // SS, not ORACLE: the callback is still set
    prs_rstreq(&second);
    EXPECT_EQ(items(), (std::vector<std::string>{"INC *:/x"}));
    EXPECT_EQ(second.ovrproc, &qk::test::FakeRequestPlugins::callback);

    list_ = VSelectionList();
    rstreq third;
    third.pSelList = &list_;
    plugins.loaded = {3};  // ORACLE
    prs_rstreq(&third);
    EXPECT_EQ(third.ovrproc, nullptr);

    // Not the job's first selection: no selections at all.
    list_ = VSelectionList();
    rstreq later;
    later.pSelList = &list_;
    selFirst = false;
    prs_rstreq(&later);
    selFirst = true;
    EXPECT_TRUE(list_.IsEmpty());
    EXPECT_EQ(plugins.includeCalls, 3);

    // Negative results of plug-ins fail the request.
    plugins.includeResult = -5;
    rstreq failing;
    failing.pSelList = &list_;
    EXPECT_EQ(raised_by([&] { prs_rstreq(&failing); }).id, 4374);
}

// The directory-creation switch: on unless Restore.Create_Subdirs says NO, which only a task
// file of version 671 or before can say.
TEST_F(RestoreRequestTest, TheDirectoryCreationSwitch) {
    const struct {
        const char* version;
        const char* createSubdirs;  // the task file's value, or null for none
        std::int32_t dirCreate;
    } cases[] = {
        {"672", nullptr, 1}, {"671", nullptr, 1}, {"671", "Yes", 1}, {"671", "No", 0}, {"101", "No", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + (c.createSubdirs != nullptr ? c.createSubdirs : "-"));
        prs_cleanup();
        std::string body = std::string("KpCVersion = ") + c.version + "\r\nType = 1\r\n" +
                           "Restore {\r\n  Source = /saves/job.set\r\n  Destination = /r\r\n";
        if (c.createSubdirs != nullptr) body += std::string("  Create_Subdirs = ") + c.createSubdirs + "\r\n";
        dir_.write("bin/MYTASK.kpc", body + "}\r\n");
        init({"RESTORE", "MYTASK"});
        list_ = VSelectionList();
        rstreq r;
        r.pSelList = &list_;
        prs_rstreq(&r);
        EXPECT_EQ(r.dirCreate, c.dirCreate);
        EXPECT_EQ(r.destination, "/r/./*.*");  // the task file was read
    }
}

TEST_F(RestoreRequestTest, Errors) {
    task("Restore {\r\n  Destination = /r\r\n}\r\n");
    EXPECT_EQ(raised_by([&] { prs_rstreq(&request_); }),
              expected_error(45, 5152, {"Restore.Source"}));

    prs_cleanup();
    task("Restore {\r\n  Source = /saves/job.set\r\n}\r\n");
    EXPECT_EQ(raised_by([&] { prs_rstreq(&request_); }),
              expected_error(45, 5152, {"Restore.Destination"}));

    for (const char* source : {"server1:0", "server1:x"}) {
        prs_cleanup();
        task(std::string("Restore {\r\n  Source = ") + source + "\r\n  Destination = /r\r\n}\r\n");
        EXPECT_EQ(raised_by([&] { prs_rstreq(&request_); }),
                  expected_error(45, 5151, {"Restore.Source", source}));
    }

    // No task name: message 4135, after the log options were set.
    prs_cleanup();
    task("Restore {\r\n  Source = /saves/job.set\r\n  Destination = /r\r\n}\r\n");
    prs_settask("");
    rstreq r;
    r.pSelList = &list_;
    EXPECT_EQ(raised_by([&] { prs_rstreq(&r); }), expected_error(45, 4135, {"TASKNAME"}));
    EXPECT_EQ(r.log.detail, 7u);
    EXPECT_EQ(I18NMessage::FileLogger::GetGlobalLogger()->GetLogFile(), &r.log);
}

TEST_F(RestoreRequestTest, DeviceSources) {
    struct Case {
        const char* source;
        bool device;
    } cases[] = {
        {"/dev/rmt/0", true}, {"/dev/*.*", false}, {"/dev/./*.*", false}, {"/dev/", true},
        {"Tape0", true},      {"Tape", false},     {"TapeX", false},      {"STx1", true},
        {"STx12", true},      {"STx1:", true},     {"STx12:abc", true},   {"ST1", false},
        {"STx1a", false},     {"STx123", false},   {"ST", false},         {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(prs_isDeviceSource(c.source), c.device) << c.source;
    EXPECT_FALSE(prs_isDeviceSource(nullptr));

    task("Restore {\r\n  Source = /dev/rmt/0\r\n  Destination = /r\r\n}\r\n"
         "Tape {\r\n  Skip_Read_RSMLabel = Yes\r\n}\r\n");
    prs_rstreq(&request_);
    EXPECT_EQ(skipRSMLabel, 1);
}

// The notification record the builder fills is the one the report reads: a task's
// notification settings reach the SMTP server as written, with ESMTP on and the port taken
// from the task.
TEST_F(RestoreRequestTest, TheNotificationRecordDrivesTheReportsMail) {
    qk::test::ScriptedSmtpServer server(qk::test::ScriptedSmtpServer::plain_exchange());
    task("Restore {\r\n  Source = server1:12\r\n  Destination = /r\r\n}\r\n"
         "Notification {\r\n  MailOnSuccess = Yes\r\n  SMTP_Server = 127.0.0.1\r\n"
         "  SMTP_Server_Port = " + std::to_string(server.port()) + "\r\n"
         "  Recipients = ops@example.test\r\n  FromAddress = agent@example.test\r\n}\r\n");
    prs_rstreq(&request_);
    // The job set-up points the translator at the job's folder; the subject is a translated
    // message, so the report reads the language file the system ships.
    auto* translator = I18NTranslation::I18NStringTranslator::Instance();
    const std::string savedLanguages = translator->GetLanguagePath();
    translator->Initialize(QK_LANGUAGES_DIR);

    VTotals totals;
    isotime start{};
    EXPECT_TRUE(notify_sendmail(&request_.notify, NOTIFY_NORMAL, "RESTORE", "MYTASK", &totals,
                                &start, "", ""));
    const std::vector<std::string> lines = server.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("EHLO ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "MAIL FROM:<agent@example.test>");
    EXPECT_EQ(lines[2], "RCPT TO:<ops@example.test>");
    EXPECT_TRUE(server.completed());
    if (!savedLanguages.empty()) translator->Initialize(savedLanguages);
}

class RestoreRequestTrace : public RestoreRequestTest {
  protected:
    void SetUp() override {
        RestoreRequestTest::SetUp();
        reset();
        csl::MoTrace::SetOutputPolicy(&capture_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        motrace::tPRS = true;
    }
    void TearDown() override {
        reset();
        RestoreRequestTest::TearDown();
    }
    static void reset() {
        { csl::TraceData::Cleaner cleaner; }
        csl::TraceData data;
        data.ResetTraceFlags(csl::TraceLogFmtClassTable);
    }
    qk::test::TraceRecorder capture_;
};

TEST_F(RestoreRequestTrace, TheKeyIsNeverTraced) {
    task("Restore {\r\n  Source = server1:12\r\n  Destination = /r\r\n}\r\n",
         {"/ENCP=very-secret-key"});
    motrace::tPRS = true;  // the job's trace set-up of prs_init has just set the switches
    prs_rstreq(&request_);
    EXPECT_STREQ(request_.encopt.paskey, "very-secret-key");
    const std::string text = capture_.text();
    EXPECT_NE(text.find("Encryption Password:  rstreq->encopt.paskey[***]"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("very-secret-key"), std::string::npos) << text;
    EXPECT_EQ(text.find("vaultpw"), std::string::npos) << text;
}

}  // namespace
