// Tests of the connector's query primitives, reports and backup-mode statements on stand-in
// databases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/connector_test_support.h"
#include "oracle/oracle_connector.h"

namespace OraclePlugin {
namespace {

using testing::ConnectorTest;
using testing::oracleErrorOf;

// Has to match the statement that tablespaceBackupMode builds for USERS, character for character,
// or the injected failure would not stand for it.
constexpr const char* kEndUsers = "ALTER TABLESPACE USERS END BACKUP";

// SQL adding a further tablespace, named by the SQL text `literal`, with one datafile
// (number 7) in backup mode.
std::string lockedTablespace(const std::string& literal, const std::string& file) {
    // Both arguments are pasted in unchanged, so a quote in the name must arrive already doubled:
    // O''HARA is stored as O'HARA. The number 7 is repeated as tablespace and file number so that
    // both joins, file# with file_id and ts# with ts#, find the new rows.
    return "INSERT INTO dba_tablespaces VALUES ('" + literal +
           "', 8192, 'ONLINE', 'PERMANENT', 'LOGGING');"
           "INSERT INTO v$tablespace VALUES (7, '" +
           literal +
           "');"
           "INSERT INTO dba_data_files VALUES ('" +
           file + "', 7, '" + literal +
           "', 1, 'AVAILABLE', 'ONLINE');"
           "INSERT INTO v$datafile VALUES (7, 7, 'ONLINE', 'READ WRITE', 1, '" +
           file +
           "');"
           "INSERT INTO v$backup VALUES (7, 'ACTIVE', 1, NULL);";
}

// Listed in the order of the query's ORDER BY, because the vectors are compared element by
// element.
std::vector<std::string> demoTablespaces() {
    return {"EXAMPLE", "SYSAUX", "SYSTEM", "UNDOTBS1", "USERS"};
}

// Covers the positive answers, with USERS in backup mode and SYSTEM outside it as the
// counterexample for the per-tablespace count.
TEST_F(ConnectorTest, ReportsOfTheDemoDatabase) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->isDbArchiveLogModeSet());
    EXPECT_TRUE(connector->isAnyTablespaceLocked());
    EXPECT_TRUE(connector->isTablespaceLocked("USERS"));
    EXPECT_FALSE(connector->isTablespaceLocked("SYSTEM"));
    // TEMP is left out; the names come sorted.
    EXPECT_EQ(connector->getTablespaceList(), demoTablespaces());
    EXPECT_EQ(connector->getDatafileList("USERS"),
              (std::vector<std::string>{"/u01/app/oracle/oradata/ORCL/users01.dbf",
                                        "/u01/app/oracle/oradata/ORCL/users02.dbf"}));
    // No v$datafile row joins to TEMP; the answer is an empty list and no exception.
    EXPECT_TRUE(connector->getDatafileList("TEMP").empty());
    EXPECT_FALSE(connector->isTablespaceReadonly("USERS"));
}

TEST_F(ConnectorTest, ReportsOfAQuietDatabase) {
    // Each statement turns one report to its negative answer. NOARCHIVELOG contains the word
    // ARCHIVELOG, so it also checks that the mode is compared as a whole. The DELETE keeps the
    // temporary tablespaces, which the list must then filter out by itself.
    build(
        "UPDATE v$database SET log_mode = 'NOARCHIVELOG';"
        "UPDATE v$backup SET status = 'NOT ACTIVE';"
        "DELETE FROM dba_tablespaces WHERE contents <> 'TEMPORARY';");
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_FALSE(connector->isDbArchiveLogModeSet());
    EXPECT_FALSE(connector->isAnyTablespaceLocked());
    EXPECT_TRUE(connector->getTablespaceList().empty());
}

// Pasted in raw, the second name would make the condition read tablespace_name = 'X' OR '1' = '1',
// which holds for every row, and the lock report would be true. With its quotes doubled, it is
// just an odd name that no tablespace has.
TEST_F(ConnectorTest, NamesGoIntoLiteralsWithTheirQuotesDoubled) {
    // A tablespace whose name holds a quote, in backup mode with its own datafile.
    build(lockedTablespace("O''HARA", "/u01/ohara.dbf"));
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->isTablespaceLocked("O'HARA"));
    EXPECT_EQ(connector->getDatafileList("O'HARA"), std::vector<std::string>{"/u01/ohara.dbf"});
    // Text that would widen the condition if pasted in as SQL matches nothing.
    EXPECT_FALSE(connector->isTablespaceLocked("X' OR '1' = '1"));
    EXPECT_TRUE(connector->getDatafileList("X' OR '1' = '1").empty());
    EXPECT_FALSE(connector->isTablespaceReadonly("X' OR '1' = '1"));
    // The ALTER statement takes the name as a quoted identifier.
    EXPECT_TRUE(connector->resetTablespaceBackupMode("O'HARA"));
    // Reads the table directly, so the check does not depend on the connector's own reports. File
    // 7 is the one lockedTablespace added.
    EXPECT_EQ(rawRows("SELECT status FROM v$backup WHERE \"file#\" = 7"),
              std::vector<std::string>{"NOT ACTIVE"});
}

// USERS is the only tablespace in backup mode at the start, so ending it must turn the
// database-wide report to false. Starting it for EXAMPLE then shows the opposite direction, and
// file 5 is checked in the table itself.
TEST_F(ConnectorTest, BackupModeOnAndOffChangesTheDatabase) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->resetTablespaceBackupMode("USERS"));
    EXPECT_FALSE(connector->isAnyTablespaceLocked());
    EXPECT_TRUE(connector->setTablespaceBackupMode("EXAMPLE"));
    EXPECT_TRUE(connector->isTablespaceLocked("EXAMPLE"));
    EXPECT_EQ(rawRows("SELECT status FROM v$backup WHERE \"file#\" = 5"),
              std::vector<std::string>{"ACTIVE"});
}

// A database holding both users and USERS, each in backup mode, shows which one the ALTER reaches.
TEST_F(ConnectorTest, ALowerCaseTablespaceIsNamedExactly) {
    // Unquoted, "users" would name USERS; the connector must quote it.
    build(lockedTablespace("users", "/u01/lower.dbf"));
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->resetTablespaceBackupMode("users"));
    // Files 4 and 6 belong to USERS, file 7 to users. The rows are sorted by status, so the two
    // ACTIVE entries come first. Had the name been folded to upper case, one ACTIVE and two NOT
    // ACTIVE would come back.
    EXPECT_EQ(rawRows("SELECT status FROM v$backup WHERE \"file#\" IN (4, 6, 7) ORDER BY 1"),
              (std::vector<std::string>{"ACTIVE", "ACTIVE", "NOT ACTIVE"}));
}

// The method answers true for a skipped statement too, so the result alone proves little. The
// injected failure makes the difference visible: a statement that was sent would raise an
// exception here.
TEST_F(ConnectorTest, ATablespaceThatCannotBeWrittenGetsNoAlterStatement) {
    // Were the ALTER sent, it would fail.
    for (const char* status : {"READ ONLY", "OFFLINE"}) {
        // The database is built afresh for each status, and a new connector is opened on it.
        build(std::string("UPDATE dba_tablespaces SET status = '") + status +
              "' WHERE tablespace_name = 'USERS';");
        injectFailure(kEndUsers, 1031, "insufficient privileges");
        std::unique_ptr<OracleConnector> connector = connected();
        EXPECT_TRUE(connector->isTablespaceReadonly("USERS")) << status;
        EXPECT_TRUE(connector->resetTablespaceBackupMode("USERS")) << status;
        // USERS is still in backup mode, which confirms that nothing was changed.
        EXPECT_TRUE(connector->isTablespaceLocked("USERS"));
    }
}

TEST_F(ConnectorTest, AReadOnlyDatabaseGetsNoAlterStatement) {
    // Set before connecting, because the connector reads the open mode during discovery. The
    // tablespaces themselves stay ONLINE, so only the database-wide flag can hold the statements
    // back.
    build("UPDATE v$database SET open_mode = 'READ ONLY';");
    // Both directions get a failure, since BEGIN and END pass through the same early return.
    injectFailure(kEndUsers, 1031, "insufficient privileges");
    injectFailure("ALTER TABLESPACE EXAMPLE BEGIN BACKUP", 1031, "insufficient privileges");
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->resetTablespaceBackupMode("USERS"));
    EXPECT_TRUE(connector->setTablespaceBackupMode("EXAMPLE"));
    // Reports still work on a read-only database; only the ALTER is withheld.
    EXPECT_TRUE(connector->isTablespaceLocked("USERS"));
}

TEST_F(ConnectorTest, ARefusedAlterRaisesWithItsContextAndKeepsTheError) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    // SYSTEM is not in backup mode: Oracle refuses END BACKUP.
    OracleException error = oracleErrorOf([&] { connector->resetTablespaceBackupMode("SYSTEM"); });
    // Nothing stands before OERR because the context is a Message, which is kept apart from the
    // plain text. SYSTEM appears unquoted in the statement.
    EXPECT_EQ(error.getExMessage(),
              " OERR: ORA-01142: cannot end online backup - none of the files are in backup\n"
              " SQL: ALTER TABLESPACE SYSTEM END BACKUP");
    // The backup-mode method stores the error itself, although its context is a Message.
    EXPECT_EQ(connector->lastError().code, 1142);
    std::string xml = error.getI18NExMessage().GetString();
    // 6394 is the context for ending backup mode; beginning it uses 6393. The name of the
    // tablespace travels as a parameter.
    EXPECT_NE(xml.find("ID=\"6394\""), std::string::npos);
    EXPECT_NE(xml.find("SYSTEM"), std::string::npos);
}

// Compares the two kinds of context on failing queries. The order matters: the message form runs
// first, while the last error is still 0, and the text form then sets it to 1031. Swapped, the
// check for 0 would fail.
TEST_F(ConnectorTest, FailedQueriesRaiseWithTheirContexts) {
    build();
    // The texts must equal the connector's own, double and triple spaces included, for the
    // injected failures to meet them.
    const std::string logMode = "SELECT log_mode  FROM v$database";
    const std::string lockedOne =
        "SELECT COUNT(*)  FROM dba_data_files d, v$backup b WHERE b.file# = d.file_id   AND "
        "b.status = 'ACTIVE'   AND d.tablespace_name = 'USERS'";
    injectFailure(logMode, 942, "table or view does not exist");
    injectFailure(lockedOne, 1031, "insufficient privileges");
    std::unique_ptr<OracleConnector> connector = connected();

    OracleException archive = oracleErrorOf([&] { connector->isDbArchiveLogModeSet(); });
    EXPECT_EQ(archive.getExMessage(),
              " OERR: ORA-00942: table or view does not exist\n SQL: " + logMode);
    // With a Message as context, the plain text part stays empty.
    EXPECT_EQ(archive.message(), "");
    EXPECT_NE(archive.getI18NExMessage().GetString().find("ID=\"6376\""), std::string::npos);
    // The message-context form leaves the last error alone.
    EXPECT_EQ(connector->lastError().code, 0);

    OracleException locked = oracleErrorOf([&] { connector->isTablespaceLocked("USERS"); });
    EXPECT_EQ(locked.getExMessage(),
              "isTablespaceLocked: Unable to retrieve count of datafiles in backup mode OERR: "
              "ORA-01031: insufficient privileges\n SQL: " +
                  lockedOne);
    // The reverse case: a text context leaves the translatable message without a number.
    EXPECT_EQ(locked.getI18NExMessage().m_id, 0);
    // The text-context form keeps it.
    EXPECT_EQ(connector->lastError().code, 1031);
}

TEST_F(ConnectorTest, PrimitivesReadTextNumbersAndLists) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();

    // Ten bytes hold ORCL and its terminator, whereas the three bytes of the buffer below cannot.
    // That one is preset to "ab" so that a partial write would be noticed.
    char name[10] = {};
    EXPECT_TRUE(connector->getDbSingleValue(name, "SELECT name FROM v$database", std::string("x")));
    EXPECT_STREQ(name, "ORCL");
    // A value longer than the caller's buffer is refused, not written past it.
    char small[3] = {'a', 'b', '\0'};
    OracleException tooLong = oracleErrorOf([&] {
        connector->getDbSingleValue(small, "SELECT name FROM v$database", std::string("x"));
    });
    EXPECT_TRUE(tooLong.oracleMessage().starts_with("ORA-01406")) << tooLong.oracleMessage();
    EXPECT_STREQ(small, "ab");

    // A start value the query cannot return shows that the 3 really was read. The same 3 then
    // serves as the value that a query without rows must leave alone.
    int count = -1;
    EXPECT_TRUE(connector->getDbNumSingleValue(count, "SELECT COUNT(*) FROM v$log",
                                               I18NMessage::Message(1)));
    EXPECT_EQ(count, 3);
    // No row leaves the value as it was.
    EXPECT_TRUE(connector->getDbNumSingleValue(
        count, "SELECT group# FROM v$log WHERE status = 'NONE'", std::string("x")));
    EXPECT_EQ(count, 3);

    // getList appends, and answers whether anything is there afterwards.
    std::vector<std::string> values = {"kept"};
    EXPECT_TRUE(connector->getList(values, "SELECT name FROM v$tablespace WHERE name = 'NONE'",
                                   std::string("x")));
    EXPECT_EQ(values, std::vector<std::string>{"kept"});
    // The same query that gave true with one entry already present gives false once the vector is
    // empty.
    values.clear();
    EXPECT_FALSE(connector->getList(values, "SELECT name FROM v$tablespace WHERE name = 'NONE'",
                                    I18NMessage::Message(1)));
}

TEST_F(ConnectorTest, ElementSizesOfOpenStreams) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    auto stream = std::make_unique<otl_stream>(
        50, "SELECT tablespace_name, block_size FROM dba_tablespaces", *connector);
    // The sizes come from the description of the select list, before any row is read. With 31 for
    // the name column, readFirstColumn would allocate 32 bytes.
    EXPECT_EQ(OracleConnector::getOtlElementSize(stream.get(), 1), 31);
    EXPECT_EQ(OracleConnector::getOtlElementSize(stream.get(), 2), 41);
    // Column 0 lies below the first column, and a null stream has no description; both give 0.
    EXPECT_EQ(OracleConnector::getOtlElementSize(stream.get(), 0), 0);
    EXPECT_EQ(OracleConnector::getOtlElementSize(nullptr, 1), 0);
    OracleConnector::otlClose(stream);
    EXPECT_EQ(stream, nullptr);
    // The pointer is null by now, so this call must simply return.
    OracleConnector::otlClose(stream);
}

}  // namespace
}  // namespace OraclePlugin
