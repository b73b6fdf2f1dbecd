// Tests of VFileName: construction and copies, parts, matching, ordering, containment,
// specificity, levels and path texts, abbreviation and dumps, and its parse trace.
#include "names/vfilename.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/precondition.h"
#include "names/name_test_support.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::bytes;

// Takes the length from GetLength instead of searching for a NUL, so names with embedded NUL bytes
// compare in full. EXPECT_STREQ stops at the first NUL and would pass on a text that was cut
// there.
std::string text(const VString& s) {
    return std::string(s, s.GetLength());
}

// Both ways of getting the local name space are checked: -1 passed in and the default constructor.
// The stored value is the resolved 2, not -1.
TEST(VFileName, KeepsTheNameAndTheLocalNameSpace) {
    VFileName name(std::string("/opt/app/kelvop.vpo"), -1, false);
    EXPECT_STREQ(name.GetName(), "/opt/app/kelvop.vpo");
    EXPECT_EQ(name.GetNameSpace(), 2);
    VFileName none;
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetNameSpace(), 2);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(VFileName, FolderNamesEndInTheirSeparator) {
    struct Case {
        const char* name;
        int nameSpace;
        const char* text;
    };
    // An empty name still gains a separator, and one that already ends in it is not doubled. The
    // mixed form stays as it is although GetPathSeparator has a backslash for 119, so the
    // constructor must exclude it separately.
    for (const Case& c : {Case{"/a/b", -1, "/a/b/"}, Case{"/a/b/", 2, "/a/b/"}, Case{"", -1, "/"},
                          Case{"", 9, "/"}, Case{"C:\\x", 8, "C:\\x\\"},
                          Case{"C:\\x\\", 0, "C:\\x\\"}, Case{"mixed", 119, "mixed"}}) {
        VFileName name(c.name, c.nameSpace, true);
        EXPECT_STREQ(name.GetName(), c.text) << c.name << " " << c.nameSpace;
    }
}

TEST(VFileName, CopiesCarryTheParse) {
    VFileName name("/a/b/f.txt", 2, false);
    ASSERT_EQ(name.Descriptorize(), 1);
    // Copied after the parse, so both objects start out on one shared descriptor block. That
    // sharing is what the SetPart below puts to the test.
    VFileName copy(name);
    EXPECT_STREQ(copy.GetPart(13), "a/b");
    VFileName assigned;
    assigned = name;
    EXPECT_STREQ(assigned.GetPart(9), "txt");
    // Writing through the source must first take a block of its own. If it edited the shared one,
    // the copy would keep its old text but give parts of the new name.
    name.SetPart(9, "doc");
    EXPECT_STREQ(copy.GetName(), "/a/b/f.txt");  // values, not shared
    EXPECT_STREQ(name.GetName(), "/a/b/f.doc");

    // These two bytes do not parse as a mixed name. GetPart then returns the empty text and hands
    // the parse result -1 out through length, which tells a failed parse from an absent part with
    // length 0.
    VFileName bad(bytes({0x01, 0x02}).c_str(), 119, false);
    EXPECT_EQ(bad.Descriptorize(), -1);
    int length = 0;
    EXPECT_STREQ(bad.GetPart(14, &length), "");
    EXPECT_EQ(length, -1);

    // The same two bytes are an empty name only in the mixed name space, where they are a header
    // with no elements. In name space 0 they are ordinary text.
    EXPECT_TRUE(VFileName(bytes({0x80, 0x80}).c_str(), 119, false).IsEmpty());
    EXPECT_FALSE(VFileName(bytes({0x80, 0x80}).c_str(), 0, false).IsEmpty());
}

TEST(VFileName, GetPartByCodeAndAlternativeForms) {
    VFileName dos("C:\\a\\b\\f.txt", 0, false);
    struct Case {
        int code;
        const char* part;
        int length;
    };
    // Code 13 is the whole path, 7 its deepest level, 14 the file part with extension and 8 the
    // name without it. The empty text alone does not tell the outcome: code 11 reports length 0,
    // code 15 reports -1. Starting length at 99 proves that it is written in every case.
    for (const Case& c : {Case{13, "a\\b", 3}, Case{14, "f.txt", 5}, Case{7, "b", 1},
                          Case{12, "C", 1}, Case{8, "f", 1}, Case{11, "", 0}, Case{15, "", -1}}) {
        int length = 99;
        EXPECT_STREQ(dos.GetPart(c.code, &length), c.part) << c.code;
        EXPECT_EQ(length, c.length) << c.code;
    }

    // The alternative forms leave length alone, so a caller must not read it afterwards. The value
    // 42 has to survive both this call and the code 13 call below.
    int untouched = 42;
    EXPECT_STREQ(dos.GetPart(12, &untouched, false, true), "C");
    EXPECT_EQ(untouched, 42);
    // Without a ":\" in the text there is nothing to cut before, and the result is empty, not the
    // whole name.
    EXPECT_STREQ(VFileName("\\x\\f", 0, false).GetPart(12, nullptr, false, true), "");
    EXPECT_STREQ(VFileName("/a/b/f", 2, false).GetPart(13, &untouched, false, true), "a/b");
    EXPECT_THROW(dos.GetPart(12, nullptr, false, true, true), qk::PreconditionError);

    // After two header bytes each element follows its own length byte: 1 "a", 2 "bc", 1 "f", 1
    // "t". The first two are the path, the last two the name and extension.
    const std::string mixed = bytes({0x82, 0x82, 0x01, 'a', 0x02, 'b', 'c', 0x01, 'f', 0x01, 't'});
    VFileName m(mixed.c_str(), 119, false);
    int length = 0;
    // With joinedFile the elements are joined by a dot and the length counts plain characters, 3
    // for "f.t". Without it, as in the last check, the part is a mixed name itself, with its own
    // header and length bytes.
    EXPECT_STREQ(m.GetPart(14, &length, true), "f.t");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(text(m.GetPart(14)), bytes({0x82, 0x80, 0x01, 'f', 0x01, 't'}));
}

TEST(VFileName, SetPartIncludesAndRemoves) {
    struct Case {
        const char* name;
        int code;
        const char* part;
        int result;
        const char* after;
    };
    // Removing the extension takes its dot along. Code 7 adds a new deepest level and does not
    // replace the old one, so "/a/f" with "x" becomes "/a/x/f". A removal that finds nothing to
    // take off still returns 1, while the refused code 10 returns 0 and leaves the name unchanged.
    for (const Case& c :
         {Case{"/a/f.txt", 9, "", 1, "/a/f"},
          Case{"/a/f.txt", 8, "", 1, "/a/f.txt"},  // only a last element goes
          Case{"/a/f.txt", 9, nullptr, 1, "/a/f"}, Case{"/a/f.txt", 14, "g", 1, "/a/g"},
          Case{"/a/f", 7, "x", 1, "/a/x/f"}, Case{"/a/f", 10, "x", 0, "/a/f"}}) {
        VFileName name(c.name, 2, false);
        // The part is passed as const char*, which selects the overload that accepts null. A
        // std::string must not be built from a null pointer.
        EXPECT_EQ(name.SetPart(c.code, c.part), c.result) << c.name << " " << c.code;
        EXPECT_STREQ(name.GetName(), c.after) << c.name << " " << c.code;
    }

    VFileName name("/a/f", 2, false);
    EXPECT_EQ(name.SetPart(14, std::string("x.y")), 1);
    EXPECT_STREQ(name.GetPart(9), "y");  // the parse follows the new name
    try {
        name.SetPart(4, "z", true);  // node element 3 of none
        ADD_FAILURE() << "nothing thrown";
    } catch (VError* raw) {
        // The error is thrown as a pointer, so the catcher owns it. Taking ownership before the
        // assertions frees it even when ASSERT_NE leaves the test early.
        const std::unique_ptr<VError> owned(raw);
        auto* error = dynamic_cast<VI18NError*>(raw);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->Module(), 40);
        EXPECT_EQ(error->MessageId(), 4352);
        EXPECT_EQ(error->Parameters(), std::vector<std::string>{"SetPart"});
    }
}

// The part of this name is held against the pattern's part of the same code, and the rest of both
// names is ignored: "\a\x" matches for code 13 although device and file differ.
TEST(VFileName, ComparePartsByCode) {
    VFileName name("HOST::C:\\a\\f.txt", 0, false);
    struct Case {
        const char* pattern;
        int code;
        int expected;
    };
    // A pattern without a node does not match a name that has one, giving 1 for code 1. Code 2
    // leaves the node name out, so "X::y" matches HOST, and only the quoted text makes a
    // difference. "*.TXT" matches f.txt because name space 0 ignores case.
    for (const Case& c : {Case{"H*::C:\\a\\f.txt", 1, 0}, Case{"C:\\a\\f.txt", 1, 1},
                          Case{"X::y", 2, 0}, Case{"HOST\"w\"::y", 2, -1}, Case{"D:\\x", 6, 1},
                          Case{"*:\\x", 12, 0}, Case{"\\a\\x", 13, 0}, Case{"\\b\\x", 13, 1},
                          Case{"*.TXT", 14, 0}, Case{"x", 10, 0}, Case{"x", 15, 0}}) {
        VFileName pattern(c.pattern, 0, false);
        EXPECT_EQ(name.CompareParts(c.code, pattern), c.expected) << c.pattern << " " << c.code;
    }
    VFileName pattern("x", 0, false);
    for (int code : {7, 8, 9}) {
        const qk::test::RaisedError raised =
            qk::test::raised_by([&] { name.CompareParts(code, pattern); });
        EXPECT_EQ(raised.module, 0);
        EXPECT_EQ(raised.id, 4457);
        // The parameter holds a source line number that moves with edits to vfilename.cpp, so only
        // its beginning is compared. The size is asserted first because element 0 is read next.
        ASSERT_EQ(raised.parameters.size(), 1u);
        EXPECT_TRUE(raised.parameters[0].starts_with("*** vfilename.cpp, line "))
            << raised.parameters[0];
    }
    // One damaged side is enough for -999, a value that cannot be taken for the ordering results
    // -1 and 1.
    VFileName bad(bytes({0x01}).c_str(), 119, false);
    EXPECT_EQ(name.CompareParts(13, bad), -999);
}

TEST(VFileName, ConvertAndFormat) {
    VFileName name("host::C:\\a\\f.txt", 0, false);
    // A maximum of 0 means the 2048 limit, so this short name comes back whole. Only the
    // separators change; node and device stay.
    EXPECT_EQ(text(name.Format(2, 0, false)), "host::C:/a/f.txt");
    EXPECT_STREQ(name.GetName(), "host::C:\\a\\f.txt");  // Format works on a copy
    EXPECT_TRUE(name.Convert(2));
    EXPECT_STREQ(name.GetName(), "host::C:/a/f.txt");
    EXPECT_EQ(name.GetNameSpace(), 2);
    // -1 is resolved to the local name space 2 before the comparison, and the name is already in
    // it.
    EXPECT_TRUE(name.Convert(-1));  // unchanged name space: nothing to do
    VFileName bad(bytes({0x01}).c_str(), 119, false);
    EXPECT_FALSE(bad.Convert(2));
    // The conversion comes first, then the cut. Of 10 characters 3 go to the dots, leaving 3 from
    // the start, "a\b", and 4 from the end, ".txt". The fourth dot in the result belongs to the
    // extension.
    EXPECT_EQ(text(VFileName("/a/b/c/d/e/f.txt", 2, false).Format(0, 10, false)), "a\\b....txt");
}

// The dots take 3 of the maximum and the end gets the odd character: 10 leaves 7, split 3 and 4,
// while 11 leaves 8, split 4 and 4. A maximum of 2 has room for nothing but dots.
TEST(VFileName, AbbreviateKeepsStartAndEnd) {
    VFileName longName("abcdefghijklmnop", 2, false);
    EXPECT_EQ(text(longName.Abbreviate(10, false)), "abc...mnop");
    EXPECT_EQ(text(longName.Abbreviate(11, false)), "abcd...mnop");
    EXPECT_EQ(text(longName.Abbreviate(2, false)), "..");
    EXPECT_EQ(text(VFileName("abc", 2, false).Abbreviate(10, true)), "abc       ");
    // Tests both sides of the default limit: exactly 2048 characters are returned uncut, and 2049
    // are shortened to 2048 in total, dots included.
    const std::string big(2048, 'x');
    EXPECT_EQ(text(VFileName(big, 2, false).Abbreviate(0, false)), big);
    EXPECT_EQ(VFileName(big + "y", 2, false).Abbreviate(0, false).GetLength(), 2048);
}

TEST(VFileName, DumpShowsMixedBytes) {
    const std::string mixed = bytes({0x82, 0x82, 0x01, 'a', 0x02, 'b', 'c', 0x01, 'f', 0x01, 't'});
    // Length bytes and elements run together without a divider, so "0x2bc" is the length 2
    // followed by "bc", not one hexadecimal number.
    EXPECT_EQ(text(VFileName(mixed.c_str(), 119, false).Dump()), "0x820x820x1a0x2bc0x1f0x1t");
    EXPECT_EQ(text(VFileName("/a/f", 2, false).Dump()), "/a/f");
    EXPECT_EQ(text(VFileName::CharToHex('~')), "~");
    EXPECT_EQ(text(VFileName::CharToHex('\x7f')), "0x7f");
    // The "#" flag of printf adds no "0x" to a zero value, hence the bare "0".
    EXPECT_EQ(text(VFileName::CharToHex('\0')), "0");
}

TEST(VFileName, MatchesWildcardPatterns) {
    struct Case {
        const char* name;
        const char* pattern;
        int nameSpace;
        int flags;
        bool expected;
    };
    for (const Case& c : {
             Case{"/d/x.txt", "/d/*.*", 2, 0, true},
             Case{"/d/x.txt", "/d/*.doc", 2, 0, false},
             Case{"/d/x.txt", "/D/X.TXT", 0, 0, true},
             Case{"/d/x.txt", "/D/X.TXT", 2, 0, false},
             Case{"/d/x", "/d/*.*", 2, 0, true},       // "*.*" is every file
             Case{"/d/foo.txt", "/d/f*", 2, 0, true},  // a trailing "*" takes the name alone
             Case{"/d/foo.txt", "/d/f", 2, 0, false},
             Case{"/d/foo.txt", "/d/*", 2, 0, true},
             Case{"/d/foo.txt", "/d/*.t?t", 2, 0, true},
             Case{"/d/aba.c", "/d/*a.c", 2, 0, true},  // glob rules: last occurrence
             Case{"/d/", "/d/", 2, 0, true},           // no file part on either side
             Case{"/d/f", "/d/", 2, 0, false},
             Case{"/d/e/f.c", "/d/*.c", 2, 0, false},
             Case{"/d/e/f.c", "/d/./*.c", 2, 0, true},
             Case{"/d/e/f.c", "/x/*.c", 2, 4, true},
             Case{"/d/e/f.c", "/d/e/zz", 2, 8, true},
             Case{"C:\\d\\f.c", "D:\\d\\f.c", 0, 0, false},
             Case{"C:\\d\\f.c", "D:\\d\\f.c", 0, 2, true},
         }) {
        VFileName name(c.name, c.nameSpace, false);
        VFileName pattern(c.pattern, c.nameSpace, false);
        EXPECT_EQ(name.Matches(pattern, c.flags), c.expected) << c.name << " / " << c.pattern;
    }
    VFileName name("/d/f", 2, false);
    VFileName bad(bytes({0x01}).c_str(), 119, false);
    // A pattern that cannot be parsed simply does not match. Matches has no separate failure
    // value, so callers cannot tell the two apart.
    EXPECT_FALSE(name.Matches(bad, 0));
}

TEST(VFileName, CompareOrdersAndContains) {
    VFileName name("/a/b/c", 2, false);
    VFileName above("/a/b", 2, false);
    VFileName same("/a/b/c", 2, false);
    VFileName below("/a/b/c/d", 2, false);
    // "/a/b" names a place that contains /a/b/c, which gives 255 instead of an order. The relation
    // is one-way: against the deeper /a/b/c/d the result is the ordinary 1.
    EXPECT_EQ(name.Compare(above, 0), 255);
    EXPECT_EQ(name.Compare(same, 0), 0);
    EXPECT_EQ(name.Compare(below, 0), 1);
    EXPECT_EQ(name.Compare(above, 0), 255);  // repeatable on the same objects
    VFileName bad(bytes({0x01}).c_str(), 119, false);
    EXPECT_EQ(name.Compare(bad, 0), -999);
}

TEST(VFileName, DirectoryContainment) {
    struct Case {
        const char* name;
        const char* other;
        int sameDirectory;
        bool inTree;
    };
    // The two queries read the other name differently. CheckInSameDirectory uses only its levels,
    // while IsInFileTree takes its file part as one more level. For /a/bx/c/f and "/a/b" the
    // directory /a contains the name, giving 2, but the level bx is not b, so it is outside the
    // tree.
    for (const Case& c : {
             Case{"/a/b/f", "/a/b/g", 1, false},    // same levels
             Case{"/a/b/c/f", "/a/b/g", 2, false},  // below other's directory
             Case{"/a/f", "/a/b/g", 0, false},      // above it
             Case{"/a/x/f", "/a/b/g", 0, false},    // elsewhere
             Case{"/a/b/c/f", "/a/*/b", 2, false},
             Case{"/a/b/c/f", "/a/b", 2, true},  // the tree's file part is its top
             Case{"/a/b/c/f", "/a/b*", 2, true},
             Case{"/a/bx/c/f", "/a/b", 2, false},
             Case{"/a/b/c/f", "/a/", 2, true},  // no file part: the whole folder
             Case{"/f", "/g", 1, false},
         }) {
        VFileName name(c.name, 2, false);
        VFileName other(c.other, 2, false);
        EXPECT_EQ(name.CheckInSameDirectory(other), c.sameDirectory) << c.name << " / " << c.other;
        EXPECT_EQ(name.IsInFileTree(other), c.inTree) << c.name << " / " << c.other;
    }
}

TEST(VFileName, TruncateToTheFirstLevelBelowTheBase) {
    struct Case {
        const char* name;
        const char* base;
        bool check;
        int result;
        const char* after;
    };
    // The base's own file part g plays no role. Under the directory /a the next level of /a/b/c/f
    // is b, which becomes the file part, and the result is its length 1; bc.d gives 4. The check
    // flag only adds the containment test: with no level below the base the result is -1 even
    // without it. Both failures leave the name as it was.
    for (const Case& c : {
             Case{"/a/b/c/f", "/a/g", false, 1, "/a/b"}, Case{"/a/b/c/f", "/g", false, 1, "/a"},
             Case{"/a/bc.d/e/f", "/a/g", true, 4, "/a/bc.d"},
             Case{"/x/b/c/f", "/a/g", true, -1, "/x/b/c/f"},  // outside the base
             Case{"/a/f", "/a/g", false, -1, "/a/f"},         // no level below the base
         }) {
        VFileName name(c.name, 2, false);
        VFileName base(c.base, 2, false);
        EXPECT_EQ(name.TruncateToDirectory(base, c.check), c.result) << c.name;
        EXPECT_STREQ(name.GetName(), c.after) << c.name;
    }
    // The old file part goes with its extension, so nothing of f.x is left behind b.
    VFileName dos("C:\\a\\b\\c\\f.x", 0, false);
    VFileName base("C:\\a\\", 0, false);
    EXPECT_EQ(dos.TruncateToDirectory(base, true), 1);
    EXPECT_STREQ(dos.GetName(), "C:\\a\\b");
}

TEST(VFileName, SpecificityOrdersSelections) {
    struct Case {
        const char* name;
        const char* other;
        int nameSpace;
        int expected;
    };
    // A plain name beats a wildcard, "?" beats "*", a deeper path beats a shallower one and a
    // named level beats the "." marker. With the same wildcards the longer text wins. Swapping the
    // two names flips the sign, and equal selections give 0.
    for (const Case& c : {
             Case{"/a/b.txt", "/a/*.txt", 2, 1},
             Case{"/a/x?.txt", "/a/x*.txt", 2, 1},
             Case{"/a/b/c/*", "/a/b/*", 2, 1},
             Case{"/a/./*", "/a/b/*", 2, -1},
             Case{"/a/*.txt", "/a/b.txt", 2, -1},
             Case{"/a/x*y", "/a/x*", 2, 1},  // the same wildcard, longer text
             Case{"/a/x*", "/a/x*", 2, 0},
             Case{"/a/f", "/a/./", 2, 1},         // no file parts: the marker decides
             Case{"C:\\a\\f", "*:\\a\\f", 0, 1},  // a "*" device is the least specific
             Case{"*:\\a\\f", "C:\\a\\f", 0, -1},
         }) {
        VFileName name(c.name, c.nameSpace, false);
        VFileName other(c.other, c.nameSpace, false);
        EXPECT_EQ(name.CompareIfSpecificAs(other), c.expected) << c.name << " / " << c.other;
    }
}

TEST(VFileName, CharCompare) {
    EXPECT_EQ(VFileName::CharCompare("abc", "abd", 3, false), -1);
    EXPECT_EQ(VFileName::CharCompare("abc", "abd", 2, false), 0);
    EXPECT_EQ(VFileName::CharCompare("ABC", "abc", 3, true), 0);
    // 'A' is 0x41 and 'a' is 0x61, so without folding upper case sorts first.
    EXPECT_EQ(VFileName::CharCompare("ABC", "abc", 3, false), -1);
    EXPECT_EQ(VFileName::CharCompare("ab", "ab", 10, false), 0);  // stops at the NUL
    // A count of 0 compares nothing and reports equality even for different texts, unlike a
    // negative count, which still compares one character.
    EXPECT_EQ(VFileName::CharCompare("b", "a", 0, false), 0);
    EXPECT_EQ(VFileName::CharCompare("ab", "aa", -5, false), 0);  // the first characters only
    // 0xe9 is 233 as an unsigned byte and sorts after 'e' (101). As a signed char it would be -23
    // and the order would turn round.
    EXPECT_EQ(VFileName::CharCompare("\xe9", "e", 1, false), 1);  // unsigned bytes
}

TEST(VFileName, LevelsAndPathTexts) {
    struct LevelCase {
        const char* name;
        int nameSpace;
        bool raw;
        int levels;
        bool dot;
    };
    // The parsed count stops at the "." marker: /a/b/./c/f has 2 levels, a and b. The raw count is
    // separators less one, so "/a/b/f" gives 3 - 1 = 2, and "a\b\f", with no leading separator,
    // gives 2 - 1 = 1. Without any separator it stays at 0 and does not go negative.
    for (const LevelCase& c : {
             LevelCase{"/a/b/./c/f", 2, false, 2, true},
             LevelCase{"/a/b/c/f", 2, false, 3, false},
             LevelCase{"/f", 2, false, 0, false},
             LevelCase{"/./f", 2, false, 0, true},
             LevelCase{"/a/b/f", 2, true, 2, false},
             LevelCase{"/a/b/", 2, true, 2, false},
             LevelCase{"C:\\a\\f", 0, true, 1, false},
             LevelCase{"a\\b\\f", 0, true, 1, false},
             LevelCase{"f", 0, true, 0, false},
         }) {
        VFileName name(c.name, c.nameSpace, false);
        // Starts as the opposite of the expected value, so the check fails unless the call writes
        // dot, in the raw form too.
        bool dot = !c.dot;
        EXPECT_EQ(name.GetNbOfLevels(&dot, c.raw), c.levels) << c.name;
        EXPECT_EQ(dot, c.dot) << c.name;
    }

    VFileName name("/a/b/c/f", 2, false);
    EXPECT_STREQ(name.GetPathPart(2, false, false, false), "b");
    EXPECT_STREQ(name.GetPathPart(2, true, false, false), "a/b");
    EXPECT_STREQ(name.GetPathPart(2, false, false, true), "b/c");
    // With both set, toEnd decides where the text ends, so prefix with level 1 yields the whole
    // path and not just "a".
    EXPECT_STREQ(name.GetPathPart(1, true, false, true), "a/b/c");
    EXPECT_STREQ(name.GetPathPart(3, false, false, false), "c");
    // Levels count from 1, and one outside the path gives the empty text instead of an error. The
    // same holds for level 0 below.
    EXPECT_STREQ(name.GetPathPart(4, false, false, false), "");
    EXPECT_STREQ(name.GetPathPart(0, false, false, false), "");
    EXPECT_STREQ(name.GetPathPart(2, false, true, false), "b");
    EXPECT_STREQ(name.GetPathPart(2, true, true, false), "a/b");
    // In the raw form too, the text behind the last separator is the file part f and not a fourth
    // level.
    EXPECT_STREQ(name.GetPathPart(4, false, true, false), "");
    EXPECT_THROW(name.GetPathPart(1, false, true, true), qk::PreconditionError);
    EXPECT_EQ(name.GetLastPathPart(), "a/b/c");
    EXPECT_EQ(VFileName("/a/b/./c/f", 2, false).GetLastPathPart(), "a/b");

    // In the mixed form the marker is an element of its own, length 1 and ".". Only "a" stands
    // before it, so the count is 1 and dot is set.
    const std::string mixed = bytes({0x80, 0x83, 0x01, 'a', 0x01, '.', 0x01, 'c'});
    bool dot = false;
    EXPECT_EQ(VFileName(mixed.c_str(), 119, false).GetNbOfLevels(&dot, false), 1);
    EXPECT_TRUE(dot);

    EXPECT_EQ(VFileName("/a/b*/f", 2, false).getWildDir(), "b*");
    // A wildcard in a higher level does not count; only the deepest one is examined.
    EXPECT_EQ(VFileName("/a*/b/f", 2, false).getWildDir(), "");
    EXPECT_EQ(VFileName("/f", 2, false).getWildDir(), "");
    EXPECT_EQ(VFileName("/a/bbbbb/f.txt", 2, false).getMaxPartLength(), 5);
    // The file part counts whole, with its dot: "f.txtx" is 6 and beats the level bb.
    EXPECT_EQ(VFileName("/a/bb/f.txtx", 2, false).getMaxPartLength(), 6);
}

TEST(VFileName, ParentDriveAndRootPaths) {
    VFileName name("/a/b/f", 2, false);
    EXPECT_STREQ(name.GetParentPath(false), "/a/b/");
    EXPECT_STREQ(name.GetParentPath(true), "/a/");
    EXPECT_STREQ(VFileName("f", 2, false).GetParentPath(false), "");
    // There is no separator before the last one, so the grandparent is empty and not "/".
    EXPECT_STREQ(VFileName("/f", 2, false).GetParentPath(true), "");
    EXPECT_STREQ(VFileName("C:\\a\\f", 0, false).GetParentPath(false), "C:\\a\\");
    // Name space 3 has no separator to search for. The failure is a thrown int, so handlers for
    // VError* do not catch it.
    EXPECT_THROW(VFileName("/f", 3, false).GetParentPath(false), int);

    struct Case {
        const char* name;
        int nameSpace;
        const char* drive;
        const char* root;
    };
    // The drive path is taken from the text up to its first separator, which is why "a/f" gives
    // "a/". The root path is built from the device element, so a name without a device has none,
    // and it ends in a backslash even where the name space uses "/": "vol:/a" gives "vol:\".
    for (const Case& c : {
             Case{"C:\\a\\f", 0, "C:\\", "C:\\"},
             Case{"\\\\srv\\shr\\d\\f", 8, "\\\\srv\\shr\\", "\\\\srv\\shr\\"},
             Case{"\\a\\f", 0, "", ""},
             Case{"/a/f", 2, "/", ""},
             Case{"a/f", 2, "a/", ""},
             Case{"f", 2, "", ""},
             Case{"", 2, "", ""},
             Case{"vol:/a", 9, "vol:/", "vol:\\"},
         }) {
        VFileName n(c.name, c.nameSpace, false);
        EXPECT_STREQ(n.GetDrivePath(), c.drive) << c.name;
        EXPECT_STREQ(n.GetRootPath(), c.root) << c.name;
    }
    EXPECT_THROW(VFileName("/f", 3, false).GetDrivePath(), int);
}

TEST(VFileName, AdjustPathAppliesAPathText) {
    struct Case {
        const char* name;
        int nameSpace;
        const char* text;
        bool isFolder;
        int result;
        const char* after;
    };
    // A relative text continues from the name's levels, and the old file part is dropped:
    // "/base/old" with the folder "sub" gives "/base/sub/". For "../y" the level x is left first,
    // then y is added. A text starting with a separator replaces the levels but keeps the device
    // C:, and one with its own device replaces that as well.
    for (const Case& c : {
             Case{"/base/", 2, "sub/f.txt", false, 1, "/base/sub/f.txt"},
             Case{"/base/old", 2, "sub", true, 1, "/base/sub/"},
             Case{"/base/x/", 2, "../y", true, 1, "/base/y/"},
             Case{"/base/", 2, "./sub", true, 1, "/base/sub/"},  // "." is the same folder
             Case{"C:\\base\\", 0, "D:\\x\\f", false, 1, "D:\\x\\f"},
             Case{"C:\\base\\", 0, "\\x\\f", false, 1, "C:\\x\\f"},
             Case{"C:\\base\\", 0, "x\\f", false, 1, "C:\\base\\x\\f"},
         }) {
        VFileName name(c.name, c.nameSpace, false);
        EXPECT_EQ(name.AdjustPath(c.text, c.isFolder), c.result) << c.name << " + " << c.text;
        EXPECT_STREQ(name.GetName(), c.after) << c.name << " + " << c.text;
    }
}

// A NUL byte inside a name damages it: the name never parses, so every operation that
// needs its parts fails cleanly and leaves the name as it was, instead of working on a
// descriptor of the whole text with the part texts cut at the NUL.
TEST(VFileName, ANameHoldingANulNeverParses) {
    // The explicit length 30 keeps the bytes behind the NUL; built from the literal alone, the
    // string would end after "d".
    const std::string level = std::string("d\0ir2-long-enough-to-leave-sso", 30);
    // The length byte 0x1e is 30 and counts the NUL, so the lengths agree with the elements and
    // the NUL is the only reason left for the parse to fail.
    const std::string mixed = bytes({0x81, 0x82, 4}) + "dir1" + bytes({0x1e}) + level +
                              bytes({8}) + "file.txt";
    const std::string posix = std::string("/etc/./a\0bcdefghijklmnopqrstuvwxyz/x", 36);
    struct Case {
        std::string name;
        int nameSpace;
        std::string repaired;  // the same name with the NUL replaced
    };
    // The NUL stands inside a directory level in the first three names and at the very end in the
    // last, where a C string comparison would see just "/a/f.txt".
    for (const Case& c : {Case{mixed, NAM_NS_MIXED, "x"}, Case{posix, NAM_NS_NFS, "x"},
                          Case{std::string("C:\\a\0b\\f.txt", 12), NAM_NS_DOS, "x"},
                          Case{std::string("/a/f.txt\0", 9), NAM_NS_NFS, "x"}}) {
        SCOPED_TRACE(qk::test::describe_parts(c.name, c.nameSpace));
        VFileName name(c.name, c.nameSpace, false);
        EXPECT_EQ(name.Descriptorize(), -1);
        // A failed SetPart may return 0 or a negative parse result, so the test accepts anything
        // below 1.
        EXPECT_LT(name.SetPart(NAM_CODE_LAST_LEVEL, "new"), 1);
        EXPECT_EQ(text(name.GetName()), c.name);
        int length = 0;
        EXPECT_EQ(text(name.GetPart(NAM_CODE_FILE, &length)), "");
        EXPECT_EQ(length, -1);
        EXPECT_EQ(name.GetNbOfLevels(nullptr, false), 0);
        EXPECT_EQ(text(name.GetPathPart(1, false, false, false)), "");
        EXPECT_FALSE(name.Matches(name, 0));
        EXPECT_FALSE(name.Convert(NAM_NS_WIN32));
        EXPECT_LE(name.AdjustPath("sub/f", false), 0);
        EXPECT_EQ(text(name.GetName()), c.name);

        VFileName base("/etc/", NAM_NS_NFS, true);
        // With check off, containment is not tested, so the -1 comes from the damaged name itself.
        // Below, a damaged base fails in the same way and must leave the intact name alone.
        EXPECT_EQ(name.TruncateToDirectory(base, false), -1);
        VFileName plain("/etc/a/b/f", NAM_NS_NFS, false);
        EXPECT_EQ(plain.TruncateToDirectory(name, false), -1);
        EXPECT_STREQ(plain.GetName(), "/etc/a/b/f");

        // The same name without its NUL is an ordinary one.
        std::string repaired = c.name;
        // Replacing the byte instead of erasing it keeps the level at 30 characters, so the length
        // byte of the mixed name still fits.
        repaired[repaired.find('\0')] = c.repaired[0];
        VFileName fixed(repaired, c.nameSpace, false);
        EXPECT_EQ(fixed.Descriptorize(), 1);
    }

    // The edits a selection text goes through (make it a folder, then a wildcard of all its
    // files) fail instead of producing a name.
    VFileName folder(posix, NAM_NS_NFS, true);
    EXPECT_EQ(text(folder.GetPart(NAM_CODE_FILE_NAME)), "");
    EXPECT_LT(folder.SetPart(NAM_CODE_FILE_NAME, "*"), 1);
    EXPECT_EQ(text(folder.GetName()), posix + "/");
    // The raw operations measure the whole text.
    EXPECT_EQ(folder.GetNbOfLevels(nullptr, true), 4);

    // A part text holding a NUL is refused, also by the throwing form.
    VFileName good("/a/f.txt", NAM_NS_NFS, false);
    // The std::string overload is needed here, because a const char* would end at the NUL and pass
    // as a plain "b".
    EXPECT_EQ(good.SetPart(NAM_CODE_LAST_LEVEL, std::string("b\0c", 3)), 0);
    EXPECT_STREQ(good.GetName(), "/a/f.txt");
    EXPECT_EQ(qk::test::raised_by([&] {
                  good.SetPart(NAM_CODE_FILE, std::string("g\0", 2), true);
              }),
              qk::test::expected_error(40, 4352, {"SetPart"}));
    EXPECT_STREQ(good.GetName(), "/a/f.txt");
}

using VFileNameTrace = qk::test::RecordingTraceTest;

TEST_F(VFileNameTrace, ParsingIsTracedUnderFileDetail) {
    // With the category off a parse leaves no record. This object is parsed from now on, so the
    // traced half below needs a fresh one.
    VFileName quiet("/a/f", 2, false);
    quiet.Descriptorize();
    EXPECT_TRUE(records().empty());

    ASSERT_TRUE(categories("FILE_DETAIL"));
    VFileName name("/a/f", 2, false);
    name.GetPart(14);
    name.GetPart(13);  // parsed once
    // Two part queries cause one parse, because the second reads the descriptor the first one
    // stored. A second record would mean that the parse is being repeated.
    ASSERT_EQ(records().size(), 1u);
    const std::string& record = records()[0];
    EXPECT_NE(record.find("Descriptorize"), std::string::npos) << record;
    // The block's address differs from run to run, so the record is checked in pieces around it
    // and not as a whole.
    EXPECT_NE(record.find("m_partBlock ["), std::string::npos) << record;
    EXPECT_NE(record.find("] m_name [/a/f] m_nameSpace [2] m_flags [0]"), std::string::npos)
        << record;
}

}  // namespace
