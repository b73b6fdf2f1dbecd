// End-to-end tests of qoltik: the real program runs as a child process on stand-in databases
// built in a temporary folder; standard output, standard error and the exit code are
// compared apart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "oracle/client/standin/database_builder.h"
#include "oracle/client/standin/sqlite_handle.h"
#include "oracle/oracle_connector.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::ChildOptions;
using qk::test::ChildResult;
using qk::test::runChild;

constexpr const char* kSysPassword = "e2e-Sys-pw";
constexpr const char* kScottPassword = "e2e-tiger";

const std::string kUsage =
    "usage: qoltik <connect-string> <user> <password> [command]\n\nThe connect string should be "
    "in the Instant Client Easy Connect format:\n    //<host>[:port]/<servicename>\n\nOne or "
    "more commands may be provided. If commands are provided,\nthe database connection will be "
    "as SYSDBA. If the user provided\ndoes not have enough privileges for a SYSDBA connection, "
    "an error\nwill occur. The known commands are:\n\n   archivelog      Verify the database is "
    "in ARCHIVELOG mode.\n   locked          See if any tablespaces are currently locked.\n   "
    "unlock          Unlock currently locked tablespaces.\n   tablespaces     Show the list of "
    "known tablespaces.\n   datafiles       Show the list of datafiles for all\n                "
    "   tablespaces. Implies \"tablespaces\".\n";

const std::string kWarning =
    "                    ***WARNING***\n\nUnlocking all tablespaces. This is very dangerous if a "
    "backup is in progress.\nPlease ensure that no backup is ongoing. Press Ctrl-C or "
    "Ctrl-Break to\ncancel.\n\nThe unlock will occur in 30 seconds...\n";

const std::string kTablespaces =
    "TABLESPACE      EXAMPLE\n"
    "TABLESPACE      SYSAUX\n"
    "TABLESPACE      SYSTEM\n"
    "TABLESPACE      UNDOTBS1\n"
    "TABLESPACE      USERS\n";

const std::string kDatafiles =
    "TABLESPACE      EXAMPLE\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/example01.dbf\n"
    "TABLESPACE      SYSAUX\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/sysaux01.dbf\n"
    "TABLESPACE      SYSTEM\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/system01.dbf\n"
    "TABLESPACE      UNDOTBS1\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/undotbs01.dbf\n"
    "TABLESPACE      USERS\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/users01.dbf\n"
    "    DATAFILE    /u01/app/oracle/oradata/ORCL/users02.dbf\n";

const std::string kSuccess = "Successful discovery and connection.\n";

std::string hostName() {
    char name[128] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

class QoltikTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = temp_.path() / "standin";
        std::filesystem::create_directories(root_);
    }

    // Builds root/listener/service.sqlite from the demo database and `extraSql`.
    void build(const std::string& extraSql = {}, const std::string& listener = "localhost",
               const std::string& service = "ORCL") {
        std::vector<std::filesystem::path> scripts = {std::filesystem::path(QK_STANDIN_DATA_DIR) /
                                                      "demo.sql"};
        if (!extraSql.empty()) scripts.push_back(temp_.write("extra.sql", extraSql));
        std::vector<qk::oracle_standin::AccountSetting> accounts = {
            {"SYS", kSysPassword, true}, {"SCOTT", kScottPassword, false}};
        qk::oracle_standin::build_standin_database(root_ / listener, service, scripts, accounts);
    }

    // Runs qoltik (named "qoltik" in its argv[0]) with the stand-in root set.
    ChildResult qoltik(const std::vector<std::string>& arguments, ChildOptions options = {}) {
        std::vector<std::string> argv = {"qoltik"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        options.environment.emplace("QOLTIK_ORACLE_STANDIN", root_.string());
        options.environment.emplace("MOTRACE", std::nullopt);  // unless the test sets it
        return runChild(QK_QOLTIK_PROGRAM, argv, options);
    }

    // Runs qoltik as the user nobody, through setpriv (only the superuser may); the
    // temporary folder is opened for others to pass through, as a shared stand-in would be.
    ChildResult qoltikAsNobody(const std::vector<std::string>& arguments,
                               ChildOptions options = {}) {
        namespace fs = std::filesystem;
        fs::permissions(temp_.path(), fs::perms::others_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", QK_QOLTIK_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        options.environment.emplace("QOLTIK_ORACLE_STANDIN", root_.string());
        options.environment.emplace("MOTRACE", std::nullopt);
        return runChild("/usr/bin/setpriv", argv, options);
    }

    ChildResult sys(const std::vector<std::string>& commands,
                    const std::string& connect = "//localhost/ORCL") {
        std::vector<std::string> arguments = {connect, "sys", kSysPassword};
        arguments.insert(arguments.end(), commands.begin(), commands.end());
        return qoltik(arguments);
    }

    // What standard error says when no name the tool tries for `listener` (host[:port]) has a
    // database of `service`: each name (the host typed, then localhost and this machine's
    // name, with the same port) and the file it would be.
    std::string noDatabase(const std::string& host, const std::string& service,
                           const std::string& port = {}) const {
        std::string line =
            "No stand-in database of service " + service + " exists under the names tried:";
        std::vector<std::string> hosts = {host};
        for (const std::string& other : {std::string("localhost"), hostName()}) {
            if (other != host) hosts.push_back(other);
        }
        for (const std::string& name : hosts) {
            std::string listener = port.empty() ? name : name + ":" + port;
            line += " //" + listener + "/" + service + " (" +
                    (root_ / listener / (service + ".sqlite")).string() + "),";
        }
        line.back() = '.';
        return line + "\n";
    }

    std::vector<std::string> backupStates(const std::string& listener = "localhost") {
        qk::oracle_standin::SqliteDb db =
            qk::oracle_standin::open_database(root_ / listener / "ORCL.sqlite");
        qk::oracle_standin::SqliteStatement statement(
            db.get(), "SELECT status FROM v$backup ORDER BY \"file#\"");
        std::vector<std::string> states;
        while (statement.step()) states.push_back(statement.text(0));
        return states;
    }

    qk::test::TempDir temp_;
    std::filesystem::path root_;
};

// Expects exactly this output, error output and exit code.
void expectRun(const ChildResult& result, const std::string& out, const std::string& err,
               int exitCode) {
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exitCode, exitCode);
}

TEST_F(QoltikTest, TooFewArgumentsGiveTheUsage) {
    EXPECT_EQ(kUsage.size(), 740u - 2u + 6u);  // "%s" replaced by "qoltik"
    expectRun(qoltik({}), "", kUsage, 1);
    expectRun(qoltik({"//localhost/ORCL", "sys"}), "", kUsage, 1);
    // The program's own name, as it was started, stands in the usage.
    ChildResult named = runChild(QK_QOLTIK_PROGRAM, {"/opt/bin/qoltik", "x"});
    EXPECT_TRUE(named.err.starts_with("usage: /opt/bin/qoltik <connect-string>")) << named.err;
    EXPECT_EQ(named.exitCode, 1);
}

TEST_F(QoltikTest, AnUnknownCommandStopsBeforeAnyConnection) {
    // No database exists: any connection attempt would end with 249.
    expectRun(sys({"archivelog", "bogus"}), "", "Unknown command: bogus\n" + kUsage, 2);
    expectRun(sys({"Archivelog"}), "", "Unknown command: Archivelog\n" + kUsage, 2);
    expectRun(sys({"arch"}), "", "Unknown command: arch\n" + kUsage, 2);
}

TEST_F(QoltikTest, ReportsOfTheDemoDatabase) {
    build();
    expectRun(sys({"archivelog", "locked", "tablespaces", "datafiles"}),
              "ARCHIVELOG      yes\nLOCKED          yes\n" + kDatafiles, "", 0);
    // Fixed order, each command once, prefixes selecting commands.
    expectRun(sys({"tablespacesX", "lockedfoo", "archivelogs", "archivelog"}),
              "ARCHIVELOG      yes\nLOCKED          yes\n" + kTablespaces, "", 0);
    expectRun(sys({"datafiles"}), kDatafiles, "", 0);
    expectRun(sys({"datafiles", "tablespaces"}), kDatafiles, "", 0);
}

TEST_F(QoltikTest, AQuietDatabase) {
    build(
        "UPDATE v$database SET log_mode = 'NOARCHIVELOG';"
        "UPDATE v$backup SET status = 'NOT ACTIVE';");
    // unlock comes after archivelog whatever the order, and does not wait when nothing is
    // locked.
    auto start = std::chrono::steady_clock::now();
    expectRun(sys({"unlocked", "archivelog", "locked"}),
              "ARCHIVELOG      no\nLOCKED          no\nNo tablespaces locked.\n", "", 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(QoltikTest, WithoutCommandsTheLogonIsNormal) {
    build();
    // SCOTT has no SYSDBA right: a plain logon works, a SYSDBA one does not.
    expectRun(qoltik({"//localhost/ORCL", "scott", kScottPassword}), kSuccess, "", 0);
    expectRun(qoltik({"//localhost/ORCL", "scott", kScottPassword, "locked"}),
              "Could not connect to //localhost/ORCL. [ORA-01031: insufficient privileges\n]\n", "",
              249);
    expectRun(qoltik({"//localhost/ORCL", "sys", "wrong"}),
              "Could not connect to //localhost/ORCL. [ORA-01017: invalid username/password; "
              "logon denied\n]\n",
              "", 249);
}

TEST_F(QoltikTest, ServiceStringsBecomeLocalEasyConnectStrings) {
    build({}, "localhost:1522");
    expectRun(sys({"archivelog"}, "@ORCL:1522"), "ARCHIVELOG      yes\n", "", 0);
    expectRun(qoltik({"@ORCL:1522", "sys", "wrong"}),
              "Could not connect to //localhost:1522/ORCL. [ORA-01017: invalid "
              "username/password; logon denied\n]\n",
              "", 249);
    // No port: the listener without one, which does not exist here; the last alias tried
    // names the failure, and standard error every name tried.
    expectRun(sys({}, "@ORCL"),
              "Could not connect to //localhost/ORCL. [ORA-12541: TNS:no listener\n]\n",
              noDatabase("localhost", "ORCL"), 249);
    build();
    expectRun(sys({}, "@ORCL"), kSuccess, "", 0);
}

TEST_F(QoltikTest, WithoutTheStandinVariableTheToolSaysWhatIsMissing) {
    build();
    const std::string noListener =
        "Could not connect to //localhost/ORCL. [ORA-12541: TNS:no listener\n]\n";
    const std::string missing =
        "QOLTIK_ORACLE_STANDIN is not set: it names the folder of the databases the Oracle "
        "client reaches (<host>[:port]/<SERVICE>.sqlite).\n";
    // Unset, and set to nothing.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        ChildOptions options;
        options.environment.emplace("QOLTIK_ORACLE_STANDIN", value);
        options.environment.emplace("MOTRACE", std::nullopt);
        expectRun(runChild(QK_QOLTIK_PROGRAM, {"qoltik", "//localhost/ORCL", "sys", kSysPassword},
                           options),
                  noListener, missing, 249);
    }
    // Set, but naming no listener: standard error names the names tried.
    std::filesystem::remove_all(root_ / "localhost");
    expectRun(sys({}), noListener, noDatabase("localhost", "ORCL"), 249);
}

TEST_F(QoltikTest, AMistypedServiceNamesTheNamesTriedOnStandardError) {
    // The listener folder is there; only the service's file is missing. The Oracle error is
    // the last name's (this machine's, which has no listener) and stays, with the exit code.
    build();
    const std::string noListener = "ORA-12541: TNS:no listener\n";
    for (const std::string service : {"NOPE", "orcl"}) {
        SCOPED_TRACE(service);
        expectRun(sys({"archivelog"}, "//localhost/" + service),
                  "Could not connect to //localhost/" + service + ". [" + noListener + "]\n",
                  noDatabase("localhost", service), 249);
        expectRun(qoltik({"@" + service, "scott", kScottPassword}),
                  "Could not connect to //localhost/" + service + ". [" + noListener + "]\n",
                  noDatabase("localhost", service), 249);
    }
    // A host that does not answer comes first; a port goes with every name.
    expectRun(sys({}, "//prod:1522/NOPE"),
              "Could not connect to //prod:1522/NOPE. [" + noListener + "]\n",
              noDatabase("prod", "NOPE", "1522"), 249);
    // No service at all.
    std::string names = "//localhost/";
    if (hostName() != "localhost") names += ", //" + hostName() + "/";
    expectRun(sys({}, "//localhost"), "Could not connect to //localhost. [" + noListener + "]\n",
              "No service is named in the names tried (//<host>[:port]/<service>): " + names +
                  ".\n",
              249);
    // Nothing at all: the empty host and localhost are one name, told once.
    expectRun(sys({}, ""), "Could not connect to . [" + noListener + "]\n",
              "No service is named in the names tried (//<host>[:port]/<service>): " + names +
                  ".\n",
              249);
}

TEST_F(QoltikTest, AWrongPasswordAfterTheFallBackIsToldByItsOracleErrorAlone) {
    // The host typed is a file where a listener folder would be; the logon falls back to
    // localhost, which has the database and refuses the password. Nothing of the stand-in
    // was at fault for that refusal.
    build();
    temp_.write("standin/prod", "");
    const std::string denied = "ORA-01017: invalid username/password; logon denied\n";
    expectRun(qoltik({"//prod/ORCL", "sys", "wrong"}),
              "Could not connect to //prod/ORCL. [" + denied + "]\n", "", 249);
    expectRun(qoltik({"//prod/ORCL", "sys", "wrong", "archivelog"}),
              "Could not connect to //prod/ORCL. [" + denied + "]\n", "", 249);
    // With no database behind any name, the file in the listener's place is the fault told.
    std::filesystem::remove_all(root_ / "localhost");
    expectRun(qoltik({"//prod/ORCL", "sys", "wrong"}),
              "Could not connect to //prod/ORCL. [ORA-12541: TNS:no listener\n]\n",
              "The stand-in listener folder " + (root_ / "prod").string() +
                  " cannot be used: Not a directory\n",
              249);
}

TEST_F(QoltikTest, AnAnswerThatCannotBeWrittenIsNoSuccess) {
    // Standard output on a device that is always full: the lines are lost, so the run has
    // failed, and standard error says why.
    build();
    ChildOptions full;
    full.outputFile = "/dev/full";
    const std::string cannotWrite =
        "Could not write to standard output: No space left on device\n";
    expectRun(qoltik({"//localhost/ORCL", "sys", kSysPassword, "archivelog", "datafiles"}, full),
              "", cannotWrite, 3);
    expectRun(qoltik({"//localhost/ORCL", "scott", kScottPassword}, full), "", cannotWrite, 3);
    // A run that failed already keeps its own code.
    expectRun(qoltik({"//localhost/ORCL", "sys", "wrong", "archivelog"}, full), "", cannotWrite,
              249);
    // Only standard error was used: nothing to lose.
    expectRun(qoltik({"//localhost/ORCL", "sys", kSysPassword, "bogus"}, full), "",
              "Unknown command: bogus\n" + kUsage, 2);
}

TEST_F(QoltikTest, AnUnusableStandinSaysWhichFileAndWhy) {
    // Each case spoils the stand-in one way; the Oracle error and exit code stay as the
    // client gives them, and standard error names the file and the reason. As the
    // superuser the tool runs as nobody, so that permissions count as they do for a user.
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    const fs::path listener = root_ / "localhost";
    const fs::path database = listener / "ORCL.sqlite";
    const std::string databaseLine =
        "The stand-in database " + database.string() + " cannot be used: ";
    const std::string noListener = "ORA-12541: TNS:no listener\n";
    const std::string notAvailable = "ORA-01034: ORACLE not available\n";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string standin;  // QOLTIK_ORACLE_STANDIN; empty: the root built
        std::string oracleError;
        std::string line;
        bool needsOtherUser = false;
    };
    const fs::path missingRoot = temp_.path() / "nothing-here";
    const fs::path fileRoot = temp_.path() / "a-file";
    const std::vector<Case> cases = {
        {"the folder is missing", [] {}, missingRoot.string(), noListener,
         "The stand-in folder (QOLTIK_ORACLE_STANDIN) " + missingRoot.string() +
             " cannot be used: No such file or directory"},
        {"the folder is a file", [&] { temp_.write("a-file", ""); }, fileRoot.string(),
         noListener,
         "The stand-in folder (QOLTIK_ORACLE_STANDIN) " + fileRoot.string() +
             " cannot be used: Not a directory"},
        // As the builder leaves it: the owner's alone. The attach fails, and the last alias
        // tried (the machine's name, which has no listener) gives the Oracle error.
        {"another user's database", [] {}, "", noListener,
         databaseLine + "unable to open database file: Permission denied", true},
        {"a read-only database",
         [&] {
             fs::permissions(database, root ? fs::perms(0644) : fs::perms(0444));
         },
         "", notAvailable, databaseLine + "attempt to write a readonly database"},
        {"an empty file",
         [&] {
             fs::resize_file(database, 0);
             fs::permissions(database, fs::perms(0666));
         },
         "", notAvailable, databaseLine + "no such table: standin_accounts"},
        {"random bytes",
         [&] {
             std::string bytes(8192, '\0');
             for (std::size_t i = 0; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
             temp_.write("standin/localhost/ORCL.sqlite", bytes);
             fs::permissions(database, fs::perms(0666));
         },
         "", notAvailable, databaseLine + "file is not a database"},
        // A file the user may write, in a folder the user may not: SQLite writes a journal
        // beside the file for every change, and a logon records its session.
        {"a listener folder the user may not write",
         [&] {
             fs::permissions(listener, fs::perms(0555));
             fs::permissions(database, fs::perms(0666));
         },
         "", notAvailable,
         "The stand-in listener folder " + listener.string() +
             " cannot be used: Permission denied (the journal of ORCL.sqlite is written there)"},
        {"a listener folder the user may not search",
         [&] { fs::permissions(listener, fs::perms(0644)); }, "", noListener,
         "The stand-in listener folder " + listener.string() + " cannot be used: Permission denied"},
        {"a folder in its place",
         [&] {
             fs::remove(database);
             fs::create_directory(database);
         },
         "", noListener, databaseLine + "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherUser && !root) {
            std::cout << "[ SKIPPED  ] case \"" << c.name
                      << "\": needs a second user, which only the superuser can run as\n";
            continue;
        }
        fs::remove_all(root_);
        build();
        c.spoil();
        std::vector<std::string> arguments = {"//localhost/ORCL", "sys", kSysPassword,
                                              "archivelog"};
        ChildOptions options;
        if (!c.standin.empty()) options.environment.emplace("QOLTIK_ORACLE_STANDIN", c.standin);
        ChildResult result = root ? qoltikAsNobody(arguments, options) : qoltik(arguments, options);
        std::error_code ignored;  // so that its owner may remove it again
        fs::permissions(listener, fs::perms(0755), ignored);
        expectRun(result, "Could not connect to //localhost/ORCL. [" + c.oracleError + "]\n",
                  c.line + "\n", 249);
    }
}

TEST_F(QoltikTest, ATraceThatCannotBeWrittenIsToldOnStandardError) {
    build();
    namespace fs = std::filesystem;
    fs::path work = temp_.path() / "work";
    fs::create_directories(work);
    ChildOptions options;
    options.workingDirectory = work.string();
    const std::string stamp = "kelvop-[0-9]{6}-[0-9]{6}-pid[0-9]{4,}\\.trace\\.log";
    const std::vector<std::string> arguments = {"//localhost/ORCL", "sys", kSysPassword,
                                                "archivelog"};

    // An invalid flag: the set-up names it on standard output, as tracing always has; the
    // tool's answer follows.
    options.environment.emplace("MOTRACE", "oracle bogus");
    ChildResult invalid = qoltik(arguments, options);
    EXPECT_EQ(invalid.out, "Invalid trace flag: BOGUS\nARCHIVELOG      yes\n");
    EXPECT_THAT(invalid.err,
                testing::MatchesRegex("MOTRACE Enabled using flags: 'ORACLE BOGUS', tracefile: '" +
                                      stamp +
                                      "'\nMOTRACE not enabled: an invalid trace flag in 'ORACLE "
                                      "BOGUS'; no tracefile written\n"));
    EXPECT_EQ(invalid.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(work));

    // A working folder the user may not write in: as the superuser the tool runs as nobody
    // in a folder of the superuser's; otherwise in a folder without write permission.
    fs::permissions(work, fs::perms(0555));
    options.environment["MOTRACE"] = "ALL";
    const bool root = ::geteuid() == 0;
    if (root) {
        // The database is nobody's then, as a user's own stand-in is.
        for (const fs::path& owned : {root_ / "localhost", root_ / "localhost" / "ORCL.sqlite"})
            ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
    }
    ChildResult unwritable = root ? qoltikAsNobody(arguments, options) : qoltik(arguments, options);
    fs::permissions(work, fs::perms(0755));
    EXPECT_EQ(unwritable.out, "ARCHIVELOG      yes\n");
    EXPECT_THAT(unwritable.err,
                testing::MatchesRegex("MOTRACE Enabled using flags: 'ALL', tracefile: '" + stamp +
                                      "'\nMOTRACE not enabled: cannot write tracefile '" + stamp +
                                      "': Permission denied\n"));
    EXPECT_EQ(unwritable.exitCode, 0);
    EXPECT_TRUE(fs::is_empty(work));
}

TEST_F(QoltikTest, AConnectorThatCannotBeBuiltEndsWith250) {
    // Memory runs out as the connector is made: the tool's own handler answers, not an
    // uncaught exception. The preloaded library fails the first allocation of its size.
    build();
    ChildOptions options;
    options.environment.emplace("LD_PRELOAD", QK_FAILING_NEW_LIBRARY);
    options.environment.emplace("QK_FAIL_NEW_SIZE",
                                std::to_string(sizeof(OraclePlugin::OracleConnector)));
    // The sanitizer's run-time would otherwise insist on coming first.
    options.environment.emplace("ASAN_OPTIONS", "verify_asan_link_order=0");
    expectRun(qoltik({"//localhost/ORCL", "sys", kSysPassword, "archivelog"}, options),
              "Unknown connection error.\n", "", 250);
}

TEST_F(QoltikTest, TheHostNameAliasIsTriedWhenLocalhostFails) {
    // Only the machine's own name has a listener.
    build({}, hostName());
    expectRun(sys({"archivelog"}), "ARCHIVELOG      yes\n", "", 0);
    expectRun(sys({"archivelog"}, "//nosuchhost/ORCL"), "ARCHIVELOG      yes\n", "", 0);
}

TEST_F(QoltikTest, OracleErrorsDuringReportsEndWith251) {
    build(
        "INSERT INTO standin_failures VALUES ('SELECT log_mode  FROM v$database', 942, "
        "'table or view does not exist');"
        "INSERT INTO standin_failures VALUES ('SELECT f.name  FROM v$tablespace t, v$datafile f "
        "WHERE t.ts# = f.ts#   AND t.name = ''SYSTEM''', 1031, 'insufficient privileges');");
    expectRun(sys({"archivelog"}),
              "Connection error:  OERR: ORA-00942: table or view does not exist\n SQL: SELECT "
              "log_mode  FROM v$database\n",
              "", 251);
    // What was printed before the failure stays.
    expectRun(sys({"datafiles"}),
              "TABLESPACE      EXAMPLE\n"
              "    DATAFILE    /u01/app/oracle/oradata/ORCL/example01.dbf\n"
              "TABLESPACE      SYSAUX\n"
              "    DATAFILE    /u01/app/oracle/oradata/ORCL/sysaux01.dbf\n"
              "TABLESPACE      SYSTEM\n"
              "Connection error:  OERR: ORA-01031: insufficient privileges\n SQL: SELECT f.name  "
              "FROM v$tablespace t, v$datafile f WHERE t.ts# = f.ts#   AND t.name = 'SYSTEM'\n",
              "", 251);
}

TEST_F(QoltikTest, AnUnconvertedClientErrorEndsWith250) {
    // The session cannot be ended: the client's error from the disconnect reaches main as it
    // is, after the report was printed.
    build(
        "CREATE TRIGGER keep_sessions BEFORE DELETE ON v$session "
        "BEGIN SELECT RAISE(ABORT, 'sessions are kept'); END;");
    expectRun(sys({"archivelog"}), "ARCHIVELOG      yes\nUnknown connection error.\n", "", 250);
}

TEST_F(QoltikTest, TextComesAsUtf8WhateverTheCallersNlsLang) {
    // The client takes its character set from NLS_LANG when it starts; the tool sets it
    // first, so a 7-bit setting of the caller does not mangle the names.
    build("UPDATE v$datafile SET name = '/u01/données/users01.dbf' WHERE \"file#\" = 4;");
    ChildOptions options;
    options.environment.emplace("NLS_LANG", "AMERICAN_AMERICA.US7ASCII");
    ChildResult result = qoltik({"//localhost/ORCL", "sys", kSysPassword, "datafiles"}, options);
    EXPECT_NE(result.out.find("    DATAFILE    /u01/données/users01.dbf\n"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(QoltikTest, TracingRecordsTheLogonButNeverThePassword) {
    build();
    std::filesystem::path work = temp_.path() / "work";
    std::filesystem::create_directories(work);
    ChildOptions options;
    options.workingDirectory = work.string();
    options.environment.emplace("MOTRACE", "ALL");
    ChildResult result = qoltik({"//localhost/ORCL", "sys", kSysPassword, "archivelog"}, options);
    EXPECT_EQ(result.out, "ARCHIVELOG      yes\n");
    EXPECT_EQ(result.exitCode, 0);

    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(work)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("kelvop") && name.ends_with(".trace.log")) {
            trace = qk::test::TempDir::read(entry.path());
        }
    }
    ASSERT_FALSE(trace.empty()) << result.err;
    EXPECT_NE(trace.find("user[sys]"), std::string::npos);
    EXPECT_NE(trace.find("login attach successful"), std::string::npos);
    EXPECT_EQ(trace.find(kSysPassword), std::string::npos);
}

TEST_F(QoltikTest, TheStartUpLetsTheTracerReadItsOptionsFile) {
    // The options file is a task file: the tracer reads it through the task-file reader
    // that only the library's start-up registers, so qoltik must have run it.
    build();
    std::filesystem::path work = temp_.path() / "work";
    std::filesystem::create_directories(work);
    temp_.write("work/kelvop.vpo",
                "KpCVersion = 672\r\nTrace {\r\n  Flags = ORACLE\r\n"
                "  Format = SIMPLE\r\n}\r\n");
    ChildOptions options;
    options.workingDirectory = work.string();
    ChildResult result = qoltik({"//localhost/ORCL", "sys", kSysPassword, "archivelog"}, options);
    EXPECT_EQ(result.out, "ARCHIVELOG      yes\n");
    EXPECT_EQ(result.err, "MOTRACE Enabled using flags: 'ORACLE', tracefile: 'kelvop.trace.log'\n");
    EXPECT_EQ(result.exitCode, 0);
    // With an options file the trace file keeps the application's plain name.
    const std::string trace = qk::test::TempDir::read(work / "kelvop.trace.log");
    EXPECT_NE(trace.find("login attach successful"), std::string::npos) << trace;
}

TEST_F(QoltikTest, AnInterruptedUnlockLeavesNoSessionBehind) {
    // Ctrl-C during the warning ends the tool without a logoff, so its session's rows stay
    // until the next logon finds their process gone.
    build();
    auto clientRows = [&] {
        qk::oracle_standin::SqliteDb db =
            qk::oracle_standin::open_database(root_ / "localhost" / "ORCL.sqlite");
        qk::oracle_standin::SqliteStatement statement(
            db.get(),
            "SELECT (SELECT COUNT(*) FROM v$session WHERE type = 'USER') || ' ' ||"
            " (SELECT COUNT(*) FROM v$process WHERE background IS NULL)");
        statement.step();
        return statement.text(0);
    };
    bool interrupted = false;
    ChildOptions options;
    options.onOutput = [&](pid_t pid, const std::string& out) {
        if (!interrupted && out.find("30 seconds...\n") != std::string::npos) {
            interrupted = ::kill(pid, SIGINT) == 0;
        }
    };
    ChildResult result = qoltik({"//localhost/ORCL", "sys", kSysPassword, "unlock"}, options);
    ASSERT_TRUE(interrupted) << result.out << result.err;
    EXPECT_EQ(result.out, kWarning);
    EXPECT_EQ(result.exitCode, -SIGINT);
    EXPECT_EQ(clientRows(), "1 1");  // the interrupted session's
    EXPECT_EQ(backupStates()[3], "ACTIVE");  // USERS stays locked

    expectRun(sys({"locked"}), "LOCKED          yes\n", "", 0);
    EXPECT_EQ(clientRows(), "0 0");
}

TEST_F(QoltikTest, UnlockWarnsWaitsAndReleasesTheLockedTablespaces) {
    // EXAMPLE is locked too, but read-only: it is left alone; USERS is released.
    build(
        "UPDATE v$backup SET status = 'ACTIVE' WHERE \"file#\" = 5;"
        "UPDATE dba_tablespaces SET status = 'READ ONLY' WHERE tablespace_name = 'EXAMPLE';");
    std::string commandLine;
    ChildOptions options;
    options.onOutput = [&](pid_t pid, const std::string& out) {
        // While it waits, the process list no longer shows the password.
        if (commandLine.empty() && out.find("30 seconds") != std::string::npos) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            commandLine.assign(std::istreambuf_iterator<char>(cmdline), {});
        }
    };
    auto start = std::chrono::steady_clock::now();
    ChildResult result =
        qoltik({"//localhost/ORCL", "sys", kSysPassword, "unlock", "locked"}, options);
    auto waited = std::chrono::steady_clock::now() - start;

    expectRun(result, "LOCKED          yes\n" + kWarning + "Unlocking........unlocked.\n", "", 0);
    EXPECT_GE(waited, std::chrono::milliseconds(29500));
    EXPECT_EQ(backupStates(), (std::vector<std::string>{"NOT ACTIVE", "NOT ACTIVE", "NOT ACTIVE",
                                                        "NOT ACTIVE", "ACTIVE", "NOT ACTIVE"}));
    ASSERT_FALSE(commandLine.empty());
    EXPECT_NE(commandLine.find("//localhost/ORCL"), std::string::npos);
    EXPECT_EQ(commandLine.find(kSysPassword), std::string::npos);
}

}  // namespace
