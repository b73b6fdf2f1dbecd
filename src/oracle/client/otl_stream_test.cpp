// Statement streams over real queries on a stand-in database: the connector's own SELECT
// statements on the demo database, reading in batches, end of data, element sizes, the
// client's conversions and the Oracle errors of refused statements.
#include "oracle/client/otl_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

using StreamTest = DemoSessionTest;

using Rows = std::vector<std::string>;

// Runs the connector's queries against the demo data. The literals below are that data's contents,
// so a change to the demo database must be matched here.
TEST_F(StreamTest, TheConnectorsQueriesReadTheDemoDatabase) {
    otl_connect& db = *db_;
    EXPECT_EQ(text(db, sql::kVersion), "11.2.0.4.0");
    EXPECT_EQ(text(db, sql::kInstanceName), "ORCL");
    EXPECT_EQ(text(db, sql::kOpenMode), "READ WRITE");
    EXPECT_EQ(text(db, sql::kLogMode), "ARCHIVELOG");
    EXPECT_EQ(text(db, sql::kDbName), "ORCL");
    EXPECT_EQ(number(db, sql::kLockedCount), 2);  // both files of USERS
    // The suffix narrows the count to one tablespace, whose name format_sql fills in. USERS
    // accounts for both locked files, so SYSTEM must give 0.
    std::string locked = std::string(sql::kLockedCount) + sql::kTablespaceLockedSuffix;
    EXPECT_EQ(number(db, format_sql(locked, {"USERS"})), 2);
    EXPECT_EQ(number(db, format_sql(locked, {"SYSTEM"})), 0);
    EXPECT_EQ(rows(db, sql::kTablespaces),
              (Rows{"EXAMPLE", "SYSAUX", "SYSTEM", "UNDOTBS1", "USERS"}));
    EXPECT_EQ(rows(db, format_sql(sql::kDatafiles, {"USERS"})),
              (Rows{"/u01/app/oracle/oradata/ORCL/users01.dbf",
                    "/u01/app/oracle/oradata/ORCL/users02.dbf"}));
    // A name without data files gives an empty list and no error.
    EXPECT_EQ(rows(db, format_sql(sql::kDatafiles, {"TEMP"})), Rows{});
    EXPECT_EQ(number(db, format_sql(sql::kTablespaceReadonly, {"USERS"})), 0);
    // An unknown tablespace counts 0 just as the writable USERS does, so this query alone cannot
    // tell the two apart.
    EXPECT_EQ(number(db, format_sql(sql::kTablespaceReadonly, {"NOSUCH"})), 0);
    EXPECT_EQ(number(db, format_sql(sql::kObjectVisible, {"dba_data_files"})), 6);
    EXPECT_EQ(text(db, sql::kLowestArchiveSequence), "40");
    // Starts from sequence 40, the lowest one found above, and expects the log after it as well.
    EXPECT_EQ(rows(db, format_sql(sql::kArchiveLogs, {"40", "40"})),
              (Rows{"/u01/app/oracle/arch/ORCL_1_40.arc", "/u01/app/oracle/arch/ORCL_1_41.arc"}));
    EXPECT_EQ(rows(db, sql::kOnlineLogs), Rows{"/u01/app/oracle/oradata/ORCL/redo03.log"});
    EXPECT_EQ(text(db, sql::kUserDumpDest), "/u01/app/oracle/diag/rdbms/orcl/ORCL/trace");
    EXPECT_EQ(number(db, sql::kTraceIdentifierSet), 0);
    EXPECT_EQ(text(db, sql::kTraceIdentifier), "");  // NULL reads as empty text

    // The session's own server process, by this client's process id.
    std::string spid = text(db, format_sql(sql::kServerPid, {std::to_string(::getpid())}));
    // The process id is not known beforehand, so the test checks that there is one and then builds
    // the expected trace file name from it.
    EXPECT_FALSE(spid.empty());
    EXPECT_EQ(rows(db, sql::kTraceFile),
              Rows{"/u01/app/oracle/diag/rdbms/orcl/ORCL/trace/ORCL_ora_" + spid + ".trc"});
}

// The identifier becomes a suffix of the trace file name, "_nightly" before ".trc". It is changed
// in the database first and the session opened afterwards, because a session takes the value at
// logon.
TEST_F(StreamTest, TheTraceFileQueryAddsTheIdentifierWhenSet) {
    SqliteDb raw = open_raw();
    exec_script(raw.get(),
                "UPDATE v$parameter SET value = 'nightly' WHERE name = 'tracefile_identifier'");
    db_.reset();        // one SYSDBA session: they all share one audit session id
    auto db = logon();  // a new session takes the identifier
    EXPECT_EQ(number(*db, sql::kTraceIdentifierSet), 1);
    EXPECT_EQ(text(*db, sql::kTraceIdentifier), "nightly");
    std::string spid = text(*db, format_sql(sql::kServerPid, {std::to_string(::getpid())}));
    EXPECT_EQ(rows(*db, sql::kTraceFile),
              Rows{"/u01/app/oracle/diag/rdbms/orcl/ORCL/trace/ORCL_ora_" + spid + "_nightly.trc"});
}

// With no INACTIVE log left, the query must still return a row, holding 1 in place of the 40 that
// the unchanged demo data gives.
TEST_F(StreamTest, LowestArchiveSequenceIsOneWithoutInactiveLog) {
    SqliteDb raw = open_raw();
    exec_script(raw.get(), "UPDATE v$log SET status = 'ACTIVE' WHERE status = 'INACTIVE'");
    EXPECT_EQ(text(*db_, sql::kLowestArchiveSequence), "1");
}

// Checks that the batch size has no effect on what is read: the same 120 rows must arrive in
// order, whatever the buffer.
TEST_F(StreamTest, ReadsRowsInBatchesUntilTheEnd) {
    SqliteDb raw = open_raw();
    // The recursion yields 100 to 219, which makes 120 rows. Starting at 100 lets the query below
    // pick out just these rows by recid.
    exec_script(raw.get(),
                "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 219)"
                " INSERT INTO v$archived_log (recid, name, \"sequence#\", \"first_change#\")"
                " SELECT i, 'arch_' || i, i, 9000000 + i FROM n");
    // The sizes cover the ways a batch can end: 7 leaves a last batch of one row (17 * 7 = 119),
    // 50 leaves 20, 120 fills one batch exactly and needs a further empty fetch, and 121 and 500
    // come back short at once.
    for (int buffer : {1, 7, 50, 120, 121, 500}) {
        SCOPED_TRACE(buffer);
        otl_stream stream(
            buffer, "SELECT name FROM v$archived_log WHERE recid >= 100 ORDER BY recid", *db_);
        int read = 0;
        // eof() does the fetching between batches, so the loop body can read without a check of
        // its own.
        while (!stream.eof()) {
            std::string name;
            stream >> name;
            EXPECT_EQ(name, "arch_" + std::to_string(100 + read));
            ++read;
        }
        EXPECT_EQ(read, 120);
        // Asking again at the end must stay true, and a read there must raise an error and not
        // hand out an old value.
        EXPECT_TRUE(stream.eof());
        std::string past;
        otl_exception error = error_of([&] { stream >> past; });
        EXPECT_EQ(error.msg, "ORA-01002: fetch out of sequence\n");
    }
}

// Two rows of two columns, read once as a chain and once with eof() asked between the columns. The
// order of the reads must follow the select list.
TEST_F(StreamTest, ReadsColumnAfterColumnThenRowAfterRow) {
    otl_stream stream(50, "SELECT \"file#\", name FROM v$datafile WHERE \"file#\" <= 2 ORDER BY 1",
                      *db_);
    int file = 0;
    std::string name;
    stream >> file >> name;
    EXPECT_EQ(file, 1);
    EXPECT_EQ(name, "/u01/app/oracle/oradata/ORCL/system01.dbf");
    EXPECT_FALSE(stream.eof());
    // Leaves the second row half read. It is the last row, yet its name is still to come, so the
    // stream has not ended.
    stream >> file;
    EXPECT_FALSE(stream.eof());  // in the middle of a row
    stream >> name;
    EXPECT_EQ(file, 2);
    EXPECT_TRUE(stream.eof());
}

// An open stream without rows and a closed one both report eof(), and good() tells them apart.
// Reading the closed one gives ORA-01001, where an open stream at its end gives ORA-01002.
TEST_F(StreamTest, EmptyResultIsAtEndAtOnce) {
    otl_stream stream(50, format_sql(sql::kDatafiles, {"NOSUCH"}), *db_);
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(stream.eof());
    stream.close();
    EXPECT_FALSE(stream.good());
    EXPECT_TRUE(stream.eof());
    int value = 0;
    EXPECT_EQ(error_of([&] { stream >> value; }).msg, "ORA-01001: invalid cursor\n");
}

// For text columns the element size is the declared length plus one for the terminating zero, so
// VARCHAR2(30) gives 31. A buffer of that size holds the longest value the column can have.
TEST_F(StreamTest, ElementSizeFollowsTheSelectList) {
    struct Case {
        const char* statement;
        // One size per column, in select list order.
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {sql::kTablespaces, {31}},  // VARCHAR2(30)
        {sql::kOnlineLogs, {514}},  // VARCHAR2(513)
        {sql::kVersion, {18}},      // VARCHAR2(17)
        {"SELECT b.\"file#\", name, time FROM v$backup b, v$datafile f WHERE f.\"file#\" = "
         "b.\"file#\"",
         {41, 514, 20}},
        {sql::kLockedCount, {4001}},  // an expression
        {sql::kTraceFile, {4001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        otl_stream stream(50, c.statement, *db_);
        std::vector<int> sizes;
        for (const otl_column_desc& column : stream.describe_select())
            sizes.push_back(column.elem_size);
        EXPECT_EQ(sizes, c.sizes);
    }
    // A statement without a select list still opens, but it has nothing to fetch and is at its end
    // at once.
    otl_stream alter(50, "ALTER SYSTEM ARCHIVE LOG CURRENT", *db_);
    EXPECT_TRUE(alter.describe_select().empty());
    EXPECT_TRUE(alter.eof());
    otl_stream closed;
    EXPECT_TRUE(closed.describe_select().empty());
}

// The zero counts towards the space needed: "ORCL" fills five chars exactly, and four are too few.
TEST_F(StreamTest, TextIntoABufferMustFitWithItsZero) {
    const std::string statement = "SELECT instance_name FROM v$instance";  // "ORCL"
    std::array<char, 5> fits{'x', 'x', 'x', 'x', 'x'};
    otl_stream stream(50, statement, *db_);
    stream >> std::span<char>(fits);
    EXPECT_STREQ(fits.data(), "ORCL");

    std::array<char, 4> small{'x', 'x', 'x', 'x'};
    otl_stream again(50, statement, *db_);
    otl_exception error = error_of([&] { again >> std::span<char>(small); });
    EXPECT_EQ(error.msg, "ORA-01406: fetched column value was truncated\n");
    EXPECT_EQ(error.stm_text, statement);
    // The length is checked before anything is copied, so the old content survives the error.
    EXPECT_EQ(small[0], 'x');
}

// Reads each expression once as text and once as an integer, from a new stream each time, since a
// read moves past the value.
TEST_F(StreamTest, ConvertsBetweenNumbersAndText) {
    struct Case {
        const char* expression;
        const char* text;
        const char* integer_error;  // null: reads as `integer`
        // Not looked at when integer_error is set.
        int integer;
    };
    // Fractions are cut off, so 2.5 reads as 2. Blanks around a number are skipped for the integer
    // but kept in the text. "inf" needs its own case because std::from_chars would accept it; the
    // parser first asks for a digit or a point. 3000000000 fits the fetched 64-bit value but
    // exceeds the int limit of 2147483647.
    const Case cases[] = {
        {"42", "42", nullptr, 42},
        {"-7", "-7", nullptr, -7},
        {"2.5", "2.5", nullptr, 2},
        {"0.25", ".25", nullptr, 0},
        {"'17'", "17", nullptr, 17},
        {"' 17 '", " 17 ", nullptr, 17},
        {"'1e3'", "1e3", nullptr, 1000},
        {"NULL", "", nullptr, 0},
        {"''", "", nullptr, 0},
        {"'ORCL'", "ORCL", "ORA-01722: invalid number\n", 0},
        {"'inf'", "inf", "ORA-01722: invalid number\n", 0},
        {"3000000000", "3000000000", "ORA-01455: converting column overflows integer datatype\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        std::string statement = std::string("SELECT ") + c.expression + " FROM v$database";
        EXPECT_EQ(text(*db_, statement), c.text);
        if (c.integer_error == nullptr) {
            EXPECT_EQ(number(*db_, statement), c.integer);
        } else {
            otl_exception error = error_of([&] { number(*db_, statement); });
            EXPECT_EQ(error.msg, c.integer_error);
            // The conversion itself knows no statement, so this shows that the stream added it on
            // the way out.
            EXPECT_EQ(error.stm_text, statement);
        }
    }
}

// The errors must come from opening the stream, as nothing is read here. Message, number and
// statement are all compared, since callers may rely on each of them.
TEST_F(StreamTest, RefusedStatementsGiveOraclesErrors) {
    struct Case {
        const char* statement;
        const char* error;
    };
    const Case cases[] = {
        {"SELECT COUNT(*) FROM dba_users", "ORA-00942: table or view does not exist\n"},
        {"SELECT COUNT(*)  FROM dba_data_files d, v$backup b WHERE b.file# = d.file_idx",
         "ORA-00904: \"D\".\"FILE_IDX\": invalid identifier\n"},
        {"SELECT log_modes FROM v$database", "ORA-00904: \"LOG_MODES\": invalid identifier\n"},
        {"SELECT name FROM v$tablespace t, v$datafile f WHERE t.ts# = f.ts#",
         "ORA-00918: column ambiguously defined\n"},
        {"SELECT DECODE(log_mode, 'A', 1) FROM v$database",
         "ORA-00904: \"DECODE\": invalid identifier\n"},
        {"SELECT TO_CHAR(1, '999') FROM v$database", "ORA-00909: invalid number of arguments\n"},
        {"SELECT FROM v$database", "ORA-00900: invalid SQL statement\n"},
        {"SELECT name FROM v$database;", "ORA-00911: invalid character\n"},
        {"SELECT name FROM [v$database]", "ORA-00911: invalid character\n"},
        {"SELECT name FROM v$database WHERE name = ?", "ORA-00911: invalid character\n"},
        {"SELECT name FROM v$database WHERE name = 'ORCL",
         "ORA-01756: quoted string not properly terminated\n"},
        {"SELECT \"name FROM v$database", "ORA-01740: missing double quote in identifier\n"},
        {"SELECT name /* FROM v$database", "ORA-01742: comment not properly terminated\n"},
        {"SELECT \"NAME\" FROM v$instance",
         "ORA-00904: \"NAME\": invalid identifier\n"},  // no string fallback
        {"SELECT password_sha256 FROM standin_accounts",
         "ORA-00942: table or view does not exist\n"},
        {"SELECT COUNT(*) FROM standin_failures", "ORA-00942: table or view does not exist\n"},
        {"SELECT sql FROM sqlite_master", "ORA-00942: table or view does not exist\n"},
        {"SELECT name FROM pragma_table_info('v$database')",
         "ORA-00942: table or view does not exist\n"},
        {"DELETE FROM v$backup", "ORA-00900: invalid SQL statement\n"},
        {"PRAGMA user_version", "ORA-00900: invalid SQL statement\n"},
        {"", "ORA-00900: invalid SQL statement\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        otl_exception error = error_of([&] { otl_stream s(50, c.statement, *db_); });
        EXPECT_EQ(error.msg, c.error);
        // Takes the five digits after "ORA-": "00942" becomes 942, as std::stoi reads decimal and
        // ignores the leading zeros.
        EXPECT_EQ(error.code, std::stoi(std::string(c.error).substr(4, 5)));
        EXPECT_EQ(error.stm_text, c.statement);
        EXPECT_EQ(error.var_info, "");
    }
    // Nothing was changed by the refused statements.
    EXPECT_EQ(number(*db_, "SELECT COUNT(*) FROM v$backup"), 6);
}

// The batch size of 1 matters: opening fetches just the first row, so the second read has to go
// back to the session. With a larger batch the second name would already be in memory and no error
// would come.
TEST_F(StreamTest, AStreamOutlivingItsSessionFailsCleanly) {
    otl_stream stream(1, "SELECT name FROM v$datafile ORDER BY \"file#\"", *db_);
    // Ends the session while the stream still holds its cursor.
    db_->logoff();
    std::string name;
    stream >> name;  // fetched while the session was open
    EXPECT_EQ(name, "/u01/app/oracle/oradata/ORCL/system01.dbf");
    otl_exception error = error_of([&] { stream >> name; });
    EXPECT_EQ(error.code, 3114);
    EXPECT_EQ(error.msg, "ORA-03114: not connected to ORACLE\n");
}

// SQLite's LIKE ignores the case of ASCII letters by default, which would make the second count 2
// as well. SYSAUX and SYSTEM are the two names that match in upper case.
TEST_F(StreamTest, LikeIsCaseSensitiveAsOnOracle) {
    EXPECT_EQ(
        number(*db_, "SELECT COUNT(*) FROM dba_tablespaces WHERE tablespace_name LIKE 'SYS%'"), 2);
    EXPECT_EQ(
        number(*db_, "SELECT COUNT(*) FROM dba_tablespaces WHERE tablespace_name LIKE 'sys%'"), 0);
}

}  // namespace
}  // namespace qk::oracle_standin::testing
