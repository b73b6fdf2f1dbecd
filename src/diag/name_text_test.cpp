// Tests of the escaped form of names: each name of a table as GNU tar lists a file of that
// name (in a UTF-8 locale), read back to its bytes, and the texts that XML carries as they are.
#include "diag/name_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Names that show each rule, one or more of a kind: the C escapes, other control bytes,
// DEL, a backslash, C1 controls, noncharacters, bytes that are not UTF-8 (a Latin-1 letter,
// overlong forms, a surrogate, a code point beyond U+10FFFF, a sequence cut short before a
// letter and at the end), and what stays: blanks at either end, quotes, "?", UTF-8 letters,
// a no-break space, a private-use character, an emoji.
const std::vector<std::string>& names() {
    static const std::vector<std::string> table = {
        "a\rb",
        "x\033[2Ky",
        "line\nend",
        "qklat\xe9" "C.txt",
        "trail space ",
        " lead space",
        "tab\tx",
        "bell\a\b\v\f",
        "ctl\001\037z",
        "del\177",
        "back\\slash\\",
        "c1\xc2\x85\xc2\x9f",
        "nonchar\xef\xbf\xbe\xef\xb7\x90\xf0\x9f\xbf\xbf",
        "overlong\xc0\xaf\xe0\x80\x80x",
        "surrogate\xed\xa0\x80",
        "beyond\xf4\x90\x80\x80",
        "cut\xe4\xb8x",
        "cut at end\xe4\xb8",
        "quotes \"'?",
        "caf\xc3\xa9 \xe4\xb8\xad",
        "nbsp\xc2\xa0",
        "private\xee\x80\x80",
        "emoji\xf0\x9f\x98\x80",
        "octal-looking \\351",
    };
    return table;
}

// What `tar -cvf /dev/null` lists for files of these names made in a fresh folder, one line
// each, in the order given; empty when tar cannot be run.
std::vector<std::string> tar_listing(const std::vector<std::string>& names) {
    qk::test::TempDir dir;
    for (std::size_t i = 0; i < names.size(); ++i) std::ofstream(dir.path() / names[i]) << i;
    // The names reach tar through a list, so that no byte of a name meets the shell.
    const std::string list = dir.file("names.list");
    {
        std::ofstream out(list, std::ios::binary);
        for (const std::string& name : names) out << name << '\0';
    }
    const std::string command = "cd '" + dir.path().string() +
                                "' && LC_ALL=C.UTF-8 tar --null --no-recursion -T names.list -cvf /dev/null 2>&1";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (pclose(pipe) != 0) lines.clear();
    return lines;
}

TEST(NameText, ANameIsShownAsTarListsItAndReadsBackToItsBytes) {
    const std::vector<std::string> listed = tar_listing(names());
    if (listed.empty()) GTEST_SKIP() << "GNU tar could not be run in the C.UTF-8 locale";
    ASSERT_EQ(listed.size(), names().size());
    for (std::size_t i = 0; i < names().size(); ++i) {
        const std::string& name = names()[i];
        SCOPED_TRACE(listed[i]);
        const std::string shown = diag::name_to_text(name);
        EXPECT_EQ(shown, listed[i]);
        EXPECT_EQ(diag::name_needs_escape(name), shown != name);
        EXPECT_EQ(diag::name_from_text(shown), name);
        for (const char c : shown) EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
    }
}

TEST(NameText, TextsXmlCarriesAsTheyAre) {
    struct Case {
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        {"plain / path", true},
        {"tab\tand\nline feed", true},
        {"C:\\windows\\path", true},
        {"del\177", true},
        {"caf\xc3\xa9", true},
        {"carriage\rreturn", false},
        {"escape\033[2K", false},
        {"latin\xe9", false},
        {"nonchar\xef\xbf\xbf", false},
        {"c1\xc2\x85", false},
    };
    for (const Case& c : cases) EXPECT_EQ(diag::fits_xml(c.text), c.fits) << c.text;
}

TEST(NameText, TextTheWriterDoesNotMakeIsReadLeniently) {
    struct Case {
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"a\\qb", "a\\qb"},           // no such escape: the backslash stays
        {"end\\", "end\\"},           // a backslash at the end
        {"\\400\\777", "\\400\\777"},  // beyond a byte
        {"\\12x", "\\12x"},           // two digits are no escape
        {"\\0123", "\n3"},            // three digits, then a digit of the text
        {"\\\\n", "\\n"},             // an escaped backslash before a letter
    };
    for (const Case& c : cases) EXPECT_EQ(diag::name_from_text(c.text), c.name) << c.text;
}

}  // namespace
