// Oracle SQL tokens.
#include "oracle/client/standin/sql_lexer.h"

#include <cctype>

#include "oracle/client/ora_error.h"

namespace qk::oracle_standin {

namespace {

// Cuts a statement into tokens in one pass from left to right. lex_sql alternates between
// skip_gap, which passes over blanks and comments, and a branch chosen by the next character,
// which finds the token's end through quoted_end, number_end or symbol_length. Gaps, token texts
// and the trailing part are views that together cover the whole input, so the caller's text must
// outlive the LexedSql. Input that fits no branch, or a quote or block comment left open, ends the
// pass with an Oracle error.
bool is_letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool is_word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '$' || c == '#';
}
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Skips blanks and comments from `at`; returns where the next token starts.
std::size_t skip_gap(std::string_view sql, std::size_t at) {
    while (at < sql.size()) {
        if (is_blank(sql[at])) {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            // A line comment that meets no newline runs to the end of the text, which is no error,
            // unlike a block comment left open.
            std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(at, 2) == "/*") {
            std::size_t end = sql.find("*/", at + 2);
            if (end == std::string_view::npos)
                throw ora_error(1742, "comment not properly terminated");
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// End of a literal opened by `quote` at `at`, a doubled quote standing for itself.
std::size_t quoted_end(std::string_view sql, std::size_t at, char quote) {
    // For 'it''s' opened at 0, the quote found at 3 has another at 4, so the search resumes at 5,
    // finds the quote at 6 and returns 7, one past the literal. The pair stays doubled in the
    // token text.
    std::size_t i = at + 1;
    while (true) {
        std::size_t close = sql.find(quote, i);
        if (close == std::string_view::npos) return std::string_view::npos;
        if (close + 1 < sql.size() && sql[close + 1] == quote) {
            i = close + 2;
            continue;
        }
        return close + 1;
    }
}

std::size_t number_end(std::string_view sql, std::size_t at) {
    std::size_t i = at;
    while (i < sql.size() && is_digit(sql[i])) ++i;
    if (i < sql.size() && sql[i] == '.') {
        ++i;
        while (i < sql.size() && is_digit(sql[i])) ++i;
    }
    // An exponent counts only when a digit follows its optional sign. "1e+5" is one number of four
    // characters, while in "1e+" the number ends after "1" and the "e" starts a word.
    if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < sql.size() && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < sql.size() && is_digit(sql[j])) {
            i = j;
            while (i < sql.size() && is_digit(sql[i])) ++i;
        }
    }
    return i;
}

// Length of the operator at `at`, 0 when the character is not one Oracle SQL knows.
std::size_t symbol_length(std::string_view sql, std::size_t at) {
    // Pairs are tried first, or "<=" would come out as "<" and "=". At the last character substr
    // yields a single one, which matches no pair.
    std::string_view two = sql.substr(at, 2);
    if (two == "||" || two == "<>" || two == "!=" || two == "^=" || two == "<=" || two == ">=")
        return 2;
    switch (sql[at]) {
        case '(':
        case ')':
        case ',':
        case '.':
        case '+':
        case '-':
        case '*':
        case '/':
        case '=':
        case '<':
        case '>':
            return 1;
        default:
            return 0;
    }
}

}  // namespace

LexedSql lex_sql(std::string_view sql) {
    LexedSql lexed;
    std::size_t at = 0;
    while (true) {
        std::size_t start = skip_gap(sql, at);
        std::string_view gap = sql.substr(at, start - at);
        if (start == sql.size()) {
            lexed.trailing = gap;
            return lexed;
        }
        char c = sql[start];
        TokenKind kind;
        std::size_t end;
        if (is_letter(c)) {
            kind = TokenKind::word;
            end = start + 1;
            while (end < sql.size() && is_word_char(sql[end])) ++end;
        } else if (c == '"') {
            kind = TokenKind::quoted_identifier;
            end = quoted_end(sql, start, '"');
            if (end == std::string_view::npos)
                throw ora_error(1740, "missing double quote in identifier");
        } else if (c == '\'') {
            kind = TokenKind::string;
            end = quoted_end(sql, start, '\'');
            if (end == std::string_view::npos)
                throw ora_error(1756, "quoted string not properly terminated");
        } else if (is_digit(c) ||
                   (c == '.' && start + 1 < sql.size() && is_digit(sql[start + 1]))) {
            // A dot starts a number only when a digit follows, and this has to be tested before
            // symbol_length, which would take the dot of ".5" as a symbol.
            kind = TokenKind::number;
            end = number_end(sql, start);
        } else if (std::size_t length = symbol_length(sql, start); length > 0) {
            kind = TokenKind::symbol;
            end = start + length;
        } else {
            throw ora_error(911, "invalid character");
        }
        lexed.tokens.push_back(SqlToken{kind, sql.substr(start, end - start), gap});
        // Every branch that gets here has consumed at least one character, so the loop always
        // moves forward.
        at = end;
    }
}

bool is_keyword(const SqlToken& token, std::string_view keyword) {
    // The equal sizes make the index below valid for both texts. Only the token is raised to upper
    // case, so a keyword passed with lower-case letters never matches.
    if (token.kind != TokenKind::word || token.text.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(token.text[i])) != keyword[i]) return false;
    }
    return true;
}

}  // namespace qk::oracle_standin
