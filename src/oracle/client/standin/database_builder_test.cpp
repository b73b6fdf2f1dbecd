// Building stand-in database files: the schema and demo.sql load, accounts are set from the
// settings, and a failed build leaves the old file as it was.
#include "oracle/client/standin/database_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oracle/client/standin/accounts.h"
#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

// Builds databases in a temporary folder, then opens the finished file to query its content, or
// checks what a failed build left on disk. Most of the tests start from the demo script; the
// failure tests add a broken script after it or name one that does not exist. Folder listings are
// compared whole, so a temporary or journal file left behind fails a test just as a missing
// database does.
std::int64_t count(sqlite3* db, const std::string& sql) {
    SqliteStatement statement(db, sql);
    // The queries passed in are bare COUNT aggregates, which give exactly one row even over an
    // empty table, so the result of step needs no check.
    statement.step();
    return statement.integer(0);
}

// The order of a directory listing is unspecified; the callers expect a single name, so they do
// not depend on it.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

class BuilderTest : public ::testing::Test {
  protected:
    qk::test::TempDir temp_;
    // Two levels below the temporary folder, neither of which exists at the start, so a build must
    // create both. It is initialised from temp_ and must stay declared after it.
    std::filesystem::path listener_ = temp_.path() / "root" / "db7:1522";
};

TEST_F(BuilderTest, SchemaAndDemoLoad) {
    std::vector<std::filesystem::path> scripts = {demo_script()};
    BuildResult result = build_standin_database(listener_, "ORCL", scripts, {});
    EXPECT_EQ(result.database, listener_ / "ORCL.sqlite");
    // The demo script gives neither account a password and no settings are passed, so both are
    // reported, sorted by name.
    EXPECT_EQ(result.accounts_without_password, (std::vector<std::string>{"SCOTT", "SYS"}));
    EXPECT_EQ(files_in(listener_), std::vector<std::string>{"ORCL.sqlite"});

    SqliteDb db = open_database(result.database);
    // This asks only that each table or view can be queried; an empty one passes.
    for (const char* table :
         {"v$instance", "v$database", "dba_tablespaces", "dba_data_files", "v$tablespace",
          "v$datafile", "v$backup", "v$log", "v$logfile", "v$archived_log", "v$parameter",
          "v$session", "v$process", "standin_accounts", "standin_failures"}) {
        SCOPED_TRACE(table);
        EXPECT_NO_THROW(count(db.get(), std::string("SELECT COUNT(*) FROM ") + table));
    }
    // The demo: an 11.2 instance ORCL in ARCHIVELOG mode, TEMP among its tablespaces, one
    // tablespace in backup mode, and the views consistent with each other.
    EXPECT_EQ(count(db.get(),
                    "SELECT COUNT(*) FROM v$instance WHERE instance_name = 'ORCL' AND version LIKE "
                    "'11.2.%'"),
              1);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM v$database WHERE log_mode = 'ARCHIVELOG'"), 1);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM dba_tablespaces WHERE contents = 'TEMPORARY'"),
              1);
    // DISTINCT counts tablespaces, not files: two active files of one tablespace still make 1.
    EXPECT_EQ(count(db.get(),
                    "SELECT COUNT(DISTINCT d.tablespace_name) FROM dba_data_files d"
                    " JOIN v$backup b ON b.\"file#\" = d.file_id WHERE b.status = 'ACTIVE'"),
              1);
    // The inner joins drop a data file that lacks its partner in one of the views, or whose name
    // or tablespace differs there, and the count then falls short of the total.
    EXPECT_EQ(
        count(db.get(),
              "SELECT COUNT(*) FROM dba_data_files d JOIN v$datafile f ON f.\"file#\" = d.file_id"
              " JOIN v$tablespace t ON t.\"ts#\" = f.\"ts#\" AND t.name = d.tablespace_name"
              " JOIN v$backup b ON b.\"file#\" = d.file_id AND f.name = d.file_name"),
        count(db.get(), "SELECT COUNT(*) FROM dba_data_files"));
    EXPECT_EQ(count(db.get(),
                    "SELECT COUNT(*) FROM dba_tablespaces d JOIN v$tablespace t ON t.name = "
                    "d.tablespace_name"),
              count(db.get(), "SELECT COUNT(*) FROM dba_tablespaces"));
    EXPECT_EQ(count(db.get(),
                    "SELECT COUNT(*) FROM standin_accounts WHERE username = 'SYS' AND sysdba = 1"),
              1);
}

TEST_F(BuilderTest, TheDatabaseIsTheOwnersAlone) {
    // It holds the accounts' password hashes: readable and writable by its owner only, also
    // when it replaces a database that others could read.
    namespace fs = std::filesystem;
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    std::vector<std::filesystem::path> scripts = {demo_script()};
    const fs::path database = build_standin_database(listener_, "ORCL", scripts, {}).database;
    EXPECT_EQ(fs::status(database).permissions(), ownerOnly);
    // Opens the old file to other readers. The rebuild must bring back 0600, which it does because
    // a newly created file takes the name, instead of the old one being rewritten.
    fs::permissions(database, fs::perms(0644));
    build_standin_database(listener_, "ORCL", scripts, {});
    EXPECT_EQ(fs::status(database).permissions(), ownerOnly);
}

TEST_F(BuilderTest, AccountSettingsSetPasswordsAndGrantSysdba) {
    std::vector<std::filesystem::path> scripts = {demo_script()};
    // The names are given in lower case but stored in upper case. SYS is passed with sysdba false
    // and still ends with 1, so a setting can grant the right but does not take it away.
    std::vector<AccountSetting> accounts = {
        {"scott", "tiger", false}, {"sys", "pw", false}, {"system", "manager", true}};
    BuildResult result = build_standin_database(listener_, "ORCL", scripts, accounts);
    EXPECT_TRUE(result.accounts_without_password.empty());
    SqliteDb db = open_database(result.database);
    SqliteStatement rows(
        db.get(),
        "SELECT username, password_sha256, sysdba FROM standin_accounts ORDER BY username");
    std::vector<std::string> seen;
    while (rows.step()) seen.push_back(rows.text(0) + " " + rows.text(1) + " " + rows.text(2));
    // Each entry is the name, the password hash and the SYSDBA flag, joined by blanks.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "SCOTT " + password_sha256_hex("tiger") + " 0",
                        "SYS " + password_sha256_hex("pw") + " 1",  // the script's right is kept
                        "SYSTEM " + password_sha256_hex("manager") + " 1"}));
    // SHA-256 of "abc", the published test vector.
    EXPECT_EQ(password_sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(BuilderTest, AFailedBuildLeavesTheOldFile) {
    std::vector<std::filesystem::path> scripts = {demo_script()};
    build_standin_database(listener_, "ORCL", scripts, {});
    // The whole content is kept, so that any change to the old file shows, not just its loss.
    std::string before = qk::test::TempDir::read(listener_ / "ORCL.sqlite");

    struct Case {
        const char* script;
        const char* error_part;
    };
    // The first script names a table the schema lacks. The others break CHECK constraints, with a
    // tablespace name of 31 characters and a user name in lower case.
    const Case cases[] = {
        {"INSERT INTO v$nothing VALUES (1);", "no such table: v$nothing"},
        {"INSERT INTO dba_tablespaces (tablespace_name, status, contents)"
         " VALUES ('A_NAME_OF_THIRTY_ONE_CHARACTERS', 'ONLINE', 'PERMANENT');",
         "CHECK constraint failed"},
        {"INSERT INTO standin_accounts VALUES ('lower', NULL, 0);", "CHECK constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The demo script runs first, so the failure strikes a database that is already partly
        // filled.
        std::vector<std::filesystem::path> broken = {demo_script(),
                                                     temp_.write("broken.sql", c.script)};
        try {
            build_standin_database(listener_, "ORCL", broken, {});
            ADD_FAILURE() << "the build succeeded";
        } catch (const std::runtime_error& error) {
            // The error must begin its detail with the script at fault; matching the file name and
            // colon leaves out the temporary folder's path.
            EXPECT_NE(std::string(error.what()).find("broken.sql: "), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.error_part), std::string::npos)
                << error.what();
        }
        // Checked after each case: the old database is unchanged byte for byte, and the temporary
        // file is gone from beside it.
        EXPECT_EQ(qk::test::TempDir::read(listener_ / "ORCL.sqlite"), before);
        EXPECT_EQ(files_in(listener_), std::vector<std::string>{"ORCL.sqlite"});
    }
    // This failure comes from reading the script, before SQLite sees any of it.
    std::vector<std::filesystem::path> missing = {temp_.file("missing.sql")};
    EXPECT_THROW(build_standin_database(listener_, "ORCL", missing, {}), std::runtime_error);
}

TEST_F(BuilderTest, AFailedBuildRemovesTheFoldersItMade) {
    // Neither the root nor the listener folder exists yet; however the folder is spelt, a
    // failed build leaves none of them.
    const std::filesystem::path root = temp_.path() / "root";
    std::vector<std::filesystem::path> failing = {demo_script(),
                                                  temp_.write("broken.sql", "INSERT INTO x;")};
    std::vector<std::filesystem::path> missing = {temp_.file("missing.sql")};
    // The second spelling ends in an empty path part. The third makes root, root/a and
    // root/a/../b, so root/a must be removed as well, though the final folder is root/b.
    for (const std::filesystem::path& folder :
         {listener_, std::filesystem::path(listener_.string() + "/"), root / "a" / ".." / "b"}) {
        // One build fails inside SQLite after the demo has loaded, the other on a file that cannot
        // be opened.
        for (const auto* scripts : {&failing, &missing}) {
            SCOPED_TRACE(folder.string());
            EXPECT_THROW(build_standin_database(folder, "ORCL", *scripts, {}),
                         std::runtime_error);
            // Holding after each pass, this also gives the next one a start without any of the
            // folders.
            EXPECT_FALSE(std::filesystem::exists(root));
        }
    }
    // A folder that was there stays, with what it holds.
    std::filesystem::create_directories(root);
    temp_.write("root/kept", "");
    EXPECT_THROW(build_standin_database(listener_, "ORCL", missing, {}), std::runtime_error);
    EXPECT_EQ(files_in(root), std::vector<std::string>{"kept"});
}

TEST_F(BuilderTest, ServiceMustBeAPlainFileName) {
    // An empty service would give the file name ".sqlite", while "a/b" and "../ORCL" would lead
    // out of the listener folder itself. is_plain_name refuses each of them before a folder is
    // made.
    for (const char* service : {"", ".", "..", "a/b", "../ORCL"}) {
        SCOPED_TRACE(service);
        EXPECT_THROW(build_standin_database(listener_, service, {}, {}), std::runtime_error);
    }
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "ORCL.sqlite"));
}

}  // namespace
}  // namespace qk::oracle_standin::testing
