// Recognition of the ALTER statements the stand-in carries out.
#include "oracle/client/standin/alter_statement.h"

#include <cctype>
#include <initializer_list>
#include <string_view>

namespace qk::oracle_standin {

namespace {

// The text inside a quoted token, doubled quotes made single.
std::string unquote(std::string_view quoted) {
    char quote = quoted.front();
    std::string text;
    // Starts after the opening quote and stops before the closing one, so an empty literal of two
    // quotes gives empty text.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        text += quoted[i];
        // Inside the token a quote stands doubled; the first is kept and the second skipped, so
        // 'it''s' gives it's.
        if (quoted[i] == quote) ++i;
    }
    return text;
}

// A cursor over the tokens. Each reading method moves at_ only when it matches, which lets
// parse_alter try one form after another from the same position.
class TokenReader {
  public:
    explicit TokenReader(std::span<const SqlToken> tokens) : tokens_(tokens) {}

    // Matches all the words or consumes nothing: on BEGIN followed by something other than BACKUP,
    // at_ stays at BEGIN.
    bool keywords(std::initializer_list<std::string_view> words) {
        std::size_t at = at_;
        for (std::string_view word : words) {
            if (at >= tokens_.size() || !is_keyword(tokens_[at], word)) return false;
            ++at;
        }
        at_ = at;
        return true;
    }

    // Accepts any unquoted word, keywords included, so a tablespace called BEGIN is read as a name
    // here.
    std::optional<std::string> name() {
        if (at_ >= tokens_.size()) return std::nullopt;
        const SqlToken& token = tokens_[at_];
        if (token.kind == TokenKind::quoted_identifier) {
            ++at_;
            return unquote(token.text);
        }
        if (token.kind != TokenKind::word) return std::nullopt;
        ++at_;
        std::string upper;
        for (char c : token.text)
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }

    std::optional<std::string> string_literal() {
        if (at_ >= tokens_.size() || tokens_[at_].kind != TokenKind::string) return std::nullopt;
        return unquote(tokens_[at_++].text);
    }

    bool at_end() const { return at_ == tokens_.size(); }

  private:
    std::span<const SqlToken> tokens_;
    std::size_t at_ = 0;
};

}  // namespace

// Keywords already matched in an outer condition stay consumed, so the inner tests see only what
// follows them. A form that breaks off halfway leaves `statement` empty.
std::optional<AlterStatement> parse_alter(std::span<const SqlToken> tokens) {
    TokenReader reader(tokens);
    if (!reader.keywords({"ALTER"})) return std::nullopt;
    std::optional<AlterStatement> statement;
    if (reader.keywords({"TABLESPACE"})) {
        std::optional<std::string> name = reader.name();
        if (!name) return std::nullopt;
        if (reader.keywords({"BEGIN", "BACKUP"})) {
            statement = TablespaceBackup{*name, true};
        } else if (reader.keywords({"END", "BACKUP"})) {
            statement = TablespaceBackup{*name, false};
        }
    } else if (reader.keywords({"SYSTEM", "ARCHIVE", "LOG", "CURRENT"})) {
        statement = ArchiveLogCurrent{};
    } else if (reader.keywords({"DATABASE", "BACKUP", "CONTROLFILE", "TO"})) {
        if (reader.keywords({"TRACE"})) {
            statement = ControlfileToTrace{};
        } else if (std::optional<std::string> path = reader.string_literal()) {
            // The path has been consumed by the condition, so REUSE is looked for right after it;
            // when it is absent, keywords gives false and moves nothing.
            statement = ControlfileCopy{*path, reader.keywords({"REUSE"})};
        }
    }
    // Tokens left over reject the whole statement, so ARCHIVE LOG CURRENT followed by another word
    // is not carried out as the shorter form.
    if (!statement || !reader.at_end()) return std::nullopt;
    return statement;
}

}  // namespace qk::oracle_standin
