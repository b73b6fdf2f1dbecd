// Test support for the client layer: a stand-in root in a temporary folder, databases built
// there from the schema, demo.sql and a test's own SQL, logged-on connections, and the
// statements the connector sends, as it sends them (blanks included).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oracle/client/oci_initialize.h"
#include "oracle/client/otl_connect.h"
#include "oracle/client/otl_stream.h"
#include "oracle/client/standin/database_builder.h"
#include "oracle/client/standin/service_locator.h"
#include "oracle/client/standin/sqlite_handle.h"
#include "tests/support/temp_dir.h"

namespace qk::oracle_standin::testing {

// The statements of the connector; "%s" and "%d" mark where it puts a name or a number.
namespace sql {
inline constexpr const char* kVersion = "SELECT version FROM v$instance";
inline constexpr const char* kInstanceName = "SELECT instance_name FROM v$instance";
inline constexpr const char* kOpenMode = "SELECT open_mode  FROM v$database";
inline constexpr const char* kLogMode = "SELECT log_mode  FROM v$database";
inline constexpr const char* kLockedCount =
    "SELECT COUNT(*)  FROM dba_data_files d, v$backup b WHERE b.file# = d.file_id   AND b.status = "
    "'ACTIVE'";
inline constexpr const char* kTablespaceLockedSuffix = "   AND d.tablespace_name = '%s'";
inline constexpr const char* kTablespaces =
    "SELECT DISTINCT t.tablespace_name  FROM dba_tablespaces t WHERE t.contents <> 'TEMPORARY' "
    "ORDER BY t.tablespace_name";
inline constexpr const char* kDatafiles =
    "SELECT f.name  FROM v$tablespace t, v$datafile f WHERE t.ts# = f.ts#   AND t.name = '%s'";
inline constexpr const char* kTablespaceReadonly =
    "SELECT COUNT(*)  FROM dba_tablespaces WHERE tablespace_name = '%s'   AND (   (status = 'READ "
    "ONLY')        OR (status <> 'ONLINE'))";
inline constexpr const char* kBeginBackup = "ALTER TABLESPACE %s BEGIN BACKUP";
inline constexpr const char* kEndBackup = "ALTER TABLESPACE %s END BACKUP";
inline constexpr const char* kDbName = "SELECT name FROM v$database";
inline constexpr const char* kObjectVisible = "SELECT COUNT(*) FROM %s";
inline constexpr const char* kLowestArchiveSequence =
    "SELECT NVL(TO_CHAR(MIN(sequence#)), 1)  FROM v$log WHERE status = 'INACTIVE'";
inline constexpr const char* kArchiveLogs =
    "SELECT arch.name  FROM v$archived_log arch WHERE arch.sequence# >= %s   AND "
    "arch.first_change# >= (SELECT MAX(first_change#)                                FROM "
    "v$archived_log                               WHERE sequence# = %s)";
inline constexpr const char* kOnlineLogs =
    "SELECT member  FROM v$logfile logfile, v$log log WHERE logfile.group# = log.group#   AND "
    "log.status = 'CURRENT'";
inline constexpr const char* kArchiveLogCurrent = "ALTER SYSTEM ARCHIVE LOG CURRENT";
inline constexpr const char* kControlfileToTrace = "ALTER DATABASE BACKUP CONTROLFILE TO TRACE";
inline constexpr const char* kUserDumpDest =
    "SELECT value  FROM v$parameter WHERE name = 'user_dump_dest'";
inline constexpr const char* kServerPid =
    "SELECT p.spid  FROM v$session s, v$process p WHERE s.paddr = p.addr   AND s.process LIKE "
    "'%d%%'";
inline constexpr const char* kTraceIdentifierSet =
    "SELECT 0  FROM v$parameter WHERE name = 'tracefile_identifier'   AND value IS NULL UNION "
    "SELECT 1  FROM v$parameter WHERE name = 'tracefile_identifier'   AND value IS NOT NULL";
inline constexpr const char* kTraceIdentifier =
    "SELECT value  FROM v$parameter WHERE name = 'tracefile_identifier'";
inline constexpr const char* kTraceFile =
    "SELECT u_dump.value   ||        '/' ||       db_name.value  || '_ora_' ||       "
    "v$process.spid ||       NVL2(v$process.traceid,            '_' || v$process.traceid, NULL) || "
    "      '.trc'  FROM v$parameter u_dump       CROSS JOIN v$parameter db_name       CROSS JOIN "
    "v$process       CROSS JOIN v$session WHERE u_dump.name  = 'user_dump_dest'   AND db_name.name "
    "= 'db_name'   AND v$session.audsid = sys_context('userenv', 'sessionid')   AND v$process.addr "
    "= v$session.paddr";
inline constexpr const char* kControlfileCopy =
    "ALTER DATABASE      BACKUP CONTROLFILE      TO '%s'      REUSE";
}  // namespace sql

// `pattern` with each "%s" or "%d" replaced by the next argument, as the connector formats.
inline std::string format_sql(std::string_view pattern,
                              std::initializer_list<std::string_view> values) {
    std::string text;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && value != values.end()) {
            text += *value++;
            ++i;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

inline std::filesystem::path demo_script() {
    return std::filesystem::path(QK_STANDIN_DATA_DIR) / "demo.sql";
}

inline constexpr const char* kSysPassword = "s3cret-Sys";
inline constexpr const char* kScottPassword = "tiger";

// A stand-in root in a fresh temporary folder, named by QOLTIK_ORACLE_STANDIN for the test.
class StandinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = temp_.path() / "standin";
        std::filesystem::create_directories(root_);
        ::setenv(kStandinRootVariable, root_.c_str(), 1);
        ASSERT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
    }
    void TearDown() override { ::unsetenv(kStandinRootVariable); }

    // Builds root/listener/service.sqlite from the schema, demo.sql (unless `with_demo` is
    // false) and `extra_sql`, with SYS (SYSDBA) and SCOTT given their test passwords.
    std::filesystem::path build(std::string_view extra_sql = {},
                                std::string_view listener = "localhost",
                                std::string_view service = "ORCL", bool with_demo = true) {
        std::vector<std::filesystem::path> scripts;
        if (with_demo) scripts.push_back(demo_script());
        if (!extra_sql.empty()) {
            scripts.push_back(
                temp_.write("extra-" + std::to_string(++scripts_) + ".sql", extra_sql));
        }
        std::vector<AccountSetting> accounts = {{"SYS", kSysPassword, true},
                                                {"SCOTT", kScottPassword, false}};
        return build_standin_database(root_ / std::string(listener), service, scripts, accounts)
            .database;
    }

    // A connection logged on to //localhost/ORCL (built first with build()).
    std::unique_ptr<otl_connect> logon(int mode = otl_session_sysdba, std::string_view user = "sys",
                                       std::string_view password = kSysPassword,
                                       std::string_view alias = "//localhost/ORCL") {
        auto db = std::make_unique<otl_connect>();
        db->server_attach(alias);
        db->session_begin(user, password, 0, mode);
        return db;
    }

    // Every row of the first column of `statement`, as text.
    static std::vector<std::string> rows(otl_connect& db, std::string_view statement) {
        otl_stream stream(50, statement, db);
        std::vector<std::string> values;
        while (!stream.eof()) {
            std::string value;
            stream >> value;
            values.push_back(value);
        }
        return values;
    }

    static std::string text(otl_connect& db, std::string_view statement) {
        otl_stream stream(50, statement, db);
        std::string value;
        stream >> value;
        return value;
    }

    static int number(otl_connect& db, std::string_view statement) {
        otl_stream stream(50, statement, db);
        int value = -1;
        stream >> value;
        return value;
    }

    // Direct access to a built database, for set-up and checks behind the client's back.
    SqliteDb open_raw(std::string_view listener = "localhost",
                      std::string_view service = "ORCL") const {
        return open_database(root_ / std::string(listener) / (std::string(service) + ".sqlite"));
    }

    qk::test::TempDir temp_;
    std::filesystem::path root_;
    int scripts_ = 0;
};

// The demo database, and a SYSDBA session of SYS on it in db_.
class DemoSessionTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        build();
        db_ = logon();
    }
    std::unique_ptr<otl_connect> db_;
};

// Runs `action` and returns the otl_exception it raises; fails the test when it raises none.
template <class Action>
otl_exception error_of(Action&& action) {
    try {
        action();
    } catch (const otl_exception& error) {
        return error;
    }
    ADD_FAILURE() << "no otl_exception was raised";
    return otl_exception();
}

}  // namespace qk::oracle_standin::testing
