// ALTER SYSTEM ARCHIVE LOG CURRENT through the client: the log switch seen through the
// connector's own log queries, and Oracle's refusals.
#include "oracle/client/standin/archive_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

using Rows = std::vector<std::string>;

using ArchiveLogTest = DemoSessionTest;

// The demo database starts with sequence 42 current in group 3. The switches archive 42, 43 and 44
// and move on to groups 1, 2 and 3 again, so group 3 ends up current with 45. Group 1 has gone
// through ACTIVE to INACTIVE, and group 2, left last, is still ACTIVE.
TEST_F(ArchiveLogTest, ThreeSwitchesArchiveThreeLogsAndRotateTheGroups) {
    for (int i = 0; i < 3; ++i) db_->direct_exec(sql::kArchiveLogCurrent);

    EXPECT_EQ(rows(*db_,
                   "SELECT \"group#\" || ' ' || \"sequence#\" || ' ' || status || ' ' || archived"
                   "  FROM v$log ORDER BY \"group#\""),
              (Rows{"1 43 INACTIVE YES", "2 44 ACTIVE YES", "3 45 CURRENT NO"}));
    // Three switches over three groups lead back to the group that was current at the start.
    EXPECT_EQ(rows(*db_, sql::kOnlineLogs), Rows{"/u01/app/oracle/oradata/ORCL/redo03.log"});
    EXPECT_EQ(text(*db_, sql::kLowestArchiveSequence), "43");
    EXPECT_EQ(rows(*db_, format_sql(sql::kArchiveLogs, {"42", "42"})),
              (Rows{"/u01/app/oracle/arch/ORCL_1_42.arc", "/u01/app/oracle/arch/ORCL_1_43.arc",
                    "/u01/app/oracle/arch/ORCL_1_44.arc"}));
    // Each archived log ends where the next one starts.
    EXPECT_EQ(rows(*db_,
                   "SELECT a.\"sequence#\" FROM v$archived_log a, v$archived_log b"
                   " WHERE b.\"sequence#\" = a.\"sequence#\" + 1 AND b.\"first_change#\" = "
                   "a.\"next_change#\""
                   "   AND a.\"sequence#\" >= 41 ORDER BY 1"),
              (Rows{"41", "42", "43"}));
    // Three rows were added and the last has recid 43, so the highest recid before was 40,
    // although the demo data holds just four archived logs. This pins numbering by MAX(recid) and
    // not by count.
    EXPECT_EQ(
        number(*db_, "SELECT COUNT(*) FROM v$archived_log WHERE recid = 43 AND \"sequence#\" = 44"),
        1);
}

// Without log_archive_dest_1 the folder comes from log_archive_dest, and without
// log_archive_format the default "%t_%s.arc" applies, so thread 1 and sequence 42 give "1_42.arc".
// The statement is in lower case to show that keywords match in any case.
TEST_F(ArchiveLogTest, TheDestinationMayComeFromLogArchiveDest) {
    SqliteDb raw = open_raw();
    exec_script(
        raw.get(),
        "DELETE FROM v$parameter WHERE name IN ('log_archive_dest_1', 'log_archive_format');"
        "INSERT INTO v$parameter (name, value) VALUES ('log_archive_dest', '/arch');");
    db_->direct_exec("alter system archive log current");
    EXPECT_EQ(text(*db_, "SELECT name FROM v$archived_log WHERE \"sequence#\" = 42"),
              "/arch/1_42.arc");
}

TEST_F(ArchiveLogTest, RefusalsAsOracleGivesThem) {
    struct Case {
        const char* setup;
        const char* error;
    };
    const Case cases[] = {
        {"UPDATE v$database SET log_mode = 'NOARCHIVELOG'",
         "ORA-00258: manual archiving in NOARCHIVELOG mode must identify log\n"},
        {"UPDATE v$database SET open_mode = 'READ ONLY'",
         "ORA-16000: database open for read-only access\n"},
        {"UPDATE v$parameter SET value = NULL WHERE name = 'log_archive_dest_1'",
         "ORA-16014: log 3 sequence# 42 not archived, no available destinations\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // Each case needs a fresh database. If the read-only state of the second case remained,
        // the third would stop at ORA-16000, which is tested before the destination.
        build();
        exec_script(open_raw().get(), c.setup);
        auto db = logon();
        otl_exception error = error_of([&] { db->direct_exec(sql::kArchiveLogCurrent); });
        EXPECT_EQ(error.msg, c.error);
        EXPECT_EQ(error.stm_text, sql::kArchiveLogCurrent);
        // Four archived logs and redo03 still online are the starting state, so the refused
        // statement has changed neither view.
        EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM v$archived_log"), 4);
        EXPECT_EQ(rows(*db, sql::kOnlineLogs), Rows{"/u01/app/oracle/oradata/ORCL/redo03.log"});
    }
    // SWITCH LOGFILE is none of the forms parse_alter knows, although it starts with ALTER SYSTEM.
    EXPECT_EQ(error_of([&] { db_->direct_exec("ALTER SYSTEM SWITCH LOGFILE"); }).msg,
              "ORA-00900: invalid SQL statement\n");
}

// Also covers what is not expanded: the unknown %r stays as written, and the last percent sign in
// "100%%_%s%" has no code after it and is kept.
TEST(ArchiveFileName, ExpandsThreadAndSequence) {
    EXPECT_EQ(archive_file_name("ORCL_%t_%s.arc", 1, 42), "ORCL_1_42.arc");
    EXPECT_EQ(archive_file_name("%t_%s_%r.dbf", 2, 7), "2_7_%r.dbf");
    EXPECT_EQ(archive_file_name("100%%_%s%", 1, 3), "100%_3%");
}

}  // namespace
}  // namespace qk::oracle_standin::testing
