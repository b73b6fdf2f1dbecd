// Tests of moccl::string.
#include "core/moccl/string_utils.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/moccl/scoped_ctype_test.h"

namespace {

using moccl::string;

// Pins down the text helpers by exact results, mostly at their edges: empty and null input, range
// limits, incomplete escapes, buffer sizes and failed formatting. Several tests start from a
// string or vector with old contents, or reuse one across calls, to show whether a helper replaces
// or appends. Two local helpers support them: one formats twice from a single argument list, the
// other collects shell words until the reader reports none.
TEST(MocclStringTest, CropAndTrimWithWhitespace) {
    std::string blanks = " \t \t";
    string::crop_both(blanks, string::WHITESPACE);
    EXPECT_EQ(blanks, "");

    EXPECT_EQ(string::trim_right("ab \r\n", string::WHITESPACE), "ab");
    EXPECT_EQ(string::trim_left("\t ab ", string::WHITESPACE), "ab ");
    EXPECT_EQ(string::trim_both("  a b\n", string::WHITESPACE), "a b");

    std::string text = "xxabxx";
    string::crop_left(text, "x");
    EXPECT_EQ(text, "abxx");
    string::crop_right(text, "x");
    EXPECT_EQ(text, "ab");
}

TEST(MocclStringTest, ReplaceNeverSearchesInsertedText) {
    std::string text = "aXbXc";
    EXPECT_TRUE(string::replace(text, "X", "XX"));
    EXPECT_EQ(text, "aXXbXXc");

    std::string untouched = "abc";
    EXPECT_FALSE(string::replace(untouched, "X", "Y"));
    EXPECT_EQ(untouched, "abc");

    // The first hit leaves "aaa" and the search goes on at index 1, past the inserted "a"; the two
    // old characters there are the second hit.
    std::string shrink = "aaaa";
    EXPECT_TRUE(string::replace(shrink, "aa", "a"));
    EXPECT_EQ(shrink, "aa");

    EXPECT_FALSE(string::replace(untouched, "", "Y"));
    EXPECT_EQ(untouched, "abc");
}

TEST(MocclStringTest, XmlEntityEscaping) {
    std::string text = "a<b & c>d";
    string::xml_escape(text);
    EXPECT_EQ(text, "a&lt;b &amp; c&gt;d");
    string::xml_unescape(text);
    EXPECT_EQ(text, "a<b & c>d");

    std::string doubled = "&&";
    string::xml_escape(doubled);
    EXPECT_EQ(doubled, "&amp;&amp;");

    // "&amp;" is unescaped last, so an escaped entity stays an entity.
    std::string nested = "&amp;lt;";
    string::xml_unescape(nested);
    EXPECT_EQ(nested, "&lt;");

    std::string quotes = "\"'";
    string::xml_escape(quotes);
    EXPECT_EQ(quotes, "\"'");
}

TEST(MocclStringTest, ControlCharacterEscaping) {
    std::string text = "a\tb";
    string::utf8_to_xml(text);
    EXPECT_EQ(text, "a&#x09;b");

    // Holds both ends of the two escaped ranges, 1 to 31 and 127 to 159, and the neighbours 0, 32,
    // 126 and 160, which must stay as they are.
    const std::string boundaries = std::string("\x01\x1f\x20\x7e\x7f\x9f\xa0", 7) + '\0';
    EXPECT_EQ(string::utf8_to_xml(boundaries),
              std::string("&#x01;&#x1F; ~&#x7F;&#x9F;\xa0", 27) + '\0');
    EXPECT_EQ(string::xml_to_utf8(string::utf8_to_xml(boundaries)), boundaries);

    // Decoding is not limited to the control ranges: an escaped plain letter, which utf8_to_xml
    // would not write, is turned back too.
    EXPECT_EQ(string::xml_to_utf8(std::string("a&#x41;b")), "aAb");
    EXPECT_EQ(string::xml_to_utf8(std::string("&#x4a;&#x4A;")), "JJ");
    EXPECT_EQ(string::xml_to_utf8(std::string("a&#xZZ;b")), "a&#xZZ;b");
    // At index 0 the sixth character is not ";", so the search moves on by one and finds the real
    // escape at index 3.
    EXPECT_EQ(string::xml_to_utf8(std::string("&#x&#x41;")), "&#xA");
}

// A "&#x" within the last five characters is not an escape and must not abort the
// conversion of the escapes before it.
TEST(MocclStringTest, XmlToUtf8LeavesTrailingIncompleteEscape) {
    // The first three tails are stopped by the length check. The last has the full six characters
    // and is refused because ":" stands where ";" belongs.
    for (const char* tail : {"&#x", "&#x4", "&#x41", "&#x41:"}) {
        std::string text = std::string("a&#x42;") + tail;
        EXPECT_NO_THROW(string::xml_to_utf8(text)) << tail;
        EXPECT_EQ(text, std::string("aB") + tail);
    }
}

TEST(MocclStringTest, SplitKeepsEmptyFieldsAndAppends) {
    std::vector<std::string> fields;
    string::split("a,b", ',', fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b"}));

    // Nothing is cleared between the calls: these four fields, two of them empty, follow the two
    // already there.
    string::split("x,,y,", ',', fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "x", "", "y", ""}));

    std::vector<std::string> empty;
    string::split("", ',', empty);
    EXPECT_EQ(empty, (std::vector<std::string>{""}));
}

TEST(MocclStringTest, SpanIncluding) {
    std::string text = "123abc";
    string::SpanIncluding(text, "0123456789");
    EXPECT_EQ(text, "123");
    std::string all = "123";
    string::SpanIncluding(all, "0123456789");
    EXPECT_EQ(all, "123");
    std::string none = "abc";
    string::SpanIncluding(none, "0123456789");
    EXPECT_EQ(none, "");
}

TEST(MocclStringTest, IcompareUpperCasesBothSides) {
    EXPECT_EQ(string::icompare("abc", "ABC"), 0);
    EXPECT_EQ(string::icompare(std::string("abc"), std::string("ABC")), 0);
    EXPECT_LT(string::icompare(std::string("abc"), "ABd"), 0);
    EXPECT_LT(string::icompare("abc", std::string("ABd")), 0);
    // Upper-casing puts "_" after every letter.
    EXPECT_GT(string::icompare("a_", "aZ"), 0);
    EXPECT_EQ(string::icompare(static_cast<const char*>(nullptr), ""), 0);
    EXPECT_LT(string::icompare(static_cast<const char*>(nullptr), "a"), 0);
}

TEST(MocclStringTest, FormatStringOfAnyLength) {
    // Well over the first buffer of 1024 bytes, so the formatter runs twice.
    const std::string big(5000, 'x');
    const std::string result = string::format_string("%s", big.c_str());
    EXPECT_EQ(result, big);

    std::string out = "old";
    EXPECT_EQ(string::sprintfSafe(out, "%d-%s", 42, "z"), 4);
    EXPECT_EQ(out, "42-z");
    // A return of 0 is a success with empty text, unlike the negative result of a failure.
    EXPECT_EQ(string::sprintfSafe(out, "%s", ""), 0);
    EXPECT_EQ(out, "");

    // Exactly at the first buffer size and one above it.
    EXPECT_EQ(string::format_string("%s", std::string(1023, 'a').c_str()).size(), 1023u);
    EXPECT_EQ(string::format_string("%s", std::string(1024, 'a').c_str()).size(), 1024u);
}

// The va_list overloads run the formatter more than once when the text outgrows the
// buffer; each attempt must see the arguments from their start.
std::string formatThroughVaList(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string first;
    string::sprintfSafe(first, format, args);
    // `args` is used again without a new va_start, which works only because sprintfSafe reads
    // copies of it.
    const std::string second = string::format_string(format, args);
    va_end(args);
    EXPECT_EQ(first, second);
    return first;
}

TEST(MocclStringTest, RetriesFormatFromStartOfArguments) {
    const std::string big(3000, 'b');
    // The result has 3006 characters, so a second pass is needed; if that pass went on from where
    // the first ended, the first "%s" would not get the long text.
    EXPECT_EQ(formatThroughVaList("%s|%d|%s", big.c_str(), 7, "end"), big + "|7|end");
}

// A wide character the C locale cannot write makes the formatter fail; doubling the
// buffer would never help, so the call must end with the negative result.
TEST(MocclStringTest, SprintfSafeStopsOnFormatterError) {
    const moccl::test::ScopedCtype ctype("C");
    std::string out = "old";
    const wchar_t wide[] = {0x20AC, 0};
    EXPECT_LT(string::sprintfSafe(out, "%ls", wide), 0);
    EXPECT_EQ(out, "");
}

TEST(MocclStringTest, Tokenize) {
    std::vector<std::string> tokens{"stale"};
    string::tokenize("  a  b ", tokens, " ");
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
    // The adjacent ";;" count as one gap, so unlike with split no empty token appears.
    string::tokenize("a,b;;c", tokens, ",;");
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    string::tokenize("", tokens, " ");
    EXPECT_TRUE(tokens.empty());
    string::tokenize("   ", tokens, " ");
    EXPECT_TRUE(tokens.empty());
}

TEST(MocclStringTest, TokenizeQuotedString) {
    std::vector<std::string> fields{"stale"};
    // The quotes set the bounds of the second field, so the blank after the closing one is dropped
    // with them.
    string::tokenizeQuotedString("x, \"y z\" ,w", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"x", "y z", "w"}));

    // A comma inside quotes still ends the field; each half keeps its single quote.
    string::tokenizeQuotedString("\"a,b\"", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"\"a", "b\""}));

    // Leading blanks go, trailing blanks stay, empty fields are skipped.
    string::tokenizeQuotedString("  a  ,,b,", fields);
    EXPECT_EQ(fields, (std::vector<std::string>{"a  ", "b"}));

    string::tokenizeQuotedString("", fields);
    EXPECT_TRUE(fields.empty());
}

std::vector<std::string> allWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    const char* cursor = text;
    while (string::unixshellstring_get_word(&cursor, word)) words.push_back(word);
    // The reader also returns false for an empty word, so this makes sure that it stopped at the
    // end of the text.
    EXPECT_EQ(*cursor, '\0');
    return words;
}

TEST(MocclStringTest, ShellWordReader) {
    EXPECT_EQ(allWords("name=\"a b\" x=\\\"y\\\""),
              (std::vector<std::string>{"name", "=", "a b", "x", "=", "\"y\""}));
    // Adjacent quoted pieces join into one word, double quotes keep single ones as text, and a
    // backslash keeps the blank in the word.
    EXPECT_EQ(allWords("'it''s' \"say 'hi'\" a\\ b"),
              (std::vector<std::string>{"its", "say 'hi'", "a b"}));
    EXPECT_EQ(allWords("\"a=b\" =c"), (std::vector<std::string>{"a=b", "=", "c"}));
    EXPECT_EQ(allWords("end\\"), (std::vector<std::string>{"end"}));
    // An unclosed quote runs to the end of the text and still yields its word.
    EXPECT_EQ(allWords("\"open quote"), (std::vector<std::string>{"open quote"}));
    EXPECT_EQ(allWords("  \t "), (std::vector<std::string>{}));

    std::string word = "stale";
    const char* cursor = nullptr;
    EXPECT_FALSE(string::unixshellstring_get_word(&cursor, word));
    // The word is emptied before the cursor is looked at, so a failed read leaves nothing stale.
    EXPECT_EQ(word, "");
    EXPECT_FALSE(string::unixshellstring_get_word(nullptr, word));

    // The cursor stays on the "=" that ends a word.
    const char* text = "key=value";
    cursor = text;
    EXPECT_TRUE(string::unixshellstring_get_word(&cursor, word));
    EXPECT_EQ(word, "key");
    EXPECT_EQ(cursor, text + 3);
}

TEST(MocclStringTest, ShellKeyedValues) {
    std::map<std::string, std::string> values;
    // The fourth triple, a=9, is counted although the map keeps the earlier value 1; the lone d
    // completes nothing.
    EXPECT_EQ(string::unixshellstring_get_keyed_values("a=1 b = \"two words\" c=3 a=9 d", values),
              4);
    EXPECT_EQ(values,
              (std::map<std::string, std::string>{{"a", "1"}, {"b", "two words"}, {"c", "3"}}));

    std::map<std::string, std::string> none;
    EXPECT_EQ(string::unixshellstring_get_keyed_values("", none), 0);
    // When x is read only "=" precedes it, so there is no key and no triple.
    EXPECT_EQ(string::unixshellstring_get_keyed_values("= x lonely", none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(MocclStringTest, HexDumpLayout) {
    std::string out;
    const char data[] = {'A', 'B', '\0'};
    EXPECT_TRUE(string::hex_dump(out, data, 3, nullptr, nullptr));
    // Thirteen bytes are missing from the line, which makes 26 blanks in the hex part and 13 in
    // the text part.
    EXPECT_EQ(out,
              "0000  414200" + std::string(26, ' ') + " ** AB." + std::string(13, ' ') + " **\n");

    const std::string bytes = "0123456789abcdef\x01 ~";
    // The 19 bytes fill one line and put three on a second, whose offset 16 prints as 0010.
    EXPECT_TRUE(string::hex_dump(out, bytes.data(), static_cast<int>(bytes.size()), "Head", ">"));
    EXPECT_EQ(out,
              "Head\n"
              "> 0000  30313233343536373839616263646566 ** 0123456789abcdef **\n"
              "> 0010  01207e" +
                  std::string(26, ' ') + " ** . ~" + std::string(13, ' ') + " **\n");

    EXPECT_TRUE(string::hex_dump(out, nullptr, 10, "Only", nullptr));
    EXPECT_EQ(out, "Only\n");
    // Zero length without a heading still replaces the earlier output, leaving it empty.
    EXPECT_TRUE(string::hex_dump(out, data, 0, nullptr, nullptr));
    EXPECT_EQ(out, "");
}

}  // namespace
