// moccl::string: static helpers over std::string (crop and trim, replace, XML and
// control-character escaping, split and tokenizers, case-insensitive compare, printf-style
// formatting of any length, hexadecimal dump).
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

namespace moccl {

class string {
public:
    // Blank, tab, carriage return and line feed: the set callers pass to crop and trim.
    // An inline constant, so that other files' static initialisers may use it.
    static inline const std::string WHITESPACE{" \t\r\n"};

    // Remove the leading / trailing / both runs of characters from `set`, in place.
    static void crop_left(std::string& text, const std::string& set);
    static void crop_right(std::string& text, const std::string& set);
    static void crop_both(std::string& text, const std::string& set);
    // The same on a copy.
    static std::string trim_left(const std::string& text, const std::string& set);
    static std::string trim_right(const std::string& text, const std::string& set);
    static std::string trim_both(const std::string& text, const std::string& set);

    // Replaces every occurrence of `from` by `to`, never searching the inserted text again.
    // True when at least one was replaced. An empty `from` replaces nothing.
    static bool replace(std::string& text, const std::string& from, const std::string& to);

    // "&", "<" and ">" to and from their entities; quotes are left alone. Unescaping turns
    // "&amp;" back last, so "&amp;lt;" becomes "&lt;".
    static void xml_escape(std::string& text);
    static void xml_unescape(std::string& text);

    // Bytes 1..31 and 127..159 to and from "&#xHH;" (upper-case hex digits), in place or on
    // a copy. A "&#x" too close to the end to hold a whole escape is left as it is.
    static void utf8_to_xml(std::string& text);
    static std::string utf8_to_xml(const std::string& text);
    static void xml_to_utf8(std::string& text);
    static std::string xml_to_utf8(const std::string& text);

    // Appends the fields between separators to `fields`; empty fields are kept, so the
    // empty text gives one empty field.
    static void split(const std::string& text, const char separator,
                      std::vector<std::string>& fields);

    // Cuts the text to its leading run of characters from `set`.
    static void SpanIncluding(std::string& text, const std::string& set);

    // Compares upper-cased copies: negative, 0 or positive. A null text counts as empty.
    static int icompare(const std::string& a, const std::string& b);
    static int icompare(const std::string& a, const char* b);
    static int icompare(const char* a, const std::string& b);
    static int icompare(const char* a, const char* b);

    // printf-style formatting into `output`, whatever the length. Returns the formatted
    // length, or the formatter's negative result (output left empty) when the format
    // cannot be rendered, e.g. a wide character the locale cannot write. `args` is left
    // unconsumed: every attempt works on its own copy.
    static int sprintfSafe(std::string& output, const char* format, va_list& args);
    static int sprintfSafe(std::string& output, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    static std::string format_string(const char* format, va_list& args);
    static std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Replaces `tokens` with the maximal runs of non-delimiter characters.
    static void tokenize(const std::string& text, std::vector<std::string>& tokens,
                         const std::string& delimiters);
    // Replaces `fields` with the comma-separated fields of `text`: blanks and commas before
    // a field are skipped; a field with two or more double quotes becomes the text between
    // its first and last one. A comma always ends a field, also inside quotes.
    static void tokenizeQuotedString(const std::string& text, std::vector<std::string>& fields);

    // Reads the next shell-like word at *cursor (quotes, backslash escapes, "=" as a word of
    // its own) and advances the cursor. False when no non-empty word was read.
    static bool unixshellstring_get_word(const char** cursor, std::string& word);
    // Collects every "key = value" word triple of `text` into `values` (the first value of
    // a key wins) and returns how many triples were found, duplicates included.
    static int unixshellstring_get_keyed_values(const char* text,
                                                std::map<std::string, std::string>& values);

    // Writes a dump of 16 bytes per line: "[prefix ]offset  hex ** chars **". Always true.
    static bool hex_dump(std::string& output, const char* data, int length, const char* heading,
                         const char* prefix);
};

}  // namespace moccl
