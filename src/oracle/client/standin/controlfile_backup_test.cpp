// ALTER DATABASE BACKUP CONTROLFILE through the client: the trace file lands where the
// connector's trace-file query says, the copy where the statement names it, and failures
// carry Oracle's error stack.
#include "oracle/client/standin/controlfile_backup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

// The tests here send ALTER DATABASE BACKUP CONTROLFILE through a logged-on connection, then read
// back the file it wrote or the error it raised. Some change v$parameter or v$logfile through a
// second, raw SQLite handle. Because the session stays open meanwhile, the statement has to look
// up user_dump_dest when it runs, not at logon. The last test skips the connection and checks the
// text of controlfile_script directly.
class ControlfileTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        trace_dir_ = temp_.path() / "trace";
        std::filesystem::create_directories(trace_dir_);
        build();
        // This needs the database that build() has just made. It changes an existing row, so a
        // database without a user_dump_dest row would keep none.
        SqliteStatement(open_raw().get(),
                        "UPDATE v$parameter SET value = ? WHERE name = 'user_dump_dest'")
            .bind(1, trace_dir_.string())
            .run();
        db_ = logon();
    }

    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1))
            ++count;
        return count;
    }

    std::filesystem::path trace_dir_;
    std::unique_ptr<otl_connect> db_;
};

TEST_F(ControlfileTest, ToTraceAppendsTheScriptToTheSessionsTraceFile) {
    db_->direct_exec(sql::kControlfileToTrace);
    std::vector<std::string> trace = rows(*db_, sql::kTraceFile);
    ASSERT_EQ(trace.size(), 1u);
    std::string script = qk::test::TempDir::read(trace[0]);
    EXPECT_NE(script.find("CREATE CONTROLFILE REUSE DATABASE \"ORCL\" NORESETLOGS  ARCHIVELOG\n"),
              std::string::npos);
    // No comma follows the name because group 3 is the last one; a group with another after it
    // ends in a comma.
    EXPECT_NE(script.find("  GROUP 3 '/u01/app/oracle/oradata/ORCL/redo03.log'\n"),
              std::string::npos);
    EXPECT_NE(script.find("  '/u01/app/oracle/oradata/ORCL/users02.dbf'\n;\n"), std::string::npos);

    // The same session writes to the same trace file, so a second run must leave two scripts in
    // it; overwriting would leave one. The lower-case spelling must be accepted as well.
    db_->direct_exec("alter database backup controlfile to trace");
    EXPECT_EQ(occurrences(qk::test::TempDir::read(trace[0]), "CREATE CONTROLFILE"), 2u);
}

TEST_F(ControlfileTest, ToTraceFailsWithoutAWritableTraceFolder) {
    SqliteDb raw = open_raw();
    // The server process id is part of the trace file's name: spid 4711 would give
    // ORCL_ora_4711.trc.
    std::string spid = text(*db_, format_sql(sql::kServerPid, {std::to_string(::getpid())}));
    exec_script(
        raw.get(),
        "UPDATE v$parameter SET value = '/nonexistent/trace' WHERE name = 'user_dump_dest'");
    otl_exception error = error_of([&] { db_->direct_exec(sql::kControlfileToTrace); });
    EXPECT_EQ(error.msg,
              "ORA-01580: error creating control backup file /nonexistent/trace/ORCL_ora_" + spid +
                  ".trc\nORA-27040: file create error, unable to create file\n"
                  "Linux-x86_64 Error: 2: No such file or directory\n");
    // The code is that of the first error in the stack, not of the ORA-27040 below it.
    EXPECT_EQ(error.code, 1580);

    // With a NULL parameter there is no folder to put into the message, so only the code is
    // checked.
    exec_script(raw.get(), "UPDATE v$parameter SET value = NULL WHERE name = 'user_dump_dest'");
    EXPECT_EQ(error_of([&] { db_->direct_exec(sql::kControlfileToTrace); }).code, 1580);
}

TEST_F(ControlfileTest, TheCopyIsReplacedOnlyWithReuse) {
    std::string copy = temp_.file("BACKUP_ORCL_CONTROLFILE_daily.CTL");
    db_->direct_exec(format_sql(sql::kControlfileCopy, {copy}));
    std::string first = qk::test::TempDir::read(copy);
    EXPECT_NE(first.find("CREATE CONTROLFILE REUSE DATABASE \"ORCL\""), std::string::npos);

    // The file exists by now, so this passes only because kControlfileCopy asks for REUSE. Equal
    // content shows that the second run did not append.
    db_->direct_exec(format_sql(sql::kControlfileCopy, {copy}));
    EXPECT_EQ(qk::test::TempDir::read(copy), first);

    std::string no_reuse = "ALTER DATABASE BACKUP CONTROLFILE TO '" + copy + "'";
    otl_exception error = error_of([&] { db_->direct_exec(no_reuse); });
    EXPECT_EQ(error.msg, "ORA-01580: error creating control backup file " + copy +
                             "\nORA-27038: created file already exists\n");
    EXPECT_EQ(error.stm_text, no_reuse);

    // REUSE matters only when the file exists: the same statement without it succeeds for a new
    // name.
    std::string fresh = temp_.file("fresh.ctl");
    db_->direct_exec("ALTER DATABASE BACKUP CONTROLFILE TO '" + fresh + "'");
    EXPECT_EQ(qk::test::TempDir::read(fresh), first);
}

TEST_F(ControlfileTest, CopyPathsAreTakenAsWritten) {
    std::string quoted = temp_.file("it's.ctl");
    // Inside the SQL literal a doubled quote stands for one, so it''s.ctl must create it's.ctl.
    db_->direct_exec("ALTER DATABASE BACKUP CONTROLFILE TO '" + temp_.file("it''s.ctl") +
                     "' REUSE");
    EXPECT_TRUE(std::filesystem::exists(quoted));

    // An empty literal parses but names no file, hence ORA-02236; leaving the literal out
    // altogether, as in the last case below, is a syntax error, ORA-00900.
    EXPECT_EQ(
        error_of([&] { db_->direct_exec("ALTER DATABASE BACKUP CONTROLFILE TO '' REUSE"); }).msg,
        "ORA-02236: invalid file name\n");
    // Missing folders are not created for the copy; the operating system's error 2 ends the stack.
    std::string missing = temp_.file("no/such/folder.ctl");
    EXPECT_EQ(error_of([&] { db_->direct_exec(format_sql(sql::kControlfileCopy, {missing})); }).msg,
              "ORA-01580: error creating control backup file " + missing +
                  "\nORA-27040: file create error, unable to create file\n"
                  "Linux-x86_64 Error: 2: No such file or directory\n");
    EXPECT_EQ(error_of([&] { db_->direct_exec("ALTER DATABASE BACKUP CONTROLFILE TO REUSE"); }).msg,
              "ORA-00900: invalid SQL statement\n");
}

TEST_F(ControlfileTest, ScriptListsEveryMemberOfAGroup) {
    // A second member in group 1 turns its entry from a single quoted name into a bracketed list,
    // one member to a line.
    exec_script(open_raw().get(),
                "INSERT INTO v$logfile VALUES (1, NULL, 'ONLINE', '/u02/redo01b.log');"
                "UPDATE v$database SET log_mode = 'NOARCHIVELOG';");
    // The temporary handle lives until the end of this full expression, so the raw pointer must
    // not be kept beyond it.
    std::string script = controlfile_script(open_raw().get());
    EXPECT_NE(script.find("NORESETLOGS  NOARCHIVELOG\n"), std::string::npos);
    EXPECT_NE(script.find("  GROUP 1 (\n    '/u01/app/oracle/oradata/ORCL/redo01.log',\n"
                          "    '/u02/redo01b.log'\n  ),\n  GROUP 2 "),
              std::string::npos);
}

}  // namespace
}  // namespace qk::oracle_standin::testing
