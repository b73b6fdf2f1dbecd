// Oracle SELECT text written for SQLite.
//
// Concatenation chains are found on the statement's tokens, one parenthesis level at a time:
// an operand is a literal, a number, a parenthesised group, or a (dotted) name, optionally
// followed by the group of its arguments. That covers the operands Oracle statements put
// around "||"; a chain with an operand of another shape (under a unary sign, CASE) is left
// to SQLite's own operator. A chain beside binary + or - keeps SQLite's precedence, which
// joins the "||" first, where Oracle ranks the three alike; the statements sent here do not
// mix them.
#include "oracle/client/standin/select_translation.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace qk::oracle_standin {

namespace {

struct Item {
    std::string_view gap;  // blanks and comments before the item
    std::string text;      // the item as SQLite gets it
    enum class Kind { token, group, call } kind = Kind::token;
    const SqlToken* token = nullptr;  // for Kind::token
};

bool is_symbol(const Item& item, std::string_view symbol) {
    return item.kind == Item::Kind::token && item.token->kind == TokenKind::symbol &&
           item.token->text == symbol;
}

bool is_name(const Item& item) {
    return item.kind == Item::Kind::token && (item.token->kind == TokenKind::word ||
                                              item.token->kind == TokenKind::quoted_identifier);
}

// Words that may stand right before a parenthesis without naming a function.
bool is_reserved_before_group(const Item& item) {
    static constexpr std::array<std::string_view, 24> kWords = {
        "AND",  "OR", "NOT",    "IN",    "EXISTS", "SELECT",   "WHERE",   "ON",
        "FROM", "AS", "THEN",   "ELSE",  "WHEN",   "CASE",     "BETWEEN", "LIKE",
        "IS",   "BY", "HAVING", "UNION", "ALL",    "DISTINCT", "ANY",     "PRIOR"};
    if (item.kind != Item::Kind::token) return false;
    for (std::string_view word : kWords) {
        if (is_keyword(*item.token, word)) return true;
    }
    return false;
}

std::string render_token(const SqlToken& token) {
    if (token.kind == TokenKind::word && token.text.find('#') != std::string_view::npos) {
        std::string quoted;
        quoted.reserve(token.text.size() + 2);
        quoted += '"';
        quoted += token.text;
        quoted += '"';
        return quoted;
    }
    return std::string(token.text);
}

// Extends a name operand that starts at `start` backwards over "schema." qualifiers.
std::size_t qualified_start(const std::vector<Item>& items, std::size_t start) {
    while (start >= 2 && is_symbol(items[start - 1], ".") && is_name(items[start - 2])) start -= 2;
    return start;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// An item that can end an operand, so that a "+" or "-" after it is binary.
bool ends_operand(const Item& item) {
    if (item.kind != Item::Kind::token) return true;
    switch (item.token->kind) {
        case TokenKind::string:
        case TokenKind::number:
        case TokenKind::quoted_identifier:
            return true;
        case TokenKind::word:
            return !is_reserved_before_group(item);
        default:
            return false;
    }
}

std::size_t operand_start_unsigned(const std::vector<Item>& items, std::size_t end);

// First item of the operand that ends just before `end`, or kNone. An operand under a unary
// sign binds the sign first, so its chain is left alone.
std::size_t operand_start(const std::vector<Item>& items, std::size_t end) {
    std::size_t start = operand_start_unsigned(items, end);
    if (start == kNone || start == 0) return start;
    const Item& before = items[start - 1];
    bool unary = (is_symbol(before, "-") || is_symbol(before, "+")) &&
                 (start == 1 || !ends_operand(items[start - 2]));
    return unary ? kNone : start;
}

std::size_t operand_start_unsigned(const std::vector<Item>& items, std::size_t end) {
    if (end == 0) return kNone;
    std::size_t last = end - 1;
    const Item& item = items[last];
    if (item.kind == Item::Kind::call) return last;
    if (item.kind == Item::Kind::group) {
        if (last >= 1 && is_name(items[last - 1]) && !is_reserved_before_group(items[last - 1])) {
            return qualified_start(items, last - 1);
        }
        return last;
    }
    switch (item.token->kind) {
        case TokenKind::string:
        case TokenKind::number:
            return last;
        case TokenKind::word:
        case TokenKind::quoted_identifier:
            return is_reserved_before_group(item) ? kNone : qualified_start(items, last);
        default:
            return kNone;
    }
}

// One past the last item of the operand that starts at `start`, or kNone.
std::size_t operand_end(const std::vector<Item>& items, std::size_t start) {
    if (start >= items.size()) return kNone;
    const Item& item = items[start];
    if (item.kind != Item::Kind::token) return start + 1;
    if (item.token->kind == TokenKind::string || item.token->kind == TokenKind::number)
        return start + 1;
    if (!is_name(item) || is_reserved_before_group(item)) return kNone;
    std::size_t end = start + 1;
    while (end + 1 < items.size() && is_symbol(items[end], ".") && is_name(items[end + 1]))
        end += 2;
    if (end < items.size() && items[end].kind == Item::Kind::group) ++end;
    return end;
}

std::string render_range(const std::vector<Item>& items, std::size_t from, std::size_t to,
                         bool with_first_gap) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i != from || with_first_gap) text += items[i].gap;
        text += items[i].text;
    }
    return text;
}

// Replaces each chain "a || b || c" of this level by "ora_concat(a, b, c)".
void rewrite_concatenation(std::vector<Item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!is_symbol(items[i], "||")) continue;
        std::size_t first = operand_start(items, i);
        if (first == kNone) continue;
        std::vector<std::pair<std::size_t, std::size_t>> operands = {{first, i}};
        std::size_t next = i + 1;
        while (true) {
            std::size_t end = operand_end(items, next);
            if (end == kNone) break;
            operands.emplace_back(next, end);
            if (end < items.size() && is_symbol(items[end], "||")) {
                next = end + 1;
                continue;
            }
            break;
        }
        if (operands.size() < 2) continue;
        Item call;
        call.kind = Item::Kind::call;
        call.gap = items[first].gap;
        call.text = "ora_concat(";
        for (std::size_t k = 0; k < operands.size(); ++k) {
            if (k > 0) call.text += ", ";
            call.text += render_range(items, operands[k].first, operands[k].second, false);
        }
        call.text += ")";
        std::size_t chain_end = operands.back().second;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                    items.begin() + static_cast<std::ptrdiff_t>(chain_end));
        items[first] = std::move(call);
        i = first;
    }
}

// Builds the items of one parenthesis level from `at`, up to its closing parenthesis
// (consumed, its gap stored in `closing_gap`) or the end of the statement.
std::vector<Item> build_level(const std::vector<SqlToken>& tokens, std::size_t& at, bool nested,
                              std::string_view& closing_gap, bool& closed) {
    std::vector<Item> items;
    closed = false;
    while (at < tokens.size()) {
        const SqlToken& token = tokens[at++];
        if (token.kind == TokenKind::symbol && token.text == ")" && nested) {
            closing_gap = token.gap;
            closed = true;
            return items;
        }
        Item item;
        item.gap = token.gap;
        if (token.kind == TokenKind::symbol && token.text == "(") {
            std::string_view inner_gap;
            bool inner_closed = false;
            std::vector<Item> inner = build_level(tokens, at, true, inner_gap, inner_closed);
            rewrite_concatenation(inner);
            item.kind = Item::Kind::group;
            // Appended piece by piece: GCC 12 misreads a copy into a fresh string here
            // (-Wstringop-overflow at -O3).
            std::string group(1, '(');
            group += render_range(inner, 0, inner.size(), true);
            if (inner_closed) {
                group += inner_gap;
                group += ')';
            }
            item.text = std::move(group);
        } else {
            item.token = &token;
            item.text = render_token(token);
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::string translate_select(const LexedSql& statement) {
    std::size_t at = 0;
    std::string_view unused_gap;
    bool unused_closed = false;
    std::vector<Item> items = build_level(statement.tokens, at, false, unused_gap, unused_closed);
    rewrite_concatenation(items);
    return render_range(items, 0, items.size(), true) + std::string(statement.trailing);
}

}  // namespace qk::oracle_standin
