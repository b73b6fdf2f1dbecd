// RAII wrappers over the SQLite C API.
#include "oracle/client/standin/sqlite_handle.h"

#include <system_error>

namespace qk::oracle_standin {

namespace {

// Wraps SQLite handles, statements and transactions in objects that release them on every way out,
// and turns failing result codes into SqliteError. open_database yields a configured connection
// that statements and transactions borrow as a raw pointer, so it has to outlive their use. A
// statement is prepared by its constructor, given its values, then stepped, and its columns are
// read while a row is current.
[[noreturn]] void fail(sqlite3* db, int code) {
    // The connection's text describes its latest call, so this must run before another call on db
    // replaces it.
    throw SqliteError(code, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void configure(sqlite3* db) {
    int ignored = 0;
    // With both switches off, a double-quoted name that matches no column is an error instead of
    // silently becoming a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_busy_timeout(db, 5000);
    exec_script(db, "PRAGMA case_sensitive_like = ON");
}

}  // namespace

SqliteDb open_database(const std::filesystem::path& file, bool create) {
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails; owning it before the check gets
    // it closed on the throw below.
    SqliteDb db(raw);
    if (rc != SQLITE_OK) {
        // SQLite's own text ("unable to open database file") does not say why.
        std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        int system_error = raw != nullptr ? sqlite3_system_errno(raw) : 0;
        if (system_error != 0) message += ": " + std::generic_category().message(system_error);
        throw SqliteError(rc, message);
    }
    // Without extended codes the connection would report plain SQLITE_READONLY, and
    // StandinConnection::note_unusable could not recognise SQLITE_READONLY_DIRECTORY.
    sqlite3_extended_result_codes(raw, 1);
    configure(raw);
    return db;
}

void exec_script(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string what = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, what);
    }
}

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(db, rc);
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a caller may bind a temporary such as the
    // result of std::to_string.
    int rc =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

bool SqliteStatement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc);
}

void SqliteStatement::run() {
    while (step()) {
    }
}

bool SqliteStatement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string SqliteStatement::text(int column) const {
    // The text must be fetched before its size: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then gives the converted length.
    const unsigned char* bytes = sqlite3_column_text(stmt_, column);
    if (bytes == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(bytes),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> SqliteStatement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

SqliteTransaction::SqliteTransaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, so numbers read as MAX + 1 inside the
    // transaction cannot be taken by another writer before the insert.
    exec_script(db, "BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // Calls SQLite directly because exec_script could throw out of a destructor.
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
    exec_script(db_, "COMMIT");
    // Reached only when COMMIT succeeded; after a failure open_ stays true and the destructor
    // rolls back.
    open_ = false;
}

}  // namespace qk::oracle_standin
