// ALTER TABLESPACE ... BEGIN/END BACKUP through the client on a stand-in database: the
// v$backup rows each changes, what the connector's lock queries then see, and Oracle's
// refusals.
#include "oracle/client/standin/tablespace_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

// Sends ALTER TABLESPACE statements through a logged-on client and checks the result both in
// v$backup and through the connector's lock count. The fixture adds to the demo database a
// read-only, an offline and an empty tablespace, which the refusals need. The demo data starts
// with the two files of USERS in backup, so a lock count of 2 means that nothing has changed.
// Where a test needs a state the client cannot set, it edits the database file through a second,
// raw handle.
class TablespaceBackupTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        // The database has to exist before logon() attaches to it. Each added tablespace leads to
        // a different refusal: HIST is read-only, PARKED is offline, and NOFILES has no datafile
        // that could be in backup.
        build(
            "INSERT INTO dba_tablespaces VALUES ('HIST', 8192, 'READ ONLY', 'PERMANENT', "
            "'LOGGING'),"
            " ('PARKED', 8192, 'OFFLINE', 'PERMANENT', 'LOGGING'), ('NOFILES', 8192, 'ONLINE', "
            "'PERMANENT', 'LOGGING');"
            "INSERT INTO dba_data_files VALUES ('/u01/hist01.dbf', 7, 'HIST', 1, 'AVAILABLE', "
            "'ONLINE'),"
            " ('/u01/parked01.dbf', 8, 'PARKED', 1, 'AVAILABLE', 'OFFLINE');"
            "INSERT INTO v$backup VALUES (7, 'NOT ACTIVE', 0, NULL);");  // file 8 has no v$backup
                                                                         // row
        db_ = logon();
    }

    // Number and status are joined into one column because rows() reads only the first, giving for
    // example "4 NOT ACTIVE".
    std::vector<std::string> backup_states() {
        return rows(*db_, "SELECT \"file#\" || ' ' || status FROM v$backup ORDER BY \"file#\"");
    }
    // The suffix starts with blanks and AND, so it extends the WHERE clause of the count; its "%s"
    // is the only placeholder in the joined text.
    int locked(const std::string& tablespace) {
        return number(*db_,
                      format_sql(std::string(sql::kLockedCount) + sql::kTablespaceLockedSuffix,
                                 {tablespace}));
    }
    int current_scn() { return number(*db_, "SELECT current_scn FROM v$database"); }

    std::unique_ptr<otl_connect> db_;
};

TEST_F(TablespaceBackupTest, BeginAndEndSetTheStatusOfTheTablespacesFiles) {
    // Read before BEGIN, which stamps the files with this number and then leaves the database at a
    // higher one.
    int scn = current_scn();
    db_->direct_exec(format_sql(sql::kBeginBackup, {"SYSTEM"}));
    EXPECT_EQ(locked("SYSTEM"), 1);
    // One file of SYSTEM plus the two of USERS that the demo data has in backup.
    EXPECT_EQ(number(*db_, sql::kLockedCount), 3);
    EXPECT_EQ(number(*db_, "SELECT \"change#\" FROM v$backup WHERE \"file#\" = 1"), scn);
    // The time is stored as text such as "2024-01-31 12:00:00": 10 characters of date, a blank and
    // 8 of time make 19.
    EXPECT_EQ(text(*db_, "SELECT time FROM v$backup WHERE \"file#\" = 1").size(), 19u);
    EXPECT_GT(current_scn(), scn);

    db_->direct_exec(format_sql(sql::kEndBackup, {"SYSTEM"}));
    // USERS has to be ended as well, or its two files would keep the count at 2.
    db_->direct_exec(format_sql(sql::kEndBackup, {"USERS"}));
    EXPECT_EQ(number(*db_, sql::kLockedCount), 0);
    // File 8 is missing from the list because it has no v$backup row, and no BEGIN has run on its
    // tablespace.
    EXPECT_EQ(backup_states(), (std::vector<std::string>{
                                   "1 NOT ACTIVE", "2 NOT ACTIVE", "3 NOT ACTIVE", "4 NOT ACTIVE",
                                   "5 NOT ACTIVE", "6 NOT ACTIVE", "7 NOT ACTIVE"}));
    // Another session sees the change: it is committed.
    auto other = logon(otl_session_default, "scott", kScottPassword);
    EXPECT_EQ(number(*other, sql::kLockedCount), 0);
}

TEST_F(TablespaceBackupTest, NamesFollowOraclesRulesAndKeywordsAnyCase) {
    // An unquoted name is matched in upper case, and extra blanks, a line break or a comment
    // between the words do not matter.
    db_->direct_exec("alter   tablespace example\n  BEGIN /* now */ backup");
    EXPECT_EQ(locked("EXAMPLE"), 1);
    db_->direct_exec("ALTER TABLESPACE \"EXAMPLE\" END BACKUP");
    EXPECT_EQ(locked("EXAMPLE"), 0);
    // A quoted name keeps its case, so "example" is a different tablespace from EXAMPLE and the
    // message shows it in lower case.
    otl_exception error =
        error_of([&] { db_->direct_exec("ALTER TABLESPACE \"example\" BEGIN BACKUP"); });
    EXPECT_EQ(error.msg, "ORA-00959: tablespace 'example' does not exist\n");
}

TEST_F(TablespaceBackupTest, RefusalsAsOracleGivesThem) {
    struct Case {
        const char* statement;
        const char* error;
    };
    // The cases down to PARKED are well-formed and are refused for the state of the tablespace.
    // Those after it are refused for their form, before any tablespace is looked at: USERS could
    // otherwise be ended. Where two errors are stacked, each stands on its own line.
    const Case cases[] = {
        {"ALTER TABLESPACE nosuch BEGIN BACKUP", "ORA-00959: tablespace 'NOSUCH' does not exist\n"},
        {"ALTER TABLESPACE NOSUCH END BACKUP", "ORA-00959: tablespace 'NOSUCH' does not exist\n"},
        {"ALTER TABLESPACE TEMP BEGIN BACKUP",
         "ORA-03217: invalid option for alter of TEMPORARY TABLESPACE\n"},
        {"ALTER TABLESPACE USERS BEGIN BACKUP",
         "ORA-01146: cannot start online backup - file 4 is already in backup\n"
         "ORA-01110: data file 4: '/u01/app/oracle/oradata/ORCL/users01.dbf'\n"},
        {"ALTER TABLESPACE SYSTEM END BACKUP",
         "ORA-01142: cannot end online backup - none of the files are in backup\n"},
        {"ALTER TABLESPACE NOFILES END BACKUP",
         "ORA-01142: cannot end online backup - none of the files are in backup\n"},
        {"ALTER TABLESPACE HIST BEGIN BACKUP",
         "ORA-01642: begin backup not needed for read only tablespace 'HIST'\n"},
        {"ALTER TABLESPACE PARKED BEGIN BACKUP",
         "ORA-01128: cannot start online backup - file 8 is offline\n"
         "ORA-01110: data file 8: '/u01/parked01.dbf'\n"},
        {"ALTER TABLESPACE USERS BEGIN", "ORA-00900: invalid SQL statement\n"},
        {"ALTER TABLESPACE USERS END BACKUP END BACKUP", "ORA-00900: invalid SQL statement\n"},
        {"ALTER TABLESPACE 'USERS' END BACKUP", "ORA-00900: invalid SQL statement\n"},
        {"ALTER TABLESPACE USERS END BACKUP; DELETE FROM v$backup",
         "ORA-00911: invalid character\n"},
        {"ALTER TABLESPACE USERS OFFLINE", "ORA-00900: invalid SQL statement\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        otl_exception error = error_of([&] { db_->direct_exec(c.statement); });
        EXPECT_EQ(error.msg, c.error);
        // Characters 4 to 8 of the text are the digits of the first error: "ORA-01146: ..." gives
        // "01146", which stoi reads as decimal 1146. With stacked errors the code is therefore
        // that of the top one.
        EXPECT_EQ(error.code, std::stoi(std::string(c.error).substr(4, 5)));
        EXPECT_EQ(error.stm_text, c.statement);
    }
    // None of them changed anything: USERS is still in backup, nothing else is.
    EXPECT_EQ(number(*db_, sql::kLockedCount), 2);
    EXPECT_EQ(locked("USERS"), 2);
}

TEST_F(TablespaceBackupTest, AFileWithoutBackupRowGetsOne) {
    SqliteDb raw = open_raw();
    // PARKED must be online first, or BEGIN would stop with ORA-01128 before it reaches the
    // insert.
    exec_script(raw.get(),
                "UPDATE dba_tablespaces SET status = 'ONLINE' WHERE tablespace_name = 'PARKED'");
    db_->direct_exec("ALTER TABLESPACE PARKED BEGIN BACKUP");
    EXPECT_EQ(text(*db_, "SELECT status FROM v$backup WHERE \"file#\" = 8"), "ACTIVE");
}

TEST_F(TablespaceBackupTest, ADatabaseOpenReadOnlyRefusesBoth) {
    SqliteDb raw = open_raw();
    // The mode changes after the client has logged on, so the refusal shows that it is read again
    // for each statement.
    exec_script(raw.get(), "UPDATE v$database SET open_mode = 'READ ONLY'");
    // Both statements would succeed on a writable database, since USERS is in backup and SYSTEM is
    // not; only the open mode can refuse them.
    for (const char* statement :
         {"ALTER TABLESPACE USERS END BACKUP", "ALTER TABLESPACE SYSTEM BEGIN BACKUP"}) {
        SCOPED_TRACE(statement);
        EXPECT_EQ(error_of([&] { db_->direct_exec(statement); }).msg,
                  "ORA-16000: database open for read-only access\n");
    }
    EXPECT_EQ(number(*db_, sql::kLockedCount), 2);
}

}  // namespace
}  // namespace qk::oracle_standin::testing
