// Names and values of the connector's statements.
#include "oracle/sql_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace OraclePlugin::sql {

namespace {

// Counted in bytes, not characters, so a name with multi-byte characters reaches the limit sooner.
// 128 bytes pass, 129 are refused.
constexpr std::size_t kMaxIdentifierBytes = 128;

// Sorted, for binary search.
// clang-format off
constexpr std::string_view kReservedWords[] = {
    "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY",
    "CHAR", "CHECK", "CLUSTER", "COLUMN", "COLUMN_VALUE", "COMMENT", "COMPRESS", "CONNECT",
    "CREATE", "CURRENT", "DATE", "DECIMAL", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP",
    "ELSE", "EXCLUSIVE", "EXISTS", "FILE", "FLOAT", "FOR", "FROM", "GRANT", "GROUP",
    "HAVING", "IDENTIFIED", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL", "INSERT",
    "INTEGER", "INTERSECT", "INTO", "IS", "LEVEL", "LIKE", "LOCK", "LONG", "MAXEXTENTS",
    "MINUS", "MLSLABEL", "MODE", "MODIFY", "NESTED_TABLE_ID", "NOAUDIT", "NOCOMPRESS",
    "NOT", "NOWAIT", "NULL", "NUMBER", "OF", "OFFLINE", "ON", "ONLINE", "OPTION", "OR",
    "ORDER", "PCTFREE", "PRIOR", "PRIVILEGES", "PUBLIC", "RAW", "RENAME", "RESOURCE",
    "REVOKE", "ROW", "ROWID", "ROWNUM", "ROWS", "SELECT", "SESSION", "SET", "SHARE", "SIZE",
    "SMALLINT", "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TO",
    "TRIGGER", "UID", "UNION", "UNIQUE", "UPDATE", "USER", "VALIDATE", "VALUES", "VARCHAR",
    "VARCHAR2", "VIEW", "WHENEVER", "WHERE", "WITH",
};
// clang-format on

bool is_ascii_letter(char c) {
    // Explicit ranges keep the test independent of the locale; bytes of non-ASCII characters are
    // not letters here, so names holding them get quoted.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A letter, then letters, digits, "_", "$" or "#"; upper-case letters only unless
// `any_case`; not reserved.
bool is_ordinary_identifier(std::string_view name, bool any_case) {
    // The empty name has to be turned away here, since the loop below would find nothing wrong
    // with it.
    if (name.empty() || name.size() > kMaxIdentifierBytes) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = any_case ? is_ascii_letter(c) : (c >= 'A' && c <= 'Z');
        // Digits and the three signs count only after the first position: "TS_$#1" passes, while
        // "1ST" fails at i = 0.
        bool ok = letter || (i > 0 && (is_digit(c) || c == '_' || c == '$' || c == '#'));
        if (!ok) return false;
    }
    // The reserved words are stored in upper case, so a name accepted in any case is raised first:
    // "user" is looked up as "USER" and rejected.
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !is_reserved_word(upper);
}

// The name as a double-quoted identifier.
std::string quoted(std::string_view name) {
    // Nothing is checked or escaped here. A name passes can_be_quoted first, because a double
    // quote inside it would end the identifier early.
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

bool can_be_quoted(std::string_view name) {
    // The length 2 is given explicitly so that the zero byte belongs to the searched set; built
    // from the bare literal, the view would stop before it. Blanks, lower case and reserved words
    // are all acceptable inside quotes.
    return !name.empty() && name.size() <= kMaxIdentifierBytes &&
           name.find_first_of(std::string_view("\"\0", 2)) == std::string_view::npos;
}

}  // namespace

// The enclosing quotes are left to the caller: "O'HARA" comes back as "O''HARA".
std::string literal_text(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        text += c;
        if (c == '\'') text += '\'';
    }
    return text;
}

// The match is exact, so callers pass upper case. A word added to the table out of byte order can
// make the binary search miss entries; "_" sorts after the upper-case letters.
bool is_reserved_word(std::string_view word) {
    return std::binary_search(std::begin(kReservedWords), std::end(kReservedWords), word);
}

// Oracle folds unquoted names to upper case, so only upper-case names may stay bare; "users" is
// quoted to keep its case, and so is the reserved "TABLE".
std::optional<std::string> stored_name_identifier(std::string_view name) {
    if (is_ordinary_identifier(name, false)) return std::string(name);
    if (!can_be_quoted(name)) return std::nullopt;
    return quoted(name);
}

// Each pass takes the part from `start` to `end`, then steps over the dot. For sys."a.b" the first
// part is 0 to 3; the second starts at the quote at 4, closes at 8 and ends at 9, the length of
// the name.
std::optional<std::string> object_name_reference(std::string_view name) {
    std::string reference;
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        // A dot inside a quoted part belongs to it.
        std::size_t end;
        if (start < name.size() && name[start] == '"') {
            std::size_t close = name.find('"', start + 1);
            if (close == std::string_view::npos) return std::nullopt;
            end = close + 1;
            // Only a dot or the end of the name may follow a closing quote, so "a"b with its first
            // part quoted is refused.
            if (end < name.size() && name[end] != '.') return std::nullopt;
        } else {
            // std::min turns the npos of a missing dot into the end of the name.
            end = std::min(name.find('.', start), name.size());
        }
        std::string_view part = name.substr(start, end - start);
        if (++parts > 2) return std::nullopt;
        if (!reference.empty()) reference += '.';
        if (part.size() >= 2 && part.front() == '"') {
            // The limits apply to the text between the quotes, so a part of just two quotes is
            // refused as empty.
            if (!can_be_quoted(part.substr(1, part.size() - 2))) return std::nullopt;
            reference += part;
        } else if (is_ordinary_identifier(part, true)) {
            reference += part;
        } else if (can_be_quoted(part)) {
            // Whatever is not an identifier becomes a single quoted one: v$database WHERE 1 = 0
            // turns into one odd name and cannot add a condition to the statement.
            reference += quoted(part);
        } else {
            return std::nullopt;
        }
        if (end >= name.size()) break;
        start = end + 1;
        if (start == name.size()) return std::nullopt;  // a trailing dot
    }
    return reference;
}

bool is_unsigned_number(std::string_view text) {
    // The emptiness test is needed because all_of is true for an empty range. The length is not
    // limited, so the number may exceed any integer type.
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

bool is_file_name_word(std::string_view text) {
    // An empty text passes, as all_of finds no offending character. Dots and slashes are not in
    // the set, which rules out "../x".
    return std::all_of(text.begin(), text.end(), [](char c) {
        return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '$' || c == '#';
    });
}

otl_exception unusable_name(const std::string& what, const std::string& name) {
    // The exception is returned, not thrown; raising it is up to the caller.
    return otl_exception(0, what + " cannot be named in a statement: " + name, std::string(), name);
}

}  // namespace OraclePlugin::sql
