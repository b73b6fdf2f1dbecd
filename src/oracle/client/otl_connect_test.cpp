// Attach, logon and logoff through otl_connect against stand-in databases on disk: the
// Oracle errors of each refusal with their exact texts, the order of the connection's
// states, and the session rows a logon leaves in v$session and v$process.
#include "oracle/client/otl_connect.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "oracle/client/oci_initialize.h"
#include "oracle/client/otl_stream.h"
#include "oracle/client/standin/logon_problem.h"
#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

constexpr const char* kNoListener = "ORA-12541: TNS:no listener\n";
constexpr const char* kUnknownService =
    "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor\n";
constexpr const char* kUnresolved =
    "ORA-12154: TNS:could not resolve the connect identifier specified\n";
constexpr const char* kLogonDenied = "ORA-01017: invalid username/password; logon denied\n";
constexpr const char* kNoPrivilege = "ORA-01031: insufficient privileges\n";

using ConnectTest = StandinTest;

TEST_F(ConnectTest, AttachFindsTheServiceFileOfTheAlias) {
    build({}, "localhost", "ORCL");
    build({}, "db7:1522", "SALES");
    struct Case {
        const char* alias;
        const char* error;  // null: attach succeeds
    };
    const Case cases[] = {
        {"//localhost/ORCL", nullptr},          {"//db7:1522/SALES", nullptr},
        {"//db7/SALES", kNoListener},  // the port is part of the listener's name
        {"//localhost:1521/ORCL", kNoListener}, {"//elsewhere/ORCL", kNoListener},
        {"//localhost/orcl", kUnknownService},  // file names are exact
        {"//localhost/HR", kUnknownService},    {"//localhost/", kUnknownService},
        {"//localhost", kUnknownService},       {"//../ORCL", kUnresolved},
        {"//localhost/..", kUnresolved},        {"//localhost/a/b", kUnresolved},
        {"//:1522/ORCL", kUnresolved},          {"//db7:15x2/SALES", kUnresolved},
        {"localhost/ORCL", kUnresolved},        {"ORCL", kUnresolved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        otl_connect db;
        if (c.error == nullptr) {
            EXPECT_NO_THROW(db.server_attach(c.alias));
        } else {
            otl_exception error = error_of([&] { db.server_attach(c.alias); });
            EXPECT_EQ(error.msg, c.error);
            EXPECT_EQ(error.code, std::stoi(std::string(c.error).substr(4, 5)));
            EXPECT_EQ(error.stm_text, "");
        }
    }
}

TEST_F(ConnectTest, WithoutTheRootVariableNoListenerAnswers) {
    build();
    ::unsetenv(kStandinRootVariable);
    otl_connect db;
    EXPECT_EQ(error_of([&] { db.server_attach("//localhost/ORCL"); }).msg, kNoListener);
    ::setenv(kStandinRootVariable, "", 1);
    EXPECT_EQ(error_of([&] { db.server_attach("//localhost/ORCL"); }).msg, kNoListener);
}

TEST_F(ConnectTest, SessionBeginChecksPasswordAndSysdbaRight) {
    build();
    struct Case {
        const char* user;
        const char* password;
        int mode;
        const char* error;  // null: the session opens
    };
    const Case cases[] = {
        {"SYS", kSysPassword, otl_session_sysdba, nullptr},
        {"sys", kSysPassword, otl_session_default, nullptr},  // unquoted names are upper-cased
        {"scott", kScottPassword, otl_session_default, nullptr},
        {"scott", kScottPassword, otl_session_sysdba, kNoPrivilege},
        {"SYS", "S3CRET-SYS", otl_session_sysdba, kLogonDenied},  // passwords are exact
        {"SYS", "", otl_session_sysdba, kLogonDenied},
        {"nobody", kScottPassword, otl_session_default, kLogonDenied},
        {"scott", kScottPassword, 4, "ORA-24300: bad value for mode\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " mode " + std::to_string(c.mode));
        otl_connect db;
        db.server_attach("//localhost/ORCL");
        if (c.error == nullptr) {
            EXPECT_NO_THROW(db.session_begin(c.user, c.password, 0, c.mode));
            EXPECT_NO_THROW(db.logoff());
        } else {
            otl_exception error =
                error_of([&] { db.session_begin(c.user, c.password, 0, c.mode); });
            EXPECT_EQ(error.msg, c.error);
            EXPECT_EQ(error.stm_text, "");
            EXPECT_EQ(error.var_info, "");
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

TEST_F(ConnectTest, AnAccountWithoutPasswordCannotLogOn) {
    build("INSERT INTO standin_accounts VALUES ('LOCKED', NULL, 1);");
    otl_connect db;
    db.server_attach("//localhost/ORCL");
    EXPECT_EQ(error_of([&] { db.session_begin("locked", "", 0, otl_session_sysdba); }).msg,
              kLogonDenied);
}

TEST_F(ConnectTest, AFileThatIsNoStandinDatabaseHasNoInstance) {
    std::filesystem::create_directories(root_ / "localhost");
    temp_.write("standin/localhost/EMPTY.sqlite", "");
    otl_connect db;
    db.server_attach("//localhost/EMPTY");
    otl_exception error =
        error_of([&] { db.session_begin("sys", kSysPassword, 0, otl_session_sysdba); });
    EXPECT_EQ(error.msg, "ORA-01034: ORACLE not available\n");
}

TEST_F(ConnectTest, CallsOutOfOrderAreRefused) {
    build();
    otl_connect db;
    EXPECT_EQ(error_of([&] { db.session_begin("sys", kSysPassword, 0, otl_session_sysdba); }).msg,
              "ORA-24327: need explicit attach before authenticating a user\n");
    EXPECT_EQ(error_of([&] { db.logoff(); }).msg, "ORA-03114: not connected to ORACLE\n");
    EXPECT_EQ(error_of([&] { db.direct_exec("ALTER SYSTEM ARCHIVE LOG CURRENT"); }).msg,
              "ORA-03114: not connected to ORACLE\n");

    db.server_attach("//localhost/ORCL");
    EXPECT_EQ(error_of([&] { db.server_attach("//localhost/ORCL"); }).msg,
              "ORA-24309: already connected to a server\n");
    EXPECT_EQ(error_of([&] { otl_stream s(50, sql::kLogMode, db); }).msg,
              "ORA-03114: not connected to ORACLE\n");

    db.session_begin("sys", kSysPassword, 0, otl_session_sysdba);
    EXPECT_EQ(error_of([&] { db.session_begin("sys", kSysPassword, 0, otl_session_sysdba); }).msg,
              "ORA-24313: user already authenticated\n");

    db.logoff();
    EXPECT_EQ(error_of([&] { otl_stream s(50, sql::kLogMode, db); }).msg,
              "ORA-03114: not connected to ORACLE\n");
    // After logoff the connection starts over.
    db.server_attach("//localhost/ORCL");
    db.session_begin("scott", kScottPassword, 0, otl_session_default);
    EXPECT_EQ(text(db, sql::kLogMode), "ARCHIVELOG");
}

TEST_F(ConnectTest, AFailedSessionLeavesTheServerAttached) {
    build();
    otl_connect db;
    db.server_attach("//localhost/ORCL");
    error_of([&] { db.session_begin("sys", "wrong", 0, otl_session_sysdba); });
    db.session_begin("sys", kSysPassword, 0, otl_session_sysdba);
    EXPECT_EQ(text(db, sql::kInstanceName), "ORCL");
    // Logoff after attach alone detaches without a session to end.
    otl_connect attached_only;
    attached_only.server_attach("//localhost/ORCL");
    EXPECT_NO_THROW(attached_only.logoff());
}

TEST_F(ConnectTest, ASessionShowsInTheViewsUntilLogoff) {
    build();
    auto count_sessions = [&] {
        SqliteDb raw = open_raw();
        SqliteStatement count(
            raw.get(), "SELECT COUNT(*) FROM v$session s JOIN v$process p ON p.addr = s.paddr");
        count.step();
        return count.integer(0);
    };
    EXPECT_EQ(count_sessions(), 2);  // the background processes of demo.sql

    auto sysdba = logon(otl_session_sysdba);
    auto scott = logon(otl_session_default, "scott", kScottPassword);
    EXPECT_EQ(count_sessions(), 4);

    std::string pid = std::to_string(::getpid());
    // Oracle gives SYSDBA sessions the audit session id 4294967295.
    EXPECT_EQ(rows(*sysdba,
                   "SELECT username || ' ' || audsid || ' ' || process FROM v$session "
                   "WHERE audsid = sys_context('USERENV', 'SESSIONID')"),
              std::vector<std::string>{"SYS 4294967295 " + pid});
    std::vector<std::string> own = rows(*scott,
                                        "SELECT username || ' ' || process FROM v$session "
                                        "WHERE audsid = sys_context('userenv', 'sessionid')");
    EXPECT_EQ(own, std::vector<std::string>{"SCOTT " + pid});

    scott->logoff();
    EXPECT_EQ(count_sessions(), 3);
    sysdba.reset();  // the destructor logs off too
    EXPECT_EQ(count_sessions(), 2);
}

TEST_F(ConnectTest, TheRowsOfASessionWhoseProcessEndedGoAtTheNextLogon) {
    build();
    // A client process that ended without logging off: a child that has exited and been
    // reaped, so its number names no process.
    pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    {
        SqliteDb raw = open_raw();
        exec_script(raw.get(),
                    "INSERT INTO v$process (addr, pid, spid, username, program) VALUES"
                    " ('00000000DEAD0001', 90, '9001', 'oracle', 'x'),"
                    " ('00000000DEAD0002', 91, '9002', 'oracle', 'x'),"
                    " ('00000000DEAD0003', 92, '9003', 'oracle', 'x');"
                    "INSERT INTO v$session (sid, \"serial#\", audsid, paddr, username, status,"
                    " process, program, type) VALUES"
                    " (90, 1, 7, '00000000DEAD0001', 'SYS', 'ACTIVE', '" +
                        std::to_string(ended) +
                        "', 'qoltik', 'USER'),"
                        // a live process (this one), and a process text that is no number
                        " (91, 1, 8, '00000000DEAD0002', 'SYS', 'ACTIVE', '" +
                        std::to_string(::getpid()) +
                        "', 'qoltik', 'USER'),"
                        " (92, 1, 9, '00000000DEAD0003', 'SYS', 'ACTIVE', 'db7:4711', 'x', "
                        "'USER');");
    }
    auto db = logon();
    EXPECT_EQ(rows(*db, "SELECT sid || ' ' || paddr FROM v$session WHERE sid BETWEEN 90 AND 92 ORDER BY sid"),
              (std::vector<std::string>{"91 00000000DEAD0002", "92 00000000DEAD0003"}));
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM v$process WHERE addr = '00000000DEAD0001'"), 0);
    // The background sessions of demo.sql name no process and stay.
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM v$session WHERE type = 'BACKGROUND'"), 2);
    EXPECT_EQ(number(*db, "SELECT COUNT(*) FROM v$process WHERE background = '1'"), 2);
}

TEST_F(ConnectTest, AFaultOfTheStandinIsNotedForTheUser) {
    build();
    // The first fault of a logon is kept: the alias the user typed comes first.
    std::filesystem::permissions(root_ / "localhost" / "ORCL.sqlite", std::filesystem::perms(0));
    temp_.write("standin/localhost/EMPTY.sqlite", "");
    temp_.write("standin/db7", "");
    otl_connect empty;
    empty.server_attach("//localhost/EMPTY");
    EXPECT_EQ(error_of([&] { empty.session_begin("sys", kSysPassword, 0, 2); }).msg,
              "ORA-01034: ORACLE not available\n");
    otl_connect listener;
    EXPECT_EQ(error_of([&] { listener.server_attach("//db7/ORCL"); }).msg, kNoListener);
    EXPECT_EQ(logon_problem(), "The stand-in database " + (root_ / "localhost").string() +
                                   "/EMPTY.sqlite cannot be used: no such table: standin_accounts");
    // A new logon starts afresh. A fault comes before the names that found nothing, whatever
    // their order.
    ASSERT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
    EXPECT_EQ(logon_problem(), "");
    for (const char* alias : {"//elsewhere/HR", "//localhost/HR"}) {
        otl_connect db;
        EXPECT_ANY_THROW(db.server_attach(alias));
    }
    EXPECT_TRUE(logon_problem().starts_with("No stand-in database of service HR"))
        << logon_problem();
    otl_connect db7;
    EXPECT_EQ(error_of([&] { db7.server_attach("//db7/HR"); }).msg, kNoListener);
    EXPECT_EQ(logon_problem(), "The stand-in listener folder " + (root_ / "db7").string() +
                                   " cannot be used: Not a directory");
}

TEST_F(ConnectTest, TheFaultOfANameBeforeTheDatabaseFoundIsForgotten) {
    // The connector falls back from the name typed to the local names. When a later name
    // reaches the database, an earlier name's fault did not make the logon fail: a refused
    // password is told by its Oracle error alone. A fault met after the database was found
    // is still told.
    build();
    temp_.write("standin/prod", "");
    ASSERT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
    otl_connect prod;
    EXPECT_EQ(error_of([&] { prod.server_attach("//prod/ORCL"); }).msg, kNoListener);
    EXPECT_EQ(logon_problem(), "The stand-in listener folder " + (root_ / "prod").string() +
                                   " cannot be used: Not a directory");
    otl_connect local;
    ASSERT_NO_THROW(local.server_attach("//localhost/ORCL"));
    EXPECT_EQ(logon_problem(), "");
    EXPECT_EQ(error_of([&] { local.session_begin("sys", "wrong", 0, 2); }).msg, kLogonDenied);
    EXPECT_EQ(logon_problem(), "");

    ASSERT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
    temp_.write("standin/localhost/EMPTY.sqlite", "");
    otl_connect missing;
    EXPECT_EQ(error_of([&] { missing.server_attach("//prod/EMPTY"); }).msg, kNoListener);
    otl_connect empty;
    ASSERT_NO_THROW(empty.server_attach("//localhost/EMPTY"));
    EXPECT_EQ(error_of([&] { empty.session_begin("sys", kSysPassword, 0, 2); }).msg,
              "ORA-01034: ORACLE not available\n");
    EXPECT_EQ(logon_problem(), "The stand-in database " + (root_ / "localhost").string() +
                                   "/EMPTY.sqlite cannot be used: no such table: standin_accounts");
}

TEST_F(ConnectTest, NamesThatFindNoDatabaseAreToldWithTheFileEachWouldBe) {
    // A logon tries the same service under several names; when none has it, the note names
    // each and its file, whether the listener folder is there or not. A name that finds the
    // database after them leaves nothing to tell.
    build();
    const std::string root = root_.string();
    struct Case {
        std::vector<const char*> aliases;  // attached in turn, as the connector tries them
        std::string note;
    };
    const Case cases[] = {
        {{"//localhost/NOPE", "//elsewhere/NOPE"},
         "No stand-in database of service NOPE exists under the names tried: //localhost/NOPE (" +
             root + "/localhost/NOPE.sqlite), //elsewhere/NOPE (" + root +
             "/elsewhere/NOPE.sqlite)."},
        // File names are exact: the service as typed is named.
        {{"//localhost/orcl"},
         "No stand-in database of service orcl exists under the names tried: //localhost/orcl (" +
             root + "/localhost/orcl.sqlite)."},
        {{"//localhost:1522/ORCL"},
         "No stand-in database of service ORCL exists under the names tried: "
         "//localhost:1522/ORCL (" +
             root + "/localhost:1522/ORCL.sqlite)."},
        {{"//localhost/", "//elsewhere/"},
         "No service is named in the names tried (//<host>[:port]/<service>): //localhost/, "
         "//elsewhere/."},
        // A name tried twice (an empty host, then localhost) is told once.
        {{"//localhost/", "//localhost/", "//elsewhere/"},
         "No service is named in the names tried (//<host>[:port]/<service>): //localhost/, "
         "//elsewhere/."},
        {{"//elsewhere/NOPE", "//elsewhere/NOPE"},
         "No stand-in database of service NOPE exists under the names tried: //elsewhere/NOPE (" +
             root + "/elsewhere/NOPE.sqlite)."},
        {{"//elsewhere/ORCL", "//localhost/ORCL"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aliases.front());
        ASSERT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
        std::vector<otl_connect> connections(c.aliases.size());
        for (std::size_t i = 0; i < c.aliases.size(); ++i) {
            try {
                connections[i].server_attach(c.aliases[i]);
            } catch (const otl_exception&) {
            }
        }
        EXPECT_EQ(logon_problem(), c.note);
    }
}

TEST(OciInitialize, SupportsTheDefaultModeWithoutCallbacks) {
    EXPECT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
    EXPECT_EQ(OCIInitialize(1, nullptr, nullptr, nullptr, nullptr), OCI_ERROR);
    auto release = [](void*, void*) {};
    EXPECT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, release), OCI_ERROR);
}

}  // namespace
}  // namespace qk::oracle_standin::testing
