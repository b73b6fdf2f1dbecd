// Tests of moccl::FSVList: parsing and writing lists, Python's csv module as the reference
// for lists without empty fields, and the options of the two static field operations.
#include "core/moccl/fsv_list.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using moccl::FSVList;
using Fields = std::vector<std::string>;

// to_list returns a copy, so the result outlives the local list.
Fields parse(const std::string& text, const std::string& separator = ",", bool noQuotes = false) {
    FSVList list(separator);
    return list.parse(text, noQuotes).to_list();
}

std::string write(const Fields& fields, bool quoteAll = false) {
    FSVList list(",");
    // The list is filled the way callers fill it: by parsing its own text form.
    std::string text;
    for (const std::string& f : fields) {
        // Quoting every field keeps the empty ones: a leading "" becomes two quote characters, so
        // `text` is no longer empty and the next field gets its separator.
        FSVList::QuoteStringCSV(f, text, '"', ",", nullptr, 0, nullptr, false, true);
    }
    list.parse(text, false);
    // Checks the filling step itself, so that a wrong result of to_str is not mistaken for a wrong
    // parse.
    EXPECT_EQ(list.to_list(), fields);
    return list.to_str(quoteAll);
}

TEST(FSVListTest, ParseSplitsAtSeparators) {
    EXPECT_EQ(parse("a,b"), (Fields{"a", "b"}));
    EXPECT_EQ(parse("a,,b"), (Fields{"a", "", "b"}));
    EXPECT_EQ(parse(",a"), (Fields{"", "a"}));
    EXPECT_EQ(parse("a,"), (Fields{"a"}));
    // The comma ends an empty first field and is also the end of the text, so there is no second
    // one.
    EXPECT_EQ(parse(","), (Fields{""}));
    EXPECT_EQ(parse(""), (Fields{}));
    EXPECT_EQ(parse(" a , b "), (Fields{" a ", " b "}));
    // A lone colon matches only the first character of the separator and stays in the field.
    EXPECT_EQ(parse("a::b:c", "::"), (Fields{"a", "b:c"}));
    EXPECT_EQ(parse("a;b", ""), (Fields{"a;b"}));  // an empty separator means ","
    EXPECT_EQ(parse("a,b", ""), (Fields{"a", "b"}));
}

TEST(FSVListTest, ParseQuotedFields) {
    EXPECT_EQ(parse("\"a,b\",c"), (Fields{"a,b", "c"}));
    EXPECT_EQ(parse("\"say \"\"hi\"\"\",x"), (Fields{"say \"hi\"", "x"}));
    // An unclosed quote runs to the end of the text, and the comma is part of the field.
    EXPECT_EQ(parse("\"open,to the end"), (Fields{"open,to the end"}));
    // Quotes may open and close in the middle of a field; they are dropped and the parts join up.
    EXPECT_EQ(parse("x\"y\"z"), (Fields{"xyz"}));
    EXPECT_EQ(parse("\"a\"b,c"), (Fields{"ab", "c"}));  // after the closing quote: ordinary
    EXPECT_EQ(parse("\"line\r\nbreak\",2"), (Fields{"line\r\nbreak", "2"}));
    // Without quoting the comma splits inside the quotes, and the quote characters stay in the
    // fields.
    EXPECT_EQ(parse("\"a,b\",c", ",", true), (Fields{"\"a", "b\"", "c"}));
}

TEST(FSVListTest, ToStrQuotesWhatNeedsIt) {
    EXPECT_EQ(write({"a", "b"}), "a,b");
    EXPECT_EQ(write({"a,b", "c"}), "\"a,b\",c");
    EXPECT_EQ(write({"", "a"}), "a");  // no separator in front of the first written field
    // The separator is written because "a" is already there, though the empty field adds nothing
    // after it.
    EXPECT_EQ(write({"a", ""}), "a,");
    EXPECT_EQ(write({"a", ""}, true), "\"a\",\"\"");
    EXPECT_EQ(write({"say \"hi\""}), "\"say \"\"hi\"\"\"");
    // The list has no escape character, so CR and LF each force quotes.
    EXPECT_EQ(write({"cr\r", "lf\n"}), "\"cr\r\",\"lf\n\"");
    EXPECT_EQ(write({" a "}), " a ");  // white space alone needs no quotes

    FSVList colons("::");
    colons.parse("\"a::b\"::c:d", false);
    EXPECT_EQ(colons.to_list(), (Fields{"a::b", "c:d"}));
    EXPECT_EQ(colons.to_str(false), "\"a::b\"::c:d");
}

// Python's csv module writes and reads the same text for lists without empty fields (it
// writes a lone empty field as two quotes, this list as nothing).
TEST(FSVListTest, AgreesWithPythonCsv) {
    // A fixed seed and plain remainders, with no library distribution, give the same lists on
    // every run.
    std::mt19937 rng(17);
    // Mixes the separator, the quote, line breaks and white space with ordinary characters, so
    // that short fields often need quoting.
    const std::string alphabet = "ab ,\"\r\n\t;x'";
    std::vector<Fields> lists;
    for (int i = 0; i < 300; ++i) {
        // One to five fields of one to six characters each; none is empty, since there the two
        // writers differ.
        Fields fields(1 + rng() % 5);
        for (std::string& f : fields) {
            f.resize(1 + rng() % 6);
            for (char& c : f) c = alphabet[rng() % alphabet.size()];
        }
        lists.push_back(fields);
    }

    // Hexadecimal keeps the spaces and line breaks of the fields from splitting the words and
    // lines of the exchange file. An empty string becomes "-", which is no hex digit, because an
    // empty word would vanish when the line is split.
    auto hex = [](const std::string& s) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Read as unsigned, so that the shift gives an index from 0 to 15 even for bytes above
        // 127.
        for (unsigned char c : s) {
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
        return out.empty() ? std::string("-") : out;
    };
    auto unhex = [](const std::string& s) {
        std::string out;
        if (s == "-") return out;
        for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
            out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
        }
        return out;
    };

    // Input: one line per list, "<our text> <field> <field> ...", all in hexadecimal.
    qk::test::TempDir dir;
    std::string input;
    for (const Fields& fields : lists) {
        std::string ours;
        for (const std::string& f : fields) {
            // Quotes are left to the field's content here, as the decision when to quote is what
            // gets compared.
            FSVList::QuoteStringCSV(f, ours, '"', ",", nullptr, 0, nullptr, false, false);
        }
        input += hex(ours);
        for (const std::string& f : fields) input += " " + hex(f);
        input += "\n";
    }
    const std::string in = dir.write("lists.txt", input);
    const std::string script = dir.write("check.py", R"(import csv, io, sys
out = open(sys.argv[2], "w")
for line in open(sys.argv[1]):
    words = [bytes.fromhex("" if w == "-" else w).decode("ascii") for w in line.split()]
    ours, fields = words[0], words[1:]
    text = io.StringIO(newline="")
    csv.writer(text, lineterminator="\r\n").writerow(fields)  # CR and LF are then quoted
    read = next(csv.reader(io.StringIO(ours, newline="")))
    out.write(" ".join([text.getvalue()[:-2].encode("ascii").hex() or "-"] +
                       [f.encode("ascii").hex() or "-" for f in read]) + "\n")
)");
    const std::string outPath = dir.file("python.txt");
    // The -I option isolates Python from environment settings and the user's own packages. The
    // script reads the first path and writes its answers to the second.
    const int status =
        std::system(("python3 -I '" + script + "' '" + in + "' '" + outPath + "'").c_str());
    // The shell reports 127 for a command it cannot find, and a machine without Python should skip
    // the test rather than fail it.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "python3 is not installed";
    // Stops here on any other failure, as the result file could then be missing or incomplete.
    ASSERT_EQ(status, 0);

    std::ifstream result(outPath);
    std::string line;
    std::size_t n = 0;
    for (; std::getline(result, line) && n < lists.size(); ++n) {
        std::istringstream words(line);
        std::string word;
        // The first word is the text Python wrote; the others are the fields it read from our
        // text.
        words >> word;
        const std::string pythonText = unhex(word);
        Fields pythonRead;
        while (words >> word) pythonRead.push_back(unhex(word));

        const Fields& fields = lists[n];
        FSVList list(",");
        list.parse(pythonText, false);
        // The three checks cover both directions: our reader on Python's text, our writer against
        // Python's character by character, and Python's reader on our text.
        EXPECT_EQ(list.to_list(), fields) << "reading Python's text of list " << n;
        EXPECT_EQ(list.to_str(false), pythonText) << "writing list " << n;
        EXPECT_EQ(pythonRead, fields) << "Python reading our text of list " << n;
    }
    // Catches a result file with too few lines, which the loop alone would pass over.
    EXPECT_EQ(n, lists.size());
}

TEST(FSVListTest, QuoteWithEscapesAndTerminators) {
    // In place, with a backslash escaping LF, CR and TAB: the TAB becomes backslash TAB.
    std::string field = "a\tb";
    EXPECT_TRUE(FSVList::QuoteStringCSV(field, field, '"', ",", "=", '\\', "\n\r\t", false, false));
    EXPECT_EQ(field, "a\\\tb");
    unsigned pos = 0;
    std::string back;
    // The backslash makes the raw TAB after it stand for itself, so the field comes back as it
    // was.
    EXPECT_TRUE(
        FSVList::DequoteStringCSV(pos, field, back, nullptr, nullptr, '"', ",", '\\', "=", false));
    EXPECT_EQ(back, "a\tb");
    EXPECT_EQ(pos, FSVList::npos);

    // Escapes of NUL, LF and CR, and the escape itself; a terminator makes quoting needed.
    std::string out = "k";
    // The length is given because the text holds a NUL, at which a plain C string would end. `out`
    // starts as "k", so the separator goes in front.
    EXPECT_TRUE(FSVList::QuoteStringCSV(std::string("x\0y\n\\", 5), out, '"', ",", "=", '\\', "\n",
                                        false, false));
    EXPECT_EQ(out, "k,x\\0y\\n\\\\");
    std::string eq;
    EXPECT_TRUE(FSVList::QuoteStringCSV("a=b", eq, '"', ",", "=", '\\', "\n", false, false));
    EXPECT_EQ(eq, "\"a=b\"");
    std::string plain;
    // False in place means that the string was left untouched.
    EXPECT_FALSE(FSVList::QuoteStringCSV("plain", plain, '"', ",", "=", '\\', "\n", false, false));
    EXPECT_EQ(plain, "plain");
    // Quoting needed but no quote character: escapes only.
    std::string bare;
    // The comma asks for quotes but there is no character to enclose with, so it stays bare, while
    // the backslash is still escaped.
    EXPECT_TRUE(
        FSVList::QuoteStringCSV("a,b\\", bare, '\0', ",", nullptr, '\\', nullptr, false, false));
    EXPECT_EQ(bare, "a,b\\\\");
}

TEST(FSVListTest, QuoteSpaces) {
    // Passing escapables also turns on the backslash as escape; null turns both off.
    auto quote = [](const std::string& f, const char* escapables) {
        std::string out;
        FSVList::QuoteStringCSV(f, out, '"', ",", nullptr, escapables ? '\\' : '\0', escapables,
                                true, false);
        return out;
    };
    EXPECT_EQ(quote(" a", nullptr), "\" a\"");
    EXPECT_EQ(quote("a ", nullptr), "\"a \"");
    // The b after the space clears the trailing flag, and the a before it means the space is not
    // leading.
    EXPECT_EQ(quote("a b", nullptr), "a b");
    EXPECT_EQ(quote("a\t", "\t"), "a\\\t");  // ends in an escaped space: escaping suffices
    // An escapable TAB takes the escape branch and never reaches the test for leading white space.
    EXPECT_EQ(quote("\ta", "\t"), "\\\ta");
}

TEST(FSVListTest, DequoteTerminatorsAndPositions) {
    const std::string text = "key=value";
    unsigned pos = 0, start = 99, length = 99;
    std::string field;
    // The 99s show that both outputs are really written. The scan stops before the "=" without
    // consuming it, so pos is 3.
    EXPECT_FALSE(
        FSVList::DequoteStringCSV(pos, text, field, &start, &length, '"', ",", '\\', "=", false));
    EXPECT_EQ(field, "key");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 0u);
    // Now the "=" is the first character, so it is the field, and pos moves on by one.
    EXPECT_FALSE(
        FSVList::DequoteStringCSV(pos, text, field, &start, nullptr, '"', ",", '\\', "=", false));
    EXPECT_EQ(field, "=");
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(start, 3u);
    FSVList::DequoteStringCSV(pos, text, field, nullptr, nullptr, '"', ",", '\\', "=", false);
    EXPECT_EQ(field, "value");
    EXPECT_EQ(pos, FSVList::npos);
    // Starting at npos still clears the field left over from the previous call.
    EXPECT_FALSE(
        FSVList::DequoteStringCSV(pos, text, field, nullptr, nullptr, '"', ",", '\\', "=", false));
    EXPECT_EQ(field, "");

    // A quoted key that holds the terminator reads back whole.
    const std::string quoted = "\"a=b\"=v";
    pos = 0;
    // The first "=" is inside the quotes and is data; the one at index 5, after the closing quote,
    // ends the field.
    EXPECT_TRUE(FSVList::DequoteStringCSV(pos, quoted, field, nullptr, nullptr, '"', ",", '\\', "=",
                                          false));
    EXPECT_EQ(field, "a=b");
    EXPECT_EQ(pos, 5u);
}

TEST(FSVListTest, DequoteInPlaceAndScanOnly) {
    std::string text = "\"a\"\"b\",c";
    unsigned pos = 0, start = 0, length = 0;
    EXPECT_TRUE(FSVList::DequoteStringCSV(pos, text, text, &start, &length, '"', ",", '\0', nullptr,
                                          false));
    EXPECT_EQ(text, "a\"b,c");  // the field shrank in place; the separator stays
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(pos, 4u);
    // The second field holds no quotes and does not shrink, so the result is false, yet its length
    // is still reported.
    EXPECT_FALSE(FSVList::DequoteStringCSV(pos, text, text, &start, &length, '"', ",", '\0',
                                           nullptr, false));
    EXPECT_EQ(text, "a\"b,c");
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(pos, FSVList::npos);

    std::string scanned = "stale";
    pos = 0;
    // The old content is cleared although no character is kept, and the result is true without any
    // quotes because ordinary characters were scanned. pos ends past the comma.
    EXPECT_TRUE(FSVList::DequoteStringCSV(pos, std::string("ab,c"), scanned, nullptr, nullptr, '"',
                                          ",", '\0', nullptr, true));
    EXPECT_EQ(scanned, "");
    EXPECT_EQ(pos, 3u);
}

}  // namespace
