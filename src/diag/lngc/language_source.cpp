// Reading the source text of a language file and writing the stored form.
#include "diag/lngc/language_source.h"

#include <algorithm>
#include <limits>
#include <set>
#include <sstream>

#include "core/binary_stream.h"
#include "diag/language_file_format.h"

namespace lngc {

namespace {

// Turns the text of a language source into a LanguageSource, and that into the bytes of the stored
// file. Parsing goes line by line: blanks are trimmed, the key is split from the value, quotes and
// escapes are decoded, and duplicates are refused as they are met. Encoding makes two passes over
// the same fields, one to add up the size and one to write into a buffer of exactly that size, so
// a field added to one pass must be added to the other.
constexpr std::size_t kMaxStringBytes = std::numeric_limits<std::uint16_t>::max();
// The carriage return counts as a blank so that CR LF sources read the same; the line feed is
// already removed by std::getline.
constexpr const char* kBlanks = " \t\r";

std::string trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The value as written: quoted values keep their blanks and read escapes.
std::string value_of(const std::string& raw, int line) {
    const std::string text = trim(raw);
    // A lone quote, or quotes at one end only, are ordinary text and are returned unchanged.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '"') throw SourceError(line, "a quote inside a quoted value must be written \\\"");
        if (c == '\\') {
            // Here the only character left is the closing quote: "a\" has size 4 and its backslash
            // is at index 2. Without this test the closing quote would be read as an escaped one.
            if (i + 2 >= text.size()) throw SourceError(line, "a backslash ends the quoted value");
            switch (text[++i]) {
                case '"':
                    c = '"';
                    break;
                case '\\':
                    c = '\\';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    throw SourceError(line, std::string("unknown escape \\") + text[i]);
            }
        }
        value += c;
    }
    return value;
}

// A sign or an inner blank makes this false, so "-1" is refused as an unknown key and std::stoul
// sees nothing but digits.
bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Counts bytes, not characters, and is applied after the escapes are decoded, so \n counts as one.
void check_length(const std::string& text, int line) {
    if (text.size() > kMaxStringBytes) throw SourceError(line, "a text is longer than 65535 bytes");
}

// The size of an lstring.
std::size_t lstring_size(const std::string& text) {
    return 2 + text.size();
}

// The length goes first, in 16 bits, with no terminator after the bytes. It relies on check_length
// having passed each text during parsing, and must agree with lstring_size.
void write_lstring(VBinaryStream& out, const std::string& text) {
    out.WriteInt16(static_cast<unsigned>(text.size()));
    out.WriteBytes(reinterpret_cast<const signed char*>(text.data()),
                   static_cast<unsigned>(text.size()));
}

}  // namespace

SourceError::SourceError(int line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), m_line(line) {}

LanguageSource parse_language_source(const std::string& text) {
    LanguageSource source;
    bool haveName = false;
    bool haveDisplay = false;
    // Serves only to detect duplicates; the vector in the result keeps the source order.
    std::set<std::string> formatKeys;
    std::istringstream lines(text);
    std::string line;
    // The count also advances for skipped lines, so a reported number matches the line in the
    // source.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string entry = trim(line);
        if (entry.empty() || entry.front() == '#') continue;
        // Only the first colon splits, so "65535: last: with a colon" has the value "last: with a
        // colon".
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) throw SourceError(number, "no \":\" after the key");
        const std::string key = trim(entry.substr(0, colon));
        const std::string value = value_of(entry.substr(colon + 1), number);
        check_length(value, number);

        if (key == "language" || key == "display") {
            bool& seen = key == "language" ? haveName : haveDisplay;
            if (seen) throw SourceError(number, "\"" + key + "\" is given twice");
            seen = true;
            (key == "language" ? source.name : source.displayName) = value;
        } else if (key.rfind("format ", 0) == 0) {
            const std::string name = trim(key.substr(7));
            if (name.empty()) throw SourceError(number, "a format without a name");
            // The encoder writes this name to close the format table, so a format of that name
            // would look like its end.
            if (name == I18NTranslation::kEndOfFormat) {
                throw SourceError(number, "\"EndOfFormat\" ends the format table and names none");
            }
            check_length(name, number);
            if (!formatKeys.insert(name).second) {
                throw SourceError(number, "the format \"" + name + "\" is given twice");
            }
            source.formats.emplace_back(name, value);
        } else if (all_digits(key)) {
            // The length is tested first so that a long run of digits never reaches std::stoul,
            // which throws its own exception on overflow. "123456" fails by length, "65536" by
            // value.
            if (key.size() > 5 || std::stoul(key) > 65535) {
                throw SourceError(number, "message id " + key + " is above 65535");
            }
            const auto id = static_cast<std::uint16_t>(std::stoul(key));
            // The number is the key, not its spelling: "7" and "007" are the same id, and the
            // second is refused.
            if (!source.messages.emplace(id, value).second) {
                throw SourceError(number, "message " + key + " is given twice");
            }
        } else {
            throw SourceError(number, "unknown key \"" + key + "\"");
        }
    }
    // A missing tag belongs to no line, so it is reported at the end of the text: one line with
    // its line feed gives 2.
    const int end = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (!haveName) throw SourceError(end, "no \"language\" tag");
    if (!haveDisplay) throw SourceError(end, "no \"display\" name");
    return source;
}

std::string encode_language_file(const LanguageSource& source) {
    std::size_t size = 4 + lstring_size(source.name) + lstring_size(source.displayName);
    for (const auto& [key, value] : source.formats) size += lstring_size(key) + lstring_size(value);
    // The end mark is a key without a value; the 2 is the reserved field after it.
    size += lstring_size(I18NTranslation::kEndOfFormat) + 2;
    for (const auto& [id, text] : source.messages) size += 2 + lstring_size(text);
    // The stream takes its size as unsigned, so a larger total is refused before the cast could
    // cut it.
    if (size > std::numeric_limits<unsigned>::max()) throw std::length_error("language too large");

    std::string bytes(size, '\0');
    VBinaryStream out;
    // The stream writes straight into the string's memory, so the string must not be resized until
    // the stream is closed.
    out.Open(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(size),
             VBinaryStream::WriteMode);
    out.WriteInt32(I18NTranslation::kFormatTableVersion, 4);
    write_lstring(out, source.name);
    write_lstring(out, source.displayName);
    for (const auto& [key, value] : source.formats) {
        write_lstring(out, key);
        write_lstring(out, value);
    }
    write_lstring(out, I18NTranslation::kEndOfFormat);
    out.WriteInt16(0);  // reserved
    for (const auto& [id, text] : source.messages) {
        out.WriteInt16(id);
        write_lstring(out, text);
    }
    out.Close();
    return bytes;
}

}  // namespace lngc
