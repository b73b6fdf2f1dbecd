// Oracle functions as SQLite functions.
#include "oracle/client/standin/oracle_functions.h"

#include <cctype>
#include <string>
#include <string_view>

#include "oracle/client/ora_error.h"
#include "oracle/client/otl_value.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// Oracle has no empty text: '' is NULL.
bool is_oracle_null(sqlite3_value* value) {
    int type = sqlite3_value_type(value);
    return type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(value) == 0);
}

std::string value_text(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return oracle_number_text(static_cast<std::int64_t>(sqlite3_value_int64(value)));
        case SQLITE_FLOAT:
            return oracle_number_text(sqlite3_value_double(value));
        case SQLITE_NULL:
            return {};
        default: {
            const unsigned char* bytes = sqlite3_value_text(value);
            return std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(sqlite3_value_bytes(value)));
        }
    }
}

void result_text(sqlite3_context* context, const std::string& text) {
    if (text.empty()) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

// Reports an Oracle error from inside a function; the cursor passes "ORA-" texts on as is.
void result_ora_error(sqlite3_context* context, int code, std::string_view text) {
    std::string line = ora_line(code, text);
    line.pop_back();  // the cursor adds the line end of the client's text
    sqlite3_result_error(context, line.c_str(), static_cast<int>(line.size()));
}

bool equals_upper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
    }
    return true;
}

// NVL(a, b): a, or b when a is NULL.
void nvl(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_value(context, is_oracle_null(args[0]) ? args[1] : args[0]);
}

// NVL2(a, b, c): b when a is not NULL, c when it is.
void nvl2(sqlite3_context* context, int, sqlite3_value** args) {
    sqlite3_result_value(context, is_oracle_null(args[0]) ? args[2] : args[1]);
}

// TO_CHAR(x): numbers in Oracle's text form, text unchanged, NULL stays NULL.
void to_char(sqlite3_context* context, int, sqlite3_value** args) {
    if (is_oracle_null(args[0])) {
        sqlite3_result_null(context);
        return;
    }
    result_text(context, value_text(args[0]));
}

// SYS_CONTEXT(namespace, parameter): of USERENV only SESSIONID is known; another parameter
// of USERENV is an error, and a namespace without a context gives NULL, as on Oracle.
void sys_context(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* session = static_cast<const SessionContext*>(sqlite3_user_data(context));
    std::string space = value_text(args[0]);
    std::string parameter = value_text(args[1]);
    if (!equals_upper(space, "USERENV")) {
        sqlite3_result_null(context);
    } else if (equals_upper(parameter, "SESSIONID")) {
        result_text(context, std::to_string(session->audsid));
    } else {
        result_ora_error(context, 2003, "invalid USERENV parameter");
    }
}

// Oracle's a || b || ...: NULL arguments count as empty text; an empty result is NULL.
void ora_concat(sqlite3_context* context, int count, sqlite3_value** args) {
    std::string text;
    for (int i = 0; i < count; ++i) text += value_text(args[i]);
    result_text(context, text);
}

void add(sqlite3* db, const char* name, int arguments, bool deterministic, void* data,
         void (*function)(sqlite3_context*, int, sqlite3_value**)) {
    int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    int rc = sqlite3_create_function_v2(db, name, arguments, flags, data, function, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, sqlite3_errmsg(db));
}

}  // namespace

void register_oracle_functions(sqlite3* db, const SessionContext* session) {
    add(db, "NVL", 2, true, nullptr, nvl);
    add(db, "NVL2", 3, true, nullptr, nvl2);
    add(db, "TO_CHAR", 1, true, nullptr, to_char);
    add(db, "SYS_CONTEXT", 2, false, const_cast<SessionContext*>(session), sys_context);
    add(db, "ora_concat", -1, true, nullptr, ora_concat);
}

}  // namespace qk::oracle_standin
