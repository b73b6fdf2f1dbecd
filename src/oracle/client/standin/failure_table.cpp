// Injected failures.
#include "oracle/client/standin/failure_table.h"

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

// Looks a statement up among the injected failures by comparing both texts with their blanks
// collapsed. Letter case still counts, and the first matching row decides the error.
std::string collapse_blanks(std::string_view text) {
    std::string collapsed;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A run is only remembered here and written before the next visible character. Leading
            // and trailing runs therefore vanish: "  a \n b " becomes "a b".
            blank = !collapsed.empty();
            continue;
        }
        if (blank) collapsed += ' ';
        blank = false;
        collapsed += c;
    }
    return collapsed;
}

std::optional<otl_exception> injected_failure(sqlite3* db, std::string_view sql) {
    // Rows are collapsed as they are read, so the table may hold a statement with line breaks or
    // indentation.
    std::string wanted = collapse_blanks(sql);
    SqliteStatement failures(db, "SELECT statement, code, message FROM standin_failures");
    while (failures.step()) {
        if (collapse_blanks(failures.text(0)) == wanted) {
            return ora_error(static_cast<int>(failures.integer(1)), failures.text(2));
        }
    }
    return std::nullopt;
}

}  // namespace qk::oracle_standin
