// moccl::string: static helpers over std::string.
#include "core/moccl/string_utils.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace moccl {

namespace {

// Trims, replaces, escapes, splits, formats and dumps text held in std::string. The functions keep
// no state between calls; results go back by value or through reference parameters, which split
// appends to and the tokenizers clear first. The copying forms of trimming and control-character
// escaping run the in-place form on a copy. The keyed-value reader drives the shell word reader,
// whose position lives in the caller's cursor, and the dump builds its lines with the printf-style
// formatter.
bool isControlForXml(unsigned char c) { return (c >= 1 && c <= 31) || (c >= 127 && c <= 159); }

// Callers must have checked the character with isxdigit, since anything else falls through to the
// last line. 'F' gives 'F' - 'A' + 10 = 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Replaces each `from` by `to`, the next search starting one character after the start of
// the last replacement. Used by the entity passes, whose replacements never re-create their
// own search text from that point on.
void replaceEach(std::string& text, const std::string& from, const std::string& to) {
    // With "&&" the first hit leaves "&amp;&"; the search resumes at index 1, past the new "&",
    // and finds the old one at index 5.
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + 1)) {
        text.replace(pos, from.size(), to);
    }
}

std::string upperCopy(const char* text) {
    std::string copy = text != nullptr ? text : "";
    // toupper takes only unsigned char values or EOF, so a byte above 127 must not reach it as a
    // negative char.
    for (char& c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return copy;
}

}  // namespace

void string::crop_left(std::string& text, const std::string& set) {
    const auto pos = text.find_first_not_of(set);
    if (pos == std::string::npos) {
        text.clear();
    } else {
        text.erase(0, pos);
    }
}

void string::crop_right(std::string& text, const std::string& set) {
    const auto pos = text.find_last_not_of(set);
    if (pos == std::string::npos) {
        text.clear();
    } else {
        text.erase(pos + 1);
    }
}

void string::crop_both(std::string& text, const std::string& set) {
    crop_left(text, set);
    crop_right(text, set);
}

std::string string::trim_left(const std::string& text, const std::string& set) {
    std::string copy = text;
    crop_left(copy, set);
    return copy;
}

std::string string::trim_right(const std::string& text, const std::string& set) {
    std::string copy = text;
    crop_right(copy, set);
    return copy;
}

std::string string::trim_both(const std::string& text, const std::string& set) {
    std::string copy = text;
    crop_both(copy, set);
    return copy;
}

bool string::replace(std::string& text, const std::string& from, const std::string& to) {
    // An empty search text is found at every position, so without this return the loop below would
    // never reach npos.
    if (from.empty()) return false;
    bool replaced = false;
    // Resuming at pos + to.size() jumps over the inserted text. Turning "X" into "XX" in "aXbXc"
    // hits index 1, resumes at 3 and hits index 4.
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
        replaced = true;
    }
    return replaced;
}

void string::xml_escape(std::string& text) {
    // Ampersands go first; in a later pass, the "&" of an inserted "&lt;" would be escaped again
    // to "&amp;lt;".
    replaceEach(text, "&", "&amp;");
    replaceEach(text, "<", "&lt;");
    replaceEach(text, ">", "&gt;");
}

void string::xml_unescape(std::string& text) {
    replaceEach(text, "&gt;", ">");
    replaceEach(text, "&lt;", "<");
    // The search resumes after the restored "&", so "&amp;amp;" gives "&amp;" and not a bare "&".
    replaceEach(text, "&amp;", "&");
}

void string::utf8_to_xml(std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isControlForXml(c)) {
            ++i;
            continue;
        }
        // The two halves of the byte pick the digits: a tab, 9, gives '0' and '9'. The array has
        // no terminator, so its sizeof is the length 6.
        const char escape[] = {'&', '#', 'x', kDigits[c >> 4], kDigits[c & 0xF], ';'};
        text.replace(i, 1, escape, sizeof escape);
        i += sizeof escape;
    }
}

std::string string::utf8_to_xml(const std::string& text) {
    std::string copy = text;
    utf8_to_xml(copy);
    return copy;
}

void string::xml_to_utf8(std::string& text) {
    constexpr std::size_t kEscapeLength = 6;  // "&#x", two digits, ";"
    // The search goes on after a decoded byte, so its result is not decoded a second time:
    // "&#x26;#x41;" becomes "&#x41;" and stays so.
    for (auto pos = text.find("&#x"); pos != std::string::npos; pos = text.find("&#x", pos + 1)) {
        // A "&#x" near the end cannot be an escape; leave it, and the rest, as text.
        if (text.size() - pos < kEscapeLength) break;
        const char high = text[pos + 3];
        const char low = text[pos + 4];
        if (text[pos + 5] == ';' && std::isxdigit(static_cast<unsigned char>(high)) &&
            std::isxdigit(static_cast<unsigned char>(low))) {
            // For "4a" this is 4 << 4 | 10 = 74, the letter J.
            const auto byte = static_cast<char>(hexValue(high) << 4 | hexValue(low));
            text.replace(pos, kEscapeLength, 1, byte);
        }
    }
}

std::string string::xml_to_utf8(const std::string& text) {
    std::string copy = text;
    xml_to_utf8(copy);
    return copy;
}

void string::split(const std::string& text, const char separator,
                   std::vector<std::string>& fields) {
    std::size_t start = 0;
    for (auto pos = text.find(separator); pos != std::string::npos;
         pos = text.find(separator, start)) {
        fields.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    // After a trailing separator start equals the text's size, which substr accepts and answers
    // with an empty string.
    fields.push_back(text.substr(start));
}

void string::SpanIncluding(std::string& text, const std::string& set) {
    const auto pos = text.find_first_not_of(set);
    if (pos != std::string::npos) text.resize(pos);
}

int string::icompare(const std::string& a, const std::string& b) {
    return icompare(a.c_str(), b.c_str());
}

int string::icompare(const std::string& a, const char* b) { return icompare(a.c_str(), b); }

int string::icompare(const char* a, const std::string& b) { return icompare(a, b.c_str()); }

int string::icompare(const char* a, const char* b) { return upperCopy(a).compare(upperCopy(b)); }

int string::sprintfSafe(std::string& output, const char* format, va_list& args) {
    // Cleared before formatting, so neither the format nor an argument may point into `output`.
    output.clear();
    std::vector<char> buffer(1024, '\0');
    for (;;) {
        va_list attempt;
        // vsnprintf uses up the list it is given, and a second pass needs all the arguments again.
        va_copy(attempt, args);
        const int result = std::vsnprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        // A negative result is a rendering error (bad conversion or unconvertible wide
        // character); no buffer size cures it, so it is reported rather than retried.
        if (result < 0) return result;
        const auto needed = static_cast<std::size_t>(result);
        // The result leaves out the terminator, hence the strict comparison: 1023 characters fit
        // the 1024 bytes, while 1024 do not and lead to a second pass with 1025.
        if (needed < buffer.size()) {
            output.assign(buffer.data(), needed);
            return result;
        }
        buffer.assign(needed + 1, '\0');
    }
}

int string::sprintfSafe(std::string& output, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Passing a va_list selects the other overload, because an ellipsis match ranks last; this
    // call therefore does not recurse into itself.
    const int result = sprintfSafe(output, format, args);
    va_end(args);
    return result;
}

std::string string::format_string(const char* format, va_list& args) {
    std::string output;
    sprintfSafe(output, format, args);
    return output;
}

std::string string::format_string(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string output;
    sprintfSafe(output, format, args);
    va_end(args);
    return output;
}

void string::tokenize(const std::string& text, std::vector<std::string>& tokens,
                      const std::string& delimiters) {
    tokens.clear();
    auto start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const auto end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

void string::tokenizeQuotedString(const std::string& text, std::vector<std::string>& fields) {
    fields.clear();
    std::size_t pos = 0;
    for (;;) {
        pos = text.find_first_not_of(" ,", pos);
        if (pos == std::string::npos) return;
        const auto comma = text.find(',', pos);
        std::string field = text.substr(pos, comma == std::string::npos ? comma : comma - pos);
        const auto firstQuote = field.find('"');
        const auto lastQuote = field.rfind('"');
        // The positions are equal with one quote, and also with none, when both are npos; the
        // field then stays as it is. For "y z" in quotes they are 0 and 4, which keeps the 3
        // characters from index 1.
        if (firstQuote != lastQuote) {
            field = field.substr(firstQuote + 1, lastQuote - firstQuote - 1);
        }
        fields.push_back(std::move(field));
        if (comma == std::string::npos) return;
        pos = comma + 1;
    }
}

bool string::unixshellstring_get_word(const char** cursor, std::string& word) {
    word.clear();
    if (cursor == nullptr || *cursor == nullptr || **cursor == '\0') return false;
    const char* p = *cursor;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;

    char quote = '\0';
    bool escaped = false;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        // Tested before the quote state, as is the backslash, so escapes also work inside either
        // kind of quotes and the escaped character loses any special meaning.
        if (escaped) {
            word += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (quote != '\0') {
            if (c == quote) {
                quote = '\0';
            } else {
                word += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            break;
        } else if (c == '=') {
            // "=" is a word of its own: taken when nothing was read yet, else left for
            // the next call.
            if (word.empty()) {
                word = "=";
                ++p;
            }
            break;
        } else {
            word += c;
        }
    }
    *cursor = p;
    return !word.empty();
}

int string::unixshellstring_get_keyed_values(const char* text,
                                             std::map<std::string, std::string>& values) {
    int count = 0;
    // The last two words read: a third word after "key" "=" completes a triple.
    std::vector<std::string> last;
    std::string word;
    const char* cursor = text;
    while (unixshellstring_get_word(&cursor, word)) {
        // For "a=b=c" the words a, = and b store b under a; the window then slides on to b and =,
        // so c completes a second triple with b as its key.
        if (last.size() == 2 && last[1] == "=") {
            values.emplace(last[0], word);
            ++count;
        }
        last.push_back(word);
        if (last.size() > 2) last.erase(last.begin());
    }
    return count;
}

bool string::hex_dump(std::string& output, const char* data, int length, const char* heading,
                      const char* prefix) {
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr int kLineBytes = 16;
    if (heading != nullptr) {
        output = heading;
        output += '\n';
    } else {
        output.clear();
    }
    if (data == nullptr) return true;

    for (int offset = 0; offset < length; offset += kLineBytes) {
        std::string hex;
        std::string chars;
        for (int i = offset; i < offset + kLineBytes; ++i) {
            // Missing bytes of the last line become blanks, two in the hex part and one in the
            // text part, so both columns keep their width.
            if (i >= length) {
                hex += "  ";
                chars += ' ';
                continue;
            }
            // Unsigned, because a negative value would index outside kDigits and is not allowed
            // for isalnum and ispunct.
            const auto c = static_cast<unsigned char>(data[i]);
            hex += kDigits[c >> 4];
            hex += kDigits[c & 0xF];
            chars += std::isalnum(c) || std::ispunct(c) || c == ' ' ? static_cast<char>(c) : '.';
        }
        if (prefix != nullptr) {
            output +=
                format_string("%s %04x  %s ** %s **\n", prefix, offset, hex.c_str(), chars.c_str());
        } else {
            output += format_string("%04x  %s ** %s **\n", offset, hex.c_str(), chars.c_str());
        }
    }
    return true;
}

}  // namespace moccl
