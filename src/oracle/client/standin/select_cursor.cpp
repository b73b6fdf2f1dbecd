// Client SELECT statements on SQLite.
#include "oracle/client/standin/select_cursor.h"

#include <cctype>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/client_charset.h"
#include "oracle/client/standin/select_translation.h"

namespace qk::oracle_standin {

namespace {

// What the authorizer refused while the statement was prepared.
struct Refusal {
    // Set by authorize and read by prepare_error, which reports a refusal as ORA-00942 whatever
    // SQLite's own message says.
    bool refused = false;
};

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Client statements read Oracle views and call functions; nothing else.
int authorize(void* data, int action, const char* first, const char*, const char*, const char*) {
    // The pointer AuthorizerScope registered together with this callback.
    auto* refusal = static_cast<Refusal*>(data);
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ: {
            std::string_view table = first != nullptr ? first : "";
            if (starts_with_nocase(table, "standin_") || starts_with_nocase(table, "sqlite_") ||
                starts_with_nocase(table, "pragma_")) {
                break;
            }
            return SQLITE_OK;
        }
        default:
            break;
    }
    refusal->refused = true;
    return SQLITE_DENY;
}

// "d.file_idx" -> "\"D\".\"FILE_IDX\"", as Oracle names an invalid identifier.
std::string oracle_identifier(std::string_view name) {
    std::string text = "\"";
    for (char c : name) {
        // A dot closes one quoted part and opens the next; quotes already in the name are dropped
        // so that they are not doubled.
        if (c == '.') {
            text += "\".\"";
        } else if (c != '"') {
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text + "\"";
}

// Picks the Oracle error from SQLite's message text, because a missing table, a missing column and
// a syntax error share the result code SQLITE_ERROR. The refusal is tested first, as its message
// matches none of the prefixes.
otl_exception prepare_error(sqlite3* db, int rc, const Refusal& refusal) {
    // This views SQLite's own buffer, which a later call on the connection may overwrite, so the
    // error is built before anything else runs on `db`.
    std::string_view message = sqlite3_errmsg(db);
    auto after = [&](std::string_view prefix) { return message.substr(prefix.size()); };
    if (refusal.refused || message.starts_with("no such table: ")) {
        return ora_error(942, "table or view does not exist");
    }
    if (message.starts_with("no such column: ")) {
        return ora_error(904,
                         oracle_identifier(after("no such column: ")) + ": invalid identifier");
    }
    if (message.starts_with("no such function: ")) {
        return ora_error(904,
                         oracle_identifier(after("no such function: ")) + ": invalid identifier");
    }
    if (message.starts_with("ambiguous column name: "))
        return ora_error(918, "column ambiguously defined");
    if (message.starts_with("wrong number of arguments to function ")) {
        return ora_error(909, "invalid number of arguments");
    }
    // The low byte is the primary result code, so extended forms of SQLITE_ERROR count too. Syntax
    // errors end up here, having matched no prefix above.
    if ((rc & 0xff) == SQLITE_ERROR) return ora_error(900, "invalid SQL statement");
    return ora_error(600,
                     "internal error code, arguments: [standin], [" + std::string(message) + "]");
}

// An error while rows are fetched: the "ORA-" texts of the Oracle functions pass on as they
// are; anything else is an internal error of the stand-in.
otl_exception step_error(sqlite3* db) {
    std::string_view message = sqlite3_errmsg(db);
    int code = 0;
    // In "ORA-02003: invalid", the five digits stand at 4 to 8 and ": " at 9 and 10. The length
    // test demands some text after them.
    if (message.size() > 11 && message.starts_with("ORA-") && message.substr(9, 2) == ": ") {
        auto [end, error] = std::from_chars(message.data() + 4, message.data() + 9, code);
        // The number must fill all five places; "ORA-12x45: ..." stops early and is reported as
        // ORA-00600.
        if (error == std::errc() && end == message.data() + 9) {
            return otl_exception(code, std::string(message) + "\n");
        }
    }
    return ora_error(600,
                     "internal error code, arguments: [standin], [" + std::string(message) + "]");
}

// Owns the prepared statement and hands out its rows in batches. A null `stmt_` means that the
// rows ran out or a step failed; from then on fetch returns an empty batch while the session
// lives. The connection is borrowed, and used only to read error texts.
class SelectCursor : public otl_cur {
  public:
    SelectCursor(sqlite3* db, sqlite3_stmt* stmt, std::weak_ptr<const void> session)
        : db_(db), stmt_(stmt), session_(std::move(session)) {
        int count = sqlite3_column_count(stmt);
        for (int i = 0; i < count; ++i) {
            columns_.push_back(otl_column_desc{element_size(sqlite3_column_decltype(stmt, i))});
        }
    }
    // Finalizing null does nothing, so a statement already released by fetch is not released
    // twice.
    ~SelectCursor() override { sqlite3_finalize(stmt_); }
    SelectCursor(const SelectCursor&) = delete;
    SelectCursor& operator=(const SelectCursor&) = delete;

    std::span<const otl_column_desc> columns() const override { return columns_; }

    std::vector<otl_row> fetch(int max_rows) override {
        if (session_.expired()) throw ora_error(3114, "not connected to ORACLE");
        std::vector<otl_row> rows;
        // A batch that fills up exactly does not see the end: with 5 rows and max_rows 5, the
        // statement and its read lock stay until the next fetch, which returns nothing.
        while (stmt_ != nullptr && static_cast<int>(rows.size()) < max_rows) {
            int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) {
                // Finished: release the statement and its read lock at once.
                sqlite3_finalize(stmt_);
                stmt_ = nullptr;
                break;
            }
            if (rc != SQLITE_ROW) {
                // The message is read before the statement is finalized, since that call may
                // change the connection's error state. Rows already gathered in this batch are
                // lost with the exception.
                otl_exception error = step_error(db_);
                sqlite3_finalize(stmt_);
                stmt_ = nullptr;
                throw error;
            }
            rows.push_back(current_row());
        }
        return rows;
    }

  private:
    otl_row current_row() const {
        otl_row row;
        row.reserve(columns_.size());
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            switch (sqlite3_column_type(stmt_, i)) {
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt_, i));
                    break;
                case SQLITE_NULL:
                    row.emplace_back(std::monostate{});
                    break;
                default: {
                    // The text is asked for before its byte count, so that the count is that of
                    // the UTF-8 form.
                    const auto* bytes =
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
                    std::string text(bytes,
                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
                    // Oracle has no empty text.
                    if (text.empty()) {
                        row.emplace_back(std::monostate{});
                    } else {
                        // SQLite hands out UTF-8; the client expects the character set chosen in
                        // OCIInitialize.
                        row.emplace_back(to_client_charset(std::move(text)));
                    }
                }
            }
        }
        return row;
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::weak_ptr<const void> session_;  // expires when the session ends
    std::vector<otl_column_desc> columns_;
};

// Installs the authorizer for the lifetime of one prepare.
class AuthorizerScope {
  public:
    // `refusal` must outlive this scope, as SQLite keeps the pointer until the destructor clears
    // it.
    AuthorizerScope(sqlite3* db, Refusal* refusal) : db_(db) {
        sqlite3_set_authorizer(db, authorize, refusal);
    }
    // Without this the connection's later statements would also be checked, against a Refusal that
    // no longer exists.
    ~AuthorizerScope() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    AuthorizerScope(const AuthorizerScope&) = delete;
    AuthorizerScope& operator=(const AuthorizerScope&) = delete;

  private:
    sqlite3* db_;
};

}  // namespace

int element_size(const char* decltype_text) {
    if (decltype_text == nullptr) return 4001;
    std::string type;
    for (const char* c = decltype_text; *c != '\0'; ++c) {
        // Blanks are dropped and letters raised, so "varchar2 (30)" is read as "VARCHAR2(30)" and
        // gives 31.
        if (*c != ' ') type += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    std::size_t open = type.find('(');
    std::string base = type.substr(0, open);
    if (base == "VARCHAR2" || base == "VARCHAR" || base == "CHAR" || base == "NVARCHAR2") {
        int length = 0;
        if (open != std::string::npos) {
            const char* first = type.data() + open + 1;
            // Reading stops at the first character that is no digit, so "VARCHAR2(30 CHAR)" also
            // gives 30. With no number, `length` stays 0 and the size falls back to 4001.
            std::from_chars(first, type.data() + type.size(), length);
        }
        return length > 0 ? length + 1 : 4001;
    }
    // Precision and scale do not matter: NUMBER(5) gives 41 as well.
    if (base == "NUMBER" || base == "INTEGER") return 41;
    if (base == "DATE") return 20;
    return 4001;
}

// Runs the translation, prepares the result under the authorizer, and passes the statement on to a
// cursor. The authorizer covers only the prepare, so fetching runs without it.
std::unique_ptr<otl_cur> open_select(sqlite3* db, const LexedSql& statement,
                                     std::weak_ptr<const void> session) {
    std::string sql = translate_select(statement);
    sqlite3_stmt* stmt = nullptr;
    // Points into `sql`, so it may be read only while that string lives.
    const char* tail = nullptr;
    Refusal refusal;
    int rc;
    {
        AuthorizerScope scope(db, &refusal);
        rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
    }
    // After a failed prepare SQLite leaves `stmt` null, so there is nothing to finalize.
    if (rc != SQLITE_OK) throw prepare_error(db, rc, refusal);
    // The lexer refuses ";", so the statement is all the text; a remainder would be a second
    // statement, which Oracle refuses too.
    if (tail != nullptr && *tail != '\0') {
        // No cursor owns the statement yet, so it has to be released here.
        sqlite3_finalize(stmt);
        throw ora_error(911, "invalid character");
    }
    return std::make_unique<SelectCursor>(db, stmt, std::move(session));
}

}  // namespace qk::oracle_standin
