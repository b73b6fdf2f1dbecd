// Injected failures: a statement named in standin_failures fails with the given error,
// whatever it would otherwise do, and only that statement.
#include "oracle/client/standin/failure_table.h"

#include <gtest/gtest.h>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

class FailureTableTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        build(
            "INSERT INTO standin_failures VALUES"
            " ('SELECT log_mode FROM v$database', 1031, 'insufficient privileges'),"
            " ('  ALTER TABLESPACE USERS\n END BACKUP', 1142,"
            "  'cannot end online backup - none of the files are in backup'),"
            " ('SELECT * FROM nowhere', 3113, 'end-of-file on communication channel');");
        db_ = logon();
    }
    std::unique_ptr<otl_connect> db_;
};

TEST_F(FailureTableTest, TheNamedStatementFailsWithTheGivenError) {
    otl_exception error = error_of([&] { otl_stream s(50, sql::kLogMode, *db_); });
    EXPECT_EQ(error.code, 1031);
    EXPECT_EQ(error.msg, "ORA-01031: insufficient privileges\n");
    EXPECT_EQ(error.stm_text, sql::kLogMode);  // as sent, blanks and all

    error = error_of([&] { db_->direct_exec(format_sql(sql::kEndBackup, {"USERS"})); });
    EXPECT_EQ(error.msg, "ORA-01142: cannot end online backup - none of the files are in backup\n");
    EXPECT_EQ(number(*db_, sql::kLockedCount), 2);  // the statement did not run

    // Checked before the statement is looked at, so even one the stand-in would refuse.
    EXPECT_EQ(error_of([&] { otl_stream s(50, "SELECT *  FROM nowhere", *db_); }).code, 3113);
}

TEST_F(FailureTableTest, OnlyThatStatementFails) {
    EXPECT_EQ(text(*db_, sql::kOpenMode), "READ WRITE");
    EXPECT_EQ(text(*db_, "select log_mode from v$database"), "ARCHIVELOG");  // case counts
    EXPECT_EQ(text(*db_, "SELECT log_mode FROM v$database WHERE 1 = 1"), "ARCHIVELOG");
    // Blanks do not: a trailing one still names the statement.
    EXPECT_EQ(error_of([&] { db_->direct_exec("ALTER TABLESPACE USERS END BACKUP "); }).code, 1142);
    db_->direct_exec("ALTER TABLESPACE users END BACKUP");
    EXPECT_EQ(number(*db_, sql::kLockedCount), 0);
}

TEST(CollapseBlanks, MakesRunsOneBlankAndTrimsTheEnds) {
    EXPECT_EQ(collapse_blanks("  SELECT\tx \n\r FROM  y  "), "SELECT x FROM y");
    EXPECT_EQ(collapse_blanks(""), "");
    EXPECT_EQ(collapse_blanks(" \n "), "");
}

}  // namespace
}  // namespace qk::oracle_standin::testing
