// The qoltik-standin-db program, run as a user would: its arguments, exit codes, messages,
// and a database the client then logs on to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and error
};

// Runs the program with `arguments` (already quoted for the shell).
ProgramRun run_builder(const std::string& arguments) {
    // popen reads only standard output, so 2>&1 is needed to see warnings and errors too. The
    // arguments reach the shell unchanged; callers quote their paths.
    std::string command = std::string("'") + QK_STANDIN_DB_PROGRAM + "' " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    // pclose waits for the program and returns a wait status, whose exit code is valid only after
    // a normal exit; otherwise the status stays -1.
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

using BuilderProgramTest = StandinTest;

TEST_F(BuilderProgramTest, BuildsADatabaseTheClientCanUse) {
    std::string listener = (root_ / "localhost").string();
    ProgramRun run = run_builder("--sysdba SYS=change-me --account scott=tiger '" + listener +
                                 "' ORCL '" + demo_script().string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    // An exact match: both accounts have a password and no file was there before, so neither a
    // warning nor a replacement notice may appear.
    EXPECT_EQ(run.output, listener + "/ORCL.sqlite\n");
    EXPECT_EQ(run.output.find("change-me"), std::string::npos);

    auto db = logon(otl_session_sysdba, "sys", "change-me");
    EXPECT_EQ(number(*db, sql::kLockedCount), 2);
    auto scott = logon(otl_session_default, "scott", "tiger");
    EXPECT_EQ(text(*scott, sql::kLogMode), "ARCHIVELOG");
}

TEST_F(BuilderProgramTest, SaysWhenItReplacesADatabase) {
    // The first build makes the file; the next replaces it, and says so on standard error.
    std::string listener = (root_ / "localhost").string();
    std::string database = listener + "/ORCL.sqlite";
    std::string arguments =
        "--sysdba SYS=pw '" + listener + "' ORCL '" + demo_script().string() + "'";
    // The first pass expects no notice, the second the replacement notice between the warning and
    // the path.
    for (const std::string& replaced : {std::string(), "replaced the existing database " +
                                                           database + "\n"}) {
        ProgramRun run = run_builder(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output,
                  "warning: account SCOTT has no password; nobody can log on as it\n" +
                      replaced + database + "\n");
    }
}

TEST_F(BuilderProgramTest, WarnsOfAccountsWithoutPassword) {
    std::string listener = (root_ / "localhost").string();
    // Only SCOTT is given a password, so the warning is about SYS, and the build still succeeds.
    ProgramRun run = run_builder("--account SCOTT=tiger '" + listener + "' ORCL '" +
                                 demo_script().string() + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: account SYS has no password; nobody can log on as it\n"),
              std::string::npos)
        << run.output;
}

TEST_F(BuilderProgramTest, RefusesBadArgumentsAndReportsFailures) {
    std::string listener = (root_ / "localhost").string();
    // In turn: no arguments, no service, --account taking the folder as its value, an empty user
    // name, and an unknown option.
    for (const std::string& arguments :
         {std::string(""), "'" + listener + "'", "--account '" + listener + "' ORCL",
          "--account =x '" + listener + "' ORCL", "--verbose '" + listener + "' ORCL"}) {
        SCOPED_TRACE(arguments);
        ProgramRun run = run_builder(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find("usage: "), std::string::npos);
    }
    // These arguments are well-formed, so the failure comes from the build and gives 1 instead of
    // 2.
    ProgramRun run = run_builder("'" + listener + "' ORCL '" + temp_.file("missing.sql") + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot read " + temp_.file("missing.sql")), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(root_ / "localhost"));  // nothing it made is left
}

}  // namespace
}  // namespace qk::oracle_standin::testing
