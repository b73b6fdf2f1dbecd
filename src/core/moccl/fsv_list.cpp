// moccl::FSVList: separated-value lists and their field quoting rules.
#include "core/moccl/fsv_list.h"

#include <cstring>

namespace moccl {
namespace {

// `c` is one of the characters of `set` (a null set holds none, and NUL is never in it).
bool in_set(const char* set, char c) {
    // strchr also matches a string's own terminator, so without the NUL test a NUL character would
    // count as a member of any set.
    return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr;
}

// The C locale's white space.
bool is_space(char c) {
    // In ASCII the range from TAB to CR also takes in LF, VT and FF.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Testing the first character first spares the strlen and the compare at positions that cannot
// match. A separator cut short by the end of the text does not match, since compare then sees
// fewer characters. The index must lie within the string.
bool separator_at(const std::string& s, std::size_t i, const char* separator) {
    return separator != nullptr && separator[0] != '\0' && s[i] == separator[0] &&
           s.compare(i, std::strlen(separator), separator) == 0;
}

char unescaped(char c) {
    switch (c) {
        case '0':
            return '\0';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return c;
    }
}

// TAB has no letter here: it is written as the escape followed by a raw TAB, which unescaped()
// hands back through its default case, just as it also accepts "t".
char escaped(char c) {
    switch (c) {
        case '\0':
            return '0';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        default:
            return c;
    }
}

}  // namespace

FSVList::FSVList(const std::string& separator) {
    field_separator(separator);
}

FSVList& FSVList::field_separator(const std::string& separator) {
    // separator_at never matches an empty separator, so without the default parse would give a
    // single field and to_str would run the fields together.
    m_separator = separator.empty() ? std::string(",") : separator;
    return *this;
}

FSVList& FSVList::parse(const std::string& text, bool noQuotes) {
    m_fields.clear();
    if (text.empty()) return *this;
    unsigned pos = 0;
    // Each call moves pos past a field and its separator or sets it to npos, so the loop ends. For
    // "a,,b" it starts at 0, 2 and 3 and yields "a", "" and "b".
    while (pos != npos) {
        std::string field;
        DequoteStringCSV(pos, text, field, nullptr, nullptr, noQuotes ? '\0' : m_quote,
                         m_separator.c_str(), m_escape, m_terminators.c_str(), m_scanOnly);
        m_fields.push_back(std::move(field));
    }
    return *this;
}

std::string FSVList::to_str(bool quoteAll) const {
    std::string out;
    for (const std::string& field : m_fields) {
        // `out` is never one of the fields, so this takes the appending path of QuoteStringCSV.
        QuoteStringCSV(field, out, m_quote, m_separator.c_str(), m_terminators.c_str(), m_escape,
                       m_escapables.c_str(), m_quoteSpaces, quoteAll);
    }
    return out;
}

bool FSVList::QuoteStringCSV(const std::string& field, std::string& out, const char quote,
                             const char* separator, const char* terminators, const char escape,
                             const char* escapables, bool quoteSpaces, bool quoteAlways) {
    auto is_escapable = [&](char c) {
        return escape != '\0' && (c == escape || c == '\0' || in_set(escapables, c));
    };

    bool quoting = false;
    bool trailingSpace = false;
    bool nonSpaceSeen = false;
    std::size_t escapes = 0;
    // The first pass only decides whether to quote and counts the escapes. The order of the tests
    // matters: a quote character is doubled rather than escaped, and a terminator forces quoting
    // even when it is escapable. The branches that set `quoting` can leave the white space flags
    // alone, because these no longer matter then.
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (quote != '\0' && c == quote) {
            quoting = true;
        } else if (in_set(terminators, c)) {
            quoting = true;
        } else if ((c == '\n' || c == '\r') && !is_escapable(c)) {
            quoting = true;
        } else if (!quoting && separator_at(field, i, separator)) {
            quoting = true;
        } else if (is_escapable(c)) {
            ++escapes;
            trailingSpace = is_space(c);
            // An escaped leading space does not end the leading white space, so a plain space
            // right after it still asks for quotes.
            nonSpaceSeen = nonSpaceSeen || !is_space(c);
        } else if (is_space(c)) {
            // Leading white space would be lost by readers that trim.
            if (quoteSpaces && !nonSpaceSeen) quoting = true;
            trailingSpace = true;
        } else {
            nonSpaceSeen = true;
            trailingSpace = false;
        }
    }
    // The escape already protects a last character that is escapable, so only a plain trailing
    // space needs quotes. trailingSpace is set only after a character was seen, so back() has one
    // to return.
    if (trailingSpace && !quoting && quoteSpaces) quoting = !is_escapable(field.back());
    if (!quoting) quoting = quoteAlways;

    const bool inPlace = &field == &out;
    if (!inPlace && !out.empty() && separator != nullptr) out += separator;
    if (!quoting && escapes == 0) {
        if (!inPlace) out += field;
        return false;
    }

    std::string written;
    // Room for one extra character per escape and the two quotes; doubled quotes may make the
    // string grow further.
    written.reserve(field.size() + escapes + 2);
    const bool enclose = quoting && quote != '\0';
    if (enclose) written += quote;
    // The text is built apart from `out`, because in place `field` is the same string and is still
    // being read here.
    for (const char c : field) {
        if (quote != '\0' && c == quote) {
            written += quote;
            written += quote;
        } else if (is_escapable(c)) {
            written += escape;
            written += escaped(c);
        } else {
            written += c;
        }
    }
    if (enclose) written += quote;
    if (inPlace) {
        out = std::move(written);
    } else {
        out += written;
    }
    return true;
}

bool FSVList::DequoteStringCSV(unsigned& pos, const std::string& text, std::string& out,
                               unsigned* fieldStart, unsigned* fieldLength, const char quote,
                               const char* separator, const char escape, const char* terminators,
                               bool scanOnly) {
    // In place, `out` is `text`: characters are written back from the field's start.
    const bool inPlace = &text == &out;
    if (!inPlace) out.clear();
    const std::size_t start = pos;
    if (start >= text.size()) {
        if (fieldStart != nullptr) *fieldStart = pos;
        if (fieldLength != nullptr) *fieldLength = 0;
        pos = npos;
        return false;
    }

    // AfterQuote means that a quote was just met inside quotes, and the next character tells
    // whether it closed the part or was the first of a pair.
    enum class Quotes { Outside, Inside, AfterQuote };
    Quotes state = Quotes::Outside;
    bool escapePending = false;
    bool result = false;
    bool atSeparator = false;
    std::size_t r = start;
    // In place, w never passes r, as each character read writes at most one, so unread text is not
    // overwritten.
    std::size_t w = start;
    auto take = [&](char ch) {
        if (inPlace) {
            out[w++] = ch;
        } else {
            out += ch;
        }
    };

    for (; r < text.size(); ++r) {
        const char c = text[r];
        // A closing quote ends the quoted part, so a terminator right after it ends the
        // field: a quoted field that holds a terminator reads back whole.
        if (state != Quotes::Inside && in_set(terminators, c)) {
            // Taking a leading terminator as the field makes pos advance; otherwise a caller
            // looping over the text would stay on it.
            if (r == start) take(text[r++]);
            break;
        }
        // This comes before the quote and separator tests, so an escaped quote or separator is
        // plain data.
        if (escapePending) {
            take(unescaped(c));
            escapePending = false;
            continue;
        }
        if (quote != '\0' && c == quote) {
            result = true;
            if (state == Quotes::Outside) {
                state = Quotes::Inside;
            } else if (state == Quotes::Inside) {
                state = Quotes::AfterQuote;
            } else {
                state = Quotes::Inside;  // a doubled quote stands for one
                take(c);
            }
            continue;
        }
        if (escape != '\0' && c == escape) {
            escapePending = true;
            result = true;
            continue;
        }
        // The state must change before the separator is tested, or the comma in "a",b would not
        // end the field.
        if (state == Quotes::AfterQuote) state = Quotes::Outside;
        if (state == Quotes::Outside && separator_at(text, r, separator)) {
            // r stays on the separator for now, so that the erase below keeps it in the text.
            atSeparator = true;
            break;
        }
        if (scanOnly) {
            result = true;
        } else {
            take(c);
        }
    }

    // Closes the gap left by dropped quotes and escapes. For "a""b",c the scan stops with r 6 and
    // w 3; three characters go, the text becomes a"b,c and r moves to 3, again on the comma, so
    // pos ends as 4.
    if (inPlace && w < r) {
        out.erase(w, r - w);
        result = true;
        r = w;
    }
    if (fieldStart != nullptr) *fieldStart = static_cast<unsigned>(start);
    if (fieldLength != nullptr) *fieldLength = inPlace ? static_cast<unsigned>(w - start) : 0;
    if (atSeparator) r += std::strlen(separator);
    // A separator that ends the text leads to npos too, which is why no empty field follows it.
    pos = r < text.size() ? static_cast<unsigned>(r) : npos;
    return result;
}

}  // namespace moccl
