// Small RAII wrappers over the SQLite C API for the stand-in's own statements: the database
// handle, a prepared statement with bound values, and a write transaction. Failures raise
// SqliteError; the stand-in's connection turns those into Oracle errors at its boundary.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qk::oracle_standin {

class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens an existing database file for reading and writing, with the settings every
// stand-in connection uses: double-quoted texts are identifiers only, the defensive mode is
// on, LIKE is case-sensitive as on Oracle, and a busy database is waited for.
SqliteDb open_database(const std::filesystem::path& file, bool create = false);

// Runs statements that take no values (schema scripts, fixed settings).
void exec_script(sqlite3* db, std::string_view sql);

class SqliteStatement {
  public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement() { sqlite3_finalize(stmt_); }

    // Binds parameter `index` (counted from 1).
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind_null(int index);

    // Steps once; true when a row is ready.
    bool step();
    // Steps until the statement is done.
    void run();

    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    // The column as text; empty for NULL.
    std::string text(int column) const;
    // The column as text, or nothing for NULL.
    std::optional<std::string> optional_text(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed.
class SqliteTransaction {
  public:
    explicit SqliteTransaction(sqlite3* db);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();
    void commit();

  private:
    sqlite3* db_;
    bool open_ = true;
};

}  // namespace qk::oracle_standin
