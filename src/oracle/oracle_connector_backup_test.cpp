// Tests of the connector's backup support on stand-in databases: database name, object
// visibility, archived and online logs, log switches and the control-file copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oracle/connector_test_support.h"
#include "oracle/oracle_connector.h"
#include "oracle/oracle_host_helpers.h"

namespace OraclePlugin {
namespace {

using testing::CapturingLogger;
using testing::ConnectorTest;
using testing::oracleErrorOf;

TEST_F(ConnectorTest, DatabaseNameAndObjectVisibility) {
    // A table whose name has a space can be reached only as a quoted identifier. Its one row is
    // needed because an empty object would count as not visible.
    build("CREATE TABLE \"odd name\" (x NUMBER); INSERT INTO \"odd name\" VALUES (1);");
    std::unique_ptr<OracleConnector> connector = connected();
    std::string name;
    EXPECT_TRUE(connector->getDbName(name));
    EXPECT_EQ(name, "ORCL");

    EXPECT_TRUE(connector->isObjectVisible("v$database"));
    EXPECT_TRUE(connector->isObjectVisible("DBA_TABLESPACES"));
    // Names that are no plain identifier are quoted, so they name one object exactly.
    EXPECT_TRUE(connector->isObjectVisible("odd name"));
    // A name that already carries its quotes must lead to the same table as the bare text, without
    // being quoted twice.
    EXPECT_TRUE(connector->isObjectVisible("\"odd name\""));

    // Text that would turn into a condition if pasted in stays an (unknown) object name.
    OracleException widened =
        oracleErrorOf([&] { connector->isObjectVisible("v$database WHERE 1 = 0"); });
    // ORA-00942, table or view does not exist, shows that the whole text was taken as one name.
    // Pasted in as it is, the condition would give a count of 0 and a plain false instead of an
    // error.
    EXPECT_TRUE(widened.oracleMessage().starts_with("ORA-00942")) << widened.oracleMessage();
    EXPECT_EQ(widened.sqlText(), "SELECT COUNT(*) FROM \"v$database WHERE 1 = 0\"");
    EXPECT_NE(widened.getI18NExMessage().GetString().find("ID=\"6391\""), std::string::npos);

    // A name no identifier can hold is not sent at all.
    OracleException refused = oracleErrorOf([&] { connector->isObjectVisible("a\"b"); });
    // An empty statement text shows that the refusal came before any SQL was built; the rejected
    // name is found in the variable text.
    EXPECT_EQ(refused.sqlText(), "");
    EXPECT_EQ(refused.variableText(), "a\"b");
}

TEST_F(ConnectorTest, ArchiveSequencesAndLogLists) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_EQ(connector->getLowestArchiveSequence(), "40");

    std::vector<std::string> names;
    EXPECT_TRUE(connector->getArchiveLogList(names, "40"));
    // The database also holds sequences 38 and 39, as the mixed-rows check further down shows, so
    // this proves the lower bound and that 40 itself is included.
    EXPECT_EQ(names, (std::vector<std::string>{"/u01/app/oracle/arch/ORCL_1_40.arc",
                                               "/u01/app/oracle/arch/ORCL_1_41.arc"}));

    // The list methods append, so without this the archived logs would still stand before the
    // online log.
    names.clear();
    EXPECT_TRUE(connector->getOnlineLogList(names));
    EXPECT_EQ(names, std::vector<std::string>{"/u01/app/oracle/oradata/ORCL/redo03.log"});

    // The sequence is put into the statement as a number, so it must be one.
    OracleException refused =
        oracleErrorOf([&] { connector->getArchiveLogList(names, "0 OR 1 = 1"); });
    EXPECT_EQ(refused.sqlText(), "");
    EXPECT_NE(refused.getI18NExMessage().GetString().find("ID=\"6370\""), std::string::npos);
}

TEST_F(ConnectorTest, NoInactiveLogGivesSequenceOne) {
    // With the last INACTIVE row gone, MIN has nothing to work on and the NVL in the query has to
    // supply the "1".
    build("UPDATE v$log SET status = 'ACTIVE' WHERE status = 'INACTIVE';");
    EXPECT_EQ(connected()->getLowestArchiveSequence(), "1");
}

TEST_F(ConnectorTest, EmptyLogNamesAreCountedAndReportedOnce) {
    // Sequences 40 and 41 lose their names while 38 and 39 keep theirs, which gives one query with
    // only empty names and one with both kinds.
    build("UPDATE v$archived_log SET name = NULL WHERE \"sequence#\" >= 40;");
    std::unique_ptr<OracleConnector> connector = connected();
    CapturingLogger logger;
    std::vector<std::string> names;
    // The result is true although nothing was added, unlike getList, which reports whether the
    // list holds anything.
    EXPECT_TRUE(connector->getArchiveLogList(names, "40"));
    EXPECT_TRUE(names.empty());
    // Two rows without a name, one message.
    EXPECT_EQ(logger.count(8277), 1);
    EXPECT_EQ(logger.severities.back(), I18NMessage::SeverityWarning);

    // Mixed rows: the names in row order, one warning.
    names.clear();
    EXPECT_TRUE(connector->getLogList(names, "SELECT name FROM v$archived_log ORDER BY recid"));
    EXPECT_EQ(names, (std::vector<std::string>{"/u01/app/oracle/arch/ORCL_1_38.arc",
                                               "/u01/app/oracle/arch/ORCL_1_39.arc"}));
    // The counter runs on from the first call, so 2 means one warning for each call, not two for
    // this one.
    EXPECT_EQ(logger.count(8277), 2);
}

TEST_F(ConnectorTest, LogSwitchesRunThreeTimesExceptOnAReadOnlyDatabase) {
    build();
    std::unique_ptr<OracleConnector> connector = connected();
    EXPECT_TRUE(connector->switchArchiveLog());
    // The demo database starts at sequence 42, as the second half shows, and three switches make
    // it 45.
    EXPECT_EQ(rawRows("SELECT \"sequence#\" FROM v$log WHERE status = 'CURRENT'"),
              std::vector<std::string>{"45"});

    build("UPDATE v$database SET open_mode = 'READ ONLY';");
    // The injected error would make any switch raise, so the true result below proves that no
    // statement was sent. The unchanged sequence 42 confirms it.
    injectFailure("ALTER SYSTEM ARCHIVE LOG CURRENT", 16000, "database open for read-only access");
    // A new connector is needed here because the open mode is read in connect; the one above still
    // takes the database for writable.
    EXPECT_TRUE(connected()->switchArchiveLog());
    EXPECT_EQ(rawRows("SELECT \"sequence#\" FROM v$log WHERE status = 'CURRENT'"),
              std::vector<std::string>{"42"});
}

TEST_F(ConnectorTest, ARefusedLogSwitchRaisesAndKeepsTheError) {
    build("UPDATE v$database SET log_mode = 'NOARCHIVELOG';");
    std::unique_ptr<OracleConnector> connector = connected();
    OracleException error = oracleErrorOf([&] { connector->switchArchiveLog(); });
    EXPECT_TRUE(error.oracleMessage().starts_with("ORA-00258")) << error.oracleMessage();
    // The numeric code comes without the leading zeros of the ORA-00258 text. It must survive in
    // the connector after the exception has left it.
    EXPECT_EQ(connector->lastError().code, 258);
    EXPECT_NE(error.getI18NExMessage().GetString().find("ID=\"6374\""), std::string::npos);
}

// Gives each test a trace folder of its own and control over which oratab is read, the two places
// that decide where the control-file copy goes.
class ControlFilesTest : public ConnectorTest {
  protected:
    void SetUp() override {
        // The base class sets up first, since the trace folder is created inside its temporary
        // folder; TearDown goes the other way round.
        ConnectorTest::SetUp();
        traceDir_ = temp_.path() / "trace";
        std::filesystem::create_directories(traceDir_);
    }
    void TearDown() override {
        // The oratab path is set through a free function and is not part of the fixture, so it
        // would otherwise carry over into the next test of the process.
        setOratabPath("");
        ConnectorTest::TearDown();
    }

    // The demo database with its trace folder in the temporary folder, and `extra` SQL.
    void buildWithTraceFolder(const std::string& extra = {}) {
        // extra is joined directly behind this statement's semicolon, so it has to consist of
        // complete statements with their own.
        build("UPDATE v$parameter SET value = '" + traceDir_.string() +
              "' WHERE name = 'user_dump_dest';" + extra);
    }

    std::filesystem::path traceDir_;
};

TEST_F(ControlFilesTest, CopyGoesIntoTheOracleHomeOfTheOratab) {
    std::filesystem::path home = temp_.path() / "ora";
    // The folder must exist before the copy is made; the test of the failed copy shows what
    // happens when it does not.
    std::filesystem::create_directories(home);
    // An oratab entry is the instance, its home and a flag, separated by colons. The comment line
    // in front checks that such lines do not disturb the lookup.
    setOratabPath(temp_.write("oratab", "# instances\nORCL:" + home.string() + ":N\n"));
    buildWithTraceFolder();
    std::unique_ptr<OracleConnector> connector = connected();

    std::vector<std::string> files = connector->getControlFiles("daily");
    ASSERT_EQ(files.size(), 2u);
    // Only the copy goes to the home; the trace file stays in the folder named by user_dump_dest.
    EXPECT_EQ(std::filesystem::path(files[0]).parent_path(), traceDir_);
    EXPECT_TRUE(std::filesystem::path(files[0]).filename().string().starts_with("ORCL_ora_"));
    EXPECT_NE(qk::test::TempDir::read(files[0]).find("CREATE CONTROLFILE"), std::string::npos);
    EXPECT_EQ(files[1], (home / "BACKUP_ORCL_CONTROLFILE_daily.CTL").string());
    EXPECT_TRUE(std::filesystem::exists(files[1]));
    // After the call oracleHome() returns the full path of the copy, not the home folder, and this
    // test holds that behaviour in place.
    EXPECT_EQ(connector->oracleHome(), files[1]);

    // REUSE: a second copy replaces the first.
    EXPECT_EQ(connector->getControlFiles("daily")[1], files[1]);
}

TEST_F(ControlFilesTest, WithoutAnOratabEntryTheCopyLiesBesideTheTraceFile) {
    // A missing oratab means no home is found, which sends getControlFiles to its fallback, the
    // folder of the trace file.
    setOratabPath((temp_.path() / "missing-oratab").string());
    buildWithTraceFolder();
    std::vector<std::string> files = connected()->getControlFiles("weekly");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1], (traceDir_ / "BACKUP_ORCL_CONTROLFILE_weekly.CTL").string());
    EXPECT_TRUE(std::filesystem::exists(files[1]));
}

TEST_F(ControlFilesTest, ReleaseEightNamesTheTraceFileItself) {
    setOratabPath((temp_.path() / "missing-oratab").string());
    for (bool identifier : {false, true}) {
        // "8.1.7.4.0" becomes 81740, below the limit of 90000 in traceFilePath, so the name is put
        // together step by step. The version has to be in place before connected() reads it.
        buildWithTraceFolder(std::string("UPDATE v$instance SET version = '8.1.7.4.0';") +
                             (identifier ? "UPDATE v$parameter SET value = 'nightly' WHERE name "
                                           "= 'tracefile_identifier';"
                                         : ""));
        std::unique_ptr<OracleConnector> connector = connected();
        std::vector<std::string> files = connector->getControlFiles("d");
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(files[0].starts_with(traceDir_.string() + "/ORCL_ora_")) << files[0];
        // Comparing with the loop variable checks both ways: the identifier must be in the name
        // when it is set and must be absent when it is not.
        EXPECT_EQ(files[0].ends_with("_nightly.trc"), identifier) << files[0];
        EXPECT_TRUE(files[0].ends_with(".trc"));
        // The name worked out matches the file the database wrote.
        EXPECT_TRUE(std::filesystem::exists(files[0])) << files[0];
    }
}

TEST_F(ControlFilesTest, ASuffixThatWouldLeaveTheFolderIsRefused) {
    setOratabPath((temp_.path() / "missing-oratab").string());
    buildWithTraceFolder();
    std::unique_ptr<OracleConnector> connector = connected();
    // One suffix climbs out of the folder, one names a subfolder, and one holds a quote that would
    // end the path literal in the statement.
    for (const char* suffix : {"../../evil", "a/b", "x'y"}) {
        OracleException error = oracleErrorOf([&] { connector->getControlFiles(suffix); });
        EXPECT_EQ(error.variableText(), suffix);
        EXPECT_NE(error.getI18NExMessage().GetString().find("ID=\"6372\""), std::string::npos);
    }
    // Nothing was written.
    EXPECT_TRUE(std::filesystem::is_empty(traceDir_));
}

TEST_F(ControlFilesTest, AFailedCopyRaisesWithTheCopyContext) {
    // The entry is found but its folder was not created, so the fallback is not used and it is the
    // copy statement, the second of the two steps, that fails.
    setOratabPath(
        temp_.write("oratab", "ORCL:" + (temp_.path() / "no-such-home").string() + ":N\n"));
    buildWithTraceFolder();
    std::unique_ptr<OracleConnector> connector = connected();
    OracleException error = oracleErrorOf([&] { connector->getControlFiles("daily"); });
    EXPECT_TRUE(error.oracleMessage().starts_with("ORA-01580")) << error.oracleMessage();
    EXPECT_EQ(connector->lastError().code, 1580);
}

}  // namespace
}  // namespace OraclePlugin
