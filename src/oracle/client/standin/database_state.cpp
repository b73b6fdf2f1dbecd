// Instance-wide state of a stand-in database.
#include "oracle/client/standin/database_state.h"

#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// Each function queries the caller's SQLite handle afresh and keeps nothing in memory, so a
// changed row counts from the next call. Only take_scn writes. `what` names the view in the error
// thrown when the query gives no row.
std::string single_text(sqlite3* db, std::string_view sql, const char* what) {
    SqliteStatement statement(db, sql);
    if (!statement.step()) throw SqliteError(SQLITE_ERROR, std::string(what) + " has no row");
    return statement.text(0);
}

}  // namespace

bool database_read_only(sqlite3* db) {
    return single_text(db, "SELECT open_mode FROM v$database", "v$database")
        .starts_with("READ ONLY");
}

std::string database_log_mode(sqlite3* db) {
    return single_text(db, "SELECT log_mode FROM v$database", "v$database");
}

std::int64_t take_scn(sqlite3* db) {
    std::int64_t scn = 0;
    {
        // The block ends the read before the row is updated. With current_scn at 1000, the call
        // returns 1000 and stores 1001.
        SqliteStatement read(db, "SELECT current_scn FROM v$database");
        if (!read.step()) throw SqliteError(SQLITE_ERROR, "v$database has no row");
        scn = read.integer(0);
    }
    SqliteStatement(db, "UPDATE v$database SET current_scn = ?").bind(1, scn + 1).run();
    return scn;
}

std::string instance_name(sqlite3* db) {
    return single_text(db, "SELECT instance_name FROM v$instance", "v$instance");
}

std::optional<std::string> parameter_value(sqlite3* db, std::string_view name) {
    SqliteStatement statement(db, "SELECT value FROM v$parameter WHERE name = ?");
    statement.bind(1, name);
    if (!statement.step()) return std::nullopt;
    std::optional<std::string> value = statement.optional_text(0);
    // An empty string counts as no value, as in Oracle, where '' is NULL.
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace qk::oracle_standin
