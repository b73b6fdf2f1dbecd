// Splits a statement into Oracle SQL tokens, keeping the blanks and comments before each
// token so the statement can be written back as sent. Characters Oracle SQL does not accept
// outside literals (";", "?", "[", "`", a lone "|", ...) are refused here, so SQLite's own
// extensions of the syntax never reach it.
#pragma once

#include <string_view>
#include <vector>

namespace qk::oracle_standin {

enum class TokenKind {
    word,               // identifier or keyword: a letter, then letters, digits, _ $ #
    quoted_identifier,  // "name"
    string,             // 'text' with '' inside
    number,             // 12, 1.5, .5, 1e3
    symbol,             // ( ) , . + - * / = < > <> != ^= <= >= ||
};

struct SqlToken {
    TokenKind kind;
    std::string_view text;  // the token as written
    std::string_view gap;   // blanks and comments before it
};

struct LexedSql {
    std::vector<SqlToken> tokens;
    std::string_view trailing;  // blanks and comments after the last token
};

// Raises otl_exception ORA-00911 (invalid character), ORA-01756 (unterminated string),
// ORA-01740 (unterminated quoted identifier) or ORA-01742 (unterminated comment).
LexedSql lex_sql(std::string_view sql);

// A word token equal to `keyword` (upper case) regardless of case.
bool is_keyword(const SqlToken& token, std::string_view keyword);

}  // namespace qk::oracle_standin
