// Tests of prs_init and the keyword options on real files: the layers it loads and their
// precedence, the keyword walk and the list rewriting, the task folder and its vault
// profile, every failure with its error and the line on standard error, and the trace
// set-up.
#include "job/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/tracedata.h"
#include "job/job_setup_fixture.h"
#include "job/trace_settings.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::test::expected_error;
using qk::test::RaisedError;

constexpr int kDestination = 1001;  // Backup.Destination
constexpr int kJobDescription = 213;
constexpr int kAgentName = 215;
constexpr int kPriority = 107;
constexpr int kOverwrite = 2007;       // Restore.Overwrite
constexpr int kRestoreInclude = 2005;  // Restore.Include, a list key
constexpr int kEncPassword = 104;

// The ids of the messages on standard error, in order (as stored: "<M ID=\"4144\" ...").
std::vector<std::string> stderr_ids(const std::string& text) {
    std::vector<std::string> ids;
    for (std::size_t at = text.find("<M ID=\""); at != std::string::npos; at = text.find("<M ID=\"", at + 1))
        ids.push_back(text.substr(at + 7, text.find('"', at + 7) - at - 7));
    return ids;
}

class CommandLineTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", "Description = global\r\nAgentName = global agent\r\n");
        writeSettings("job1.kpc", "Description = task\r\nEnc_Password = task secret\r\n");
    }

    // prs_init that is expected to fail: the error it throws; standard error must begin with
    // the line of a failed command line (the error's text follows it, in `stderrText`) and the
    // store must be left uninitialised.
    RaisedError failing(std::vector<std::string> args) {
        testing::internal::CaptureStderr();
        const RaisedError raised = qk::test::raised_by([&] { init(std::move(args)); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("Unable to parse command line\n", 0), 0u) << err;
        stderrText = err.substr(std::min(err.size(), std::strlen("Unable to parse command line\n")));
        EXPECT_FALSE(cmdCfg || tskCfg || gblCfg);
        EXPECT_TRUE(prmCfg.empty());
        std::string value;
        EXPECT_EQ(prs_getstring(kJobDescription, value), -1);
        return raised;
    }

    std::string stderrText;  // what the last failing prs_init wrote after its first line

    // prs_init that is expected to succeed, with nothing on standard error.
    void succeeding(std::vector<std::string> args) {
        testing::internal::CaptureStderr();
        const RaisedError raised = qk::test::raised_by([&] { init(std::move(args)); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(raised.thrown) << raised;
    }
};

TEST_F(CommandLineTest, LayersLoadInOrderAndAnswerByPrecedence) {
    writeSettings(
        "Global.kpc",
        "Description = global\r\nAgentName = global agent\r\nPriority = 1\r\n"
        "Backup {\r\n  Destination = global\r\n}\r\nServer0 {\r\n  Name = vault\r\n}\r\n");
    writeSettings("job1.kpc",
                  "Description = task\r\nPriority = 2\r\nEnc_Password = task secret\r\n"
                  "Restore {\r\n  Source = task source\r\n}\r\n");
    writeSettings("job1.vpo", "Restore {\r\n  Overwrite = No\r\n}\r\n");
    writeSettings("first.kpc", "Priority = 3\r\nDescription = first param\r\n");
    dir_.write("second.kpc", std::string(qk::test::kTaskHeader) + "AgentName = second\r\n");

    succeeding({"restore", "job1", "/OVRWRITE", "/DESTINATION=/restore/here",
                "/PARAM= first.kpc , " + dir_.file("second.kpc"), "/SVRADDRESS=10.0.0.7"});
    EXPECT_EQ(verb, 3);
    EXPECT_EQ(currentTaskName, "job1");
    EXPECT_EQ(taskDir, "");
    EXPECT_EQ(std::string(*prs_getverbstring()), "RESTORE");
    EXPECT_EQ(prs_getoperation(), 1u);

    EXPECT_EQ(lookUp(kOverwrite), "No");             // the overwrite file beats the command line
    EXPECT_EQ(lookUp(2003), "/restore/here");        // the command line
    EXPECT_EQ(lookUp(kJobDescription), "first param");  // the current parameter file
    EXPECT_EQ(lookUp(kPriority), "3");
    EXPECT_EQ(lookUp(2001), "task source");         // the task file
    EXPECT_EQ(lookUp(kDestination), "global");      // the global settings
    EXPECT_EQ(lookUp(kAgentName), "global agent");  // the second file is not current
    EXPECT_EQ(lookUp(kEncPassword), "<absent>");    // a restore takes no task password
    EXPECT_EQ(lookUp(101), bin_);                   // the data folder
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(lookUp(10020 + slot), "10.0.0.7") << slot;
    ASSERT_EQ(prmCfg.size(), 2u);
    EXPECT_EQ(prmCfgI, 0u);
    EXPECT_EQ(prmCfg[0]->GetFileName(), bin_ + "first.kpc");  // joined to the data folder
    EXPECT_EQ(std::string(applDir.GetName()), bin_);
    EXPECT_EQ(I18NTranslation::I18NStringTranslator::Instance()->GetLanguagePath(),
              bin_ + "Languages");

    // The store lives until prs_cleanup; a new set-up starts from nothing.
    prs_cleanup();
    EXPECT_EQ(lookUp(kJobDescription), "<absent>");
    succeeding({"LIST"});
    EXPECT_FALSE(tskCfg);
    EXPECT_EQ(currentTaskName, "");
    EXPECT_EQ(lookUp(kJobDescription), "global");
}

TEST_F(CommandLineTest, KeywordOptions) {
    struct Case {
        std::vector<std::string> args;
        int key;
        std::string value;
    };
    const Case cases[] = {
        {{"RESTORE", "job1", "/OVRWRITE"}, kOverwrite, "YES"},
        {{"RESTORE", "job1", "/ovrw=no"}, kOverwrite, "no"},
        {{"BACKUP", "job1", "/DELTA"}, 1026, "YES"},  // exact: DELTAATTRIBUTE is not reached
        {{"BACKUP", "job1", "/DELTAA"}, 9306, "NO"},
        {{"BACKUP", "job1", "/ENCP=pw"}, kEncPassword, "pw"},  // its two rows are one key
        {{"BACKUP", "job1", "/DIAG="}, 103, ""},
        {{"RESTORE", "job1", "/INCLUDE=a, b ,c"}, kRestoreInclude, "\"a\", \"b\", \"c\""},
        {{"RESTORE", "job1", "/INCLUDE=\"x , y\",z"}, kRestoreInclude, "\"x , y\", \"z\""},
        {{"RESTORE", "job1", "/INCLUDE=\"open"}, kRestoreInclude, "\"open\""},
        {{"RESTORE", "job1", "/INCLUDE=a,,b"}, kRestoreInclude, "\"a\", \",b\""},
        {{"RESTORE", "job1", "/INCLUDE="}, kRestoreInclude, ""},
        // In memory the command line keeps what a task file could not hold.
        {{"RESTORE", "job1", "/INCLUDE=//server/share/*"}, kRestoreInclude, "\"//server/share/*\""},
        {{"RESTORE", "job1", "/DESTINATION=//server/share"}, 2003, "//server/share"},
        {{"restore", "-job1", "/SOURCE=x"}, 2001, "x"},
    };
    for (const Case& c : cases) {
        succeeding(c.args);
        std::string value;
        EXPECT_EQ(cmdCfg->GetString(c.key, &value), 1) << c.args.back();
        EXPECT_EQ(value, c.value) << c.args.back();
        EXPECT_EQ(currentTaskName, "job1");
        prs_cleanup();
    }
}

TEST_F(CommandLineTest, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        RaisedError error;
    };
    const Case cases[] = {
        {{"job1"}, expected_error(45, 4135, {"job1"})},
        {{"BACKUP"}, expected_error(45, 4135, {"JOB NAME"})},
        {{"RESTORE", "/OVRWRITE"}, expected_error(45, 4135, {"JOB NAME"})},
        {{"RESTORE", "job1", "/OVRWRITE=MAYBE"}, expected_error(45, 4135, {"/OVRWRITE=MAYBE"})},
        {{"BACKUP", "job1", "/DEL"}, expected_error(45, 4281, {"/DEL"})},
        {{"RESTORE", "job1", "/IGN"}, expected_error(45, 4281, {"/IGN"})},
        {{"RESTORE", "job1", "/INCLUDE=a", "/INCLUDE=b"}, expected_error(45, 4135, {"/INCLUDE=b"})},
        {{"RESTORE", "job1", "/"}, expected_error(45, 4135, {"/"})},
        {{"RESTORE", "job1", "/=x"}, expected_error(45, 4135, {"/=x"})},
        {{"RESTORE", "job1", "/NOSUCH"}, expected_error(45, 4135, {"/NOSUCH"})},
        {{"RESTORE", "job1", "/DELTA"}, expected_error(45, 4135, {"/DELTA"})},    // BACKUP's only
        {{"$DTACHECK", "/ATTRIBUTE"}, expected_error(45, 4135, {"/ATTRIBUTE"})},  // no such key
        {{"ANALYZE", "job1", "/REFRESH"}, expected_error(45, 4135, {"/REFRESH"})},
        {{"BACKUP", "job1", "/PRIORITY=high"}, expected_error(45, 4135, {"/PRIORITY=high"})},
        // The value of a credential's keyword is masked, also where the keyword may be one.
        {{"BACKUP", "job1", "/ENCP=s3cret", "/encpassword=again"},
         expected_error(45, 4135, {"/encpassword=****"})},
        {{"RESTORE", "job1", "/SVRPASSWORD=a", "/SVRP=pw=b"},
         expected_error(45, 4135, {"/SVRP=****"})},
        {{"RESTORE", "job1", "/SVR=pw"}, expected_error(45, 4281, {"/SVR=****"})},
        {{"RESTORE", "job1", "/ENCPASSWORD", "/ENCPASSWORD"},
         expected_error(45, 4135, {"/ENCPASSWORD"})},
        {{"RESTORE", "job1", "/SVRADDRESS=a", "/SVRAD=b"}, expected_error(45, 4135, {"/SVRAD=b"})},
    };
    for (const Case& c : cases) EXPECT_EQ(failing(c.args), c.error) << c.args.back();
    EXPECT_EQ(currentTaskName, "job1");  // what the failed steps set stays
}

// The system's reason a settings file could not be read, as the error carries it.
RaisedError system_reason(int error) {
    return expected_error(45, 8235, {std::to_string(error), std::strerror(error)});
}

// A global settings file that does not load is named whole, with why and what it holds, as
// the error's causes and on standard error (no job log is open yet to take it).
TEST_F(CommandLineTest, GlobalSettingsMustLoadExceptForRecover) {
    const std::string file = bin_ + "Global.kpc";
    const std::string shortName = std::string(VFileName(file, -1, false).Format(2, 60, false));
    const RaisedError holds = expected_error(45, 4723, {file});
    const RaisedError missing =
        expected_error(45, 4144, {shortName}).with_child(system_reason(ENOENT).with_child(holds));
    std::filesystem::remove(file);
    EXPECT_EQ(failing({"LIST"}), missing);
    EXPECT_EQ(failing({"RESTORE", "job1"}), missing);
    // (No language files lie in this program folder: the messages show as stored.)
    EXPECT_EQ(stderr_ids(stderrText), (std::vector<std::string>{"4144", "8235", "4723"})) << stderrText;
    EXPECT_NE(stderrText.find(">" + file + "<"), std::string::npos) << stderrText;
    succeeding({"RECOVER"});
    EXPECT_EQ(lookUp(101), bin_);
    prs_cleanup();

    // Read, but empty or with a line that does not parse: an error in reading it, not in
    // opening it.
    dir_.write("bin/Global.kpc", "");
    EXPECT_EQ(failing({"LIST"}), expected_error(45, 4151, {shortName})
                                     .with_child(expected_error(45, 4400, {file}).with_child(holds)));
    writeSettings("Global.kpc", "Description = global\r\nNonsense = 1\r\n");
    EXPECT_EQ(failing({"LIST"}), expected_error(45, 4151, {shortName})
                                     .with_child(expected_error(45, 4783, {file, "4"}).with_child(holds)));
    // There, but no file to read.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_EQ(failing({"LIST"}),
              expected_error(45, 4144, {shortName}).with_child(system_reason(EISDIR).with_child(holds)));
}

TEST_F(CommandLineTest, TaskAndOverwriteFileFailures) {
    qk::test::CapturedMessages messages;
    // A task file that does not load is the error, with why and what it holds.
    const std::string task = bin_ + "job2.kpc";
    const RaisedError holds = expected_error(45, 4724, {task, "job2"});
    EXPECT_EQ(failing({"RESTORE", "job2"}),
              expected_error(45, 4726, {task}).with_child(system_reason(ENOENT).with_child(holds)));
    EXPECT_EQ(stderr_ids(stderrText), (std::vector<std::string>{"4726", "8235", "4724"})) << stderrText;
    EXPECT_NE(stderrText.find(">" + task + "<"), std::string::npos) << stderrText;
    EXPECT_EQ(messages.count(4726, "PARS", 'I', task), 1u);

    writeSettings("job2.kpc", "Nonsense = 1\r\n");
    EXPECT_EQ(failing({"RESTORE", "job2"}),
              expected_error(45, 4151, {task}).with_child(expected_error(45, 4783, {task, "3"}).with_child(holds)));
    dir_.write("bin/job2.kpc", "");
    EXPECT_EQ(failing({"RESTORE", "job2"}),
              expected_error(45, 4151, {task}).with_child(expected_error(45, 4400, {task}).with_child(holds)));

    writeSettings("job1.vpo", "Nonsense = 1\r\n");
    EXPECT_EQ(failing({"RESTORE", "job1"}), expected_error(45, 4151, {bin_ + "job1.vpo"}));
    std::filesystem::remove(bin_ + "job1.vpo");
    std::filesystem::create_directory(bin_ + "job1.vpo");  // there, but no file to read
    EXPECT_EQ(failing({"RESTORE", "job1"}), expected_error(45, 4135, {bin_ + "job1.vpo"}));
    EXPECT_EQ(messages.count(4726, "PARS", 'I', bin_ + "job1.vpo"), 1u);
}

TEST_F(CommandLineTest, EveryParameterFileMustLoad) {
    writeSettings("a.kpc", "Priority = 3\r\n");
    writeSettings("bad.kpc", "Priority = high\r\n");
    // A missing file is an error, not a silent loss of every parameter file.
    EXPECT_EQ(failing({"LIST", "/PARAM=a.kpc,b.kpc"}), expected_error(45, 4144, {bin_ + "b.kpc"}));
    EXPECT_EQ(failing({"LIST", "/PARAM=a.kpc,bad.kpc"}),
              expected_error(45, 4151, {bin_ + "bad.kpc"}));
    const std::string elsewhere = dir_.file("a.kpc");  // a name with a folder is not joined
    EXPECT_EQ(failing({"LIST", "/PARAM=" + elsewhere}), expected_error(45, 4144, {elsewhere}));

    succeeding({"LIST", "/PARAM=, a.kpc,,"});
    EXPECT_EQ(prmCfg.size(), 1u);
    EXPECT_EQ(lookUp(kPriority), "3");
}

TEST_F(CommandLineTest, TaskFolderHoldsTheTaskAndItsVaultProfile) {
    writeSettings(
        "Global.kpc",
        "Description = global\r\nPriority = 5\r\nNotification {\r\n  SMTP_Server = mail\r\n}\r\n"
        "Server0 {\r\n  Name = main vault\r\n}\r\nServer1 {\r\n  Name = second vault\r\n}\r\n");
    std::filesystem::create_directory(dir_.path() / "tasks");
    const std::string tasks = dir_.file("tasks") + "/";
    dir_.write("tasks/job7.kpc",
               std::string(qk::test::kTaskHeader) + "Description = virtual task\r\n");
    dir_.write("tasks/Global.kpc",
               std::string(qk::test::kTaskHeader) + "Server1 {\r\n  Name = agent vault\r\n}\r\n");

    succeeding({"BACKUP", "-" + tasks + "job7"});
    EXPECT_EQ(currentTaskName, "job7");
    EXPECT_EQ(taskDir, tasks);
    EXPECT_TRUE(isVirtualAgentTask());
    EXPECT_EQ(prs_getTaskName(true), tasks + "job7");
    EXPECT_EQ(prs_getTaskName(false), "job7");
    EXPECT_EQ(prs_getdatadir(true), tasks);
    EXPECT_EQ(prs_getdatadir(false), bin_);
    EXPECT_EQ(lookUp(kJobDescription), "virtual task");
    // The profile keys come from the task folder's settings alone; the others stay.
    EXPECT_EQ(lookUp(10010), "<absent>");
    EXPECT_EQ(lookUp(10011), "agent vault");
    EXPECT_EQ(lookUp(601), "<absent>");
    EXPECT_EQ(lookUp(kPriority), "<absent>");
    EXPECT_EQ(lookUp(101), bin_);

    prs_cleanup();
    dir_.write("tasks/Global.kpc", std::string(qk::test::kTaskHeader) + "Nonsense = 1\r\n");
    EXPECT_EQ(failing({"BACKUP", "-" + tasks + "job7"}),
              expected_error(45, 4151, {tasks + "Global.kpc"})
                  .with_child(expected_error(45, 4783, {tasks + "Global.kpc", "3"})));
    EXPECT_EQ(taskDir, tasks);
}

TEST_F(CommandLineTest, WithoutParsingOnlyTheProgramFolderIsSetUp) {
    int traced = 0;
    static int* counter = nullptr;
    counter = &traced;
    job::RegisterPluginTracesInitializer([] { ++*counter; });
    verb = 77;
    init({"RESTORE", "/nonsense"}, false);
    EXPECT_EQ(std::string(applDir.GetName()), bin_);
    EXPECT_FALSE(cmdCfg || gblCfg);
    EXPECT_EQ(verb, 77);
    EXPECT_EQ(traced, 0);
    motrace::tPLUGIN = true;
    init({}, false);
    motrace::tPLUGIN = false;
    EXPECT_EQ(traced, 1);

    // A program started by a name alone lives in the working folder.
    std::filesystem::current_path(dir_.path());
    char name[] = "kp";
    char* argv[] = {name, nullptr};
    prs_init(1, argv, false);
    EXPECT_EQ(std::string(applDir.GetName()), dir_.path().string() + "/");
}

// The trace fixture's reset, which ends tracing and closes the trace file.
struct Tracing : qk::test::TraceTest {
    using TraceTest::reset;
};

class CommandLineTrace : public CommandLineTest {
  protected:
    void TearDown() override {
        CommandLineTest::TearDown();
        Tracing::reset();
    }
};

TEST_F(CommandLineTrace, TraceSettingsOfTheJobTakeEffect) {
    const std::string file = dir_.file("job.trace.log");
    writeSettings("job1.kpc", "Trace {\r\n  File = \"" + file + "\"\r\n  Flags = PRS\r\n}\r\n");
    static int traced;
    traced = 0;  // a static for the captureless initializer: counted afresh on every run
    job::RegisterPluginTracesInitializer([] { ++traced; });
    succeeding({"RESTORE", "job1"});
    EXPECT_TRUE(motrace::tPRS);
    EXPECT_EQ(traced, 1);
    lookUp(10080);
    VString password;
    prs_getpassword(10080, password);
    prs_getTaskName(true);
    Tracing::reset();
    job_register_trace_settings();  // the reset removed them with the trace file
    const std::string text = qk::test::TempDir::read(file);
    EXPECT_NE(text.find("gblCfg->GetPassword returned:  stat[0] (const char*)str[]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ENTER path[1]"), std::string::npos) << text;

    // A trace file without switches is a missing setting, and so a failed command line.
    writeSettings("job1.kpc", "Trace {\r\n  File = \"" + file + "\"\r\n}\r\n");
    EXPECT_EQ(failing({"RESTORE", "job1"}), expected_error(45, 5152, {"Trace.Flags"}));
}

}  // namespace
