// Tests of wildcard matching and ordering: the two element matchers with their different
// rules, the part comparisons, name matching, raw-list matching and ordering with
// containment.
#include "names/name_matching.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "names/name_parts.h"
#include "names/name_test_support.h"
#include "names/raw_selection_list.h"

namespace {

using qk::test::bytes;

// Each side carries its own name space, because one case-sensitive side is enough to stop the
// folding: "a*c" matches "ABC" with 0 on both sides and fails once either side is 2 or 9. The
// expected value is the exact result, not just zero or non-zero, since nam_wildcmp also orders.
TEST(WildCompare, ElementsMatchAndOrder) {
    struct Case {
        const char* pattern;
        int patternNs;
        const char* name;
        int nameNs;
        int expected;
    };
    // In "*a" against "aba" the run "a" is taken at index 0, so "ba" is left over and the result
    // is -1, although a later "a" would have ended the name. "B" against "a" shows the folding in
    // the order: folded, 'b' follows 'a' and gives 1; in name space 2 the byte 'B' (0x42) precedes
    // 'a' (0x61) and gives -1.
    const std::vector<Case> cases = {
        {"abc?", 0, "abc", 0, 0},  // a lone trailing "?" matches the empty end
        {"abc*", 0, "abc", 0, 0},
        {"abc??", 0, "abc", 0, 1},
        {"?*", 0, "", 0, 1},
        {"*", 0, "", 0, 0},
        {"a*c", 0, "abc", 0, 0},
        {"a*c", 0, "ABC", 0, 0},  // letters fold outside NFS and AS/400
        {"a*c", 2, "ABC", 0, 1},  // either side NFS: case counts
        {"a*c", 0, "ABC", 9, 1},
        {"ab*cd", 0, "abxcd", 0, 0},
        {"*.txt", 0, "a.txt", 0, 0},
        {"*.*", 0, "a.b.c", 0, 0},
        {"*a", 0, "aba", 0, -1},    // the run after a star is taken at its first occurrence
        {"*xyz", 0, "ab", 0, -1},   // the rest of the name is shorter than the run
        {"a*q", 0, "abcd", 0, 1},   // run absent: compared where it last fits ('q' > 'd')
        {"a*b", 0, "axxc", 0, -1},  // ... ('b' < 'c')
        {"abc", 0, "abd", 0, -1},
        {"abd", 0, "abc", 0, 1},
        {"ab", 0, "abc", 0, -1},  // name left over
        {"", 0, "", 0, 0},
        {"", 0, "a", 0, -1},
        {"B", 0, "a", 0, 1},  // folded bytes order
        {"B", 2, "a", 2, -1},
    };
    for (const Case& c : cases) {
        // The matcher takes explicit lengths, so the terminating NUL is not part of either element
        // and an empty string arrives as length 0.
        EXPECT_EQ(nam_wildcmp(c.pattern, static_cast<int>(std::strlen(c.pattern)), c.patternNs,
                              c.name, static_cast<int>(std::strlen(c.name)), c.nameNs),
                  c.expected)
            << c.pattern << " / " << c.name;
    }
}

// Both sides share one name space here. "a*" against "ab" gives -1 because '*' (0x2A) is compared
// as an ordinary byte and precedes 'b' (0x62); as a wildcard it would have matched with 0.
TEST(WildCompare, RawComparisonHasNoWildcards) {
    struct Case {
        const char* first;
        const char* second;
        int nameSpace;
        int expected;
    };
    const std::vector<Case> cases = {
        {"abc", "abd", 0, -1}, {"abc", "ab", 0, 1}, {"ab", "abc", 0, -1}, {"ABC", "abc", 0, 0},
        {"ABC", "abc", 2, -1}, {"a*", "ab", 0, -1}, {"", "", 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nam_rawcmp(c.first, static_cast<int>(std::strlen(c.first)), c.nameSpace, c.second,
                             static_cast<int>(std::strlen(c.second)), c.nameSpace),
                  c.expected)
            << c.first << " / " << c.second;
    }
}

// The name comes first and the pattern second, the reverse of nam_wildcmp, and the result is true
// for a match rather than 0. Two rows pin the difference between the matchers: "*a" matches "aba"
// here but orders as -1 there, and "abc?" does not match "abc" here but does there.
TEST(PartMatches, GlobOfLevelsAndFileElements) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignoreCase;
        bool expected;
    };
    // In "aXbXc" against "a*b" the last "b" is at index 2 and "Xc" still follows it, so the match
    // fails even though the run was found. With "a*c" the last "c" is the end of the name and the
    // match holds.
    const std::vector<Case> cases = {
        {"report", "*?zzz", false, true},  // a "?" right after stars matches whatever follows
        {"aXbXc", "a*c", false, true},
        {"aXbXc", "a*b", false, false},
        {"aba", "*a", false, true},  // a run ending the pattern: its last occurrence
        {"xaybz", "*a*b*", false, true},
        {"xaybz", "*a*c*", false, false},
        {"a.b.c", "*.c", false, true},
        {"abc", "abc", false, true},
        {"abc", "ab", false, false},
        {"ab", "abc", false, false},
        {"abc", "abc*", false, true},
        {"abc", "abc**", false, false},  // after the name only "" or a single "*" may remain
        {"abc", "abc?", false, false},
        {"abc", "*", false, true},
        {"", "*", false, true},
        {"", "", false, true},
        {"", "?", false, false},
        {"ABC", "abc", true, true},
        {"ABC", "abc", false, false},
        {"ABC", "a*", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nam_partmatches(c.name, c.pattern, c.ignoreCase), c.expected)
            << c.name << " / " << c.pattern;
    }

    // The text has to be a writable array, because strupr changes it in place and returns the same
    // pointer; a string literal must not be modified. The dot and the digit come back unchanged.
    char text[] = "MiXed.Case1";
    EXPECT_STREQ(strupr(text), "MIXED.CASE1");
}

// Keeps a text together with the descriptor parsed from it, since the part comparisons need both.
// The text is a member rather than a borrowed pointer, so it lives as long as the descriptor that
// describes it.
struct Parsed {
    Parsed(std::string t, int n) : text(std::move(t)), ns(n) {
        // Any result other than 1 counts as a failed parse. The descriptor is then cleared, so
        // that the comparisons get a defined descriptor instead of whatever the parse left behind.
        if (nam_fmt2dsc(&dsc, text.c_str(), ns, 0) != 1) qk::names::clear_descriptor(dsc);
    }
    // The pointer leads into this object's own descriptor and is valid only while the object
    // lives.
    const prtblk* part(int p) const { return &dsc.parts[p]; }
    std::string text;
    int ns;
    namblk dsc;
};

// Parses both texts in one name space and compares their path parts alone, so the file name at the
// end of a case such as "/a/b/c/f" has no effect on the result. The default name space 2 is NFS,
// where case counts.
int pathcmp(const char* pattern, const char* name, int ns = 2) {
    const Parsed p(pattern, ns);
    const Parsed n(name, ns);
    return nam_pathcmp(p.part(NAM_PATH), p.text.c_str(), ns, n.part(NAM_PATH), n.text.c_str(), ns);
}

// The marker may stand for no level at all, which is why "/a/./x/" matches "/a/x/". The pattern
// levels after it are held against the end of the name's path: "/a/x/b/x/" ends in "x" and
// matches, while "/a/b/x/y/" ends in "y" and gives 1, although an "x" occurs earlier.
TEST(PartCompare, PathsWithTheRecursionMarker) {
    struct Case {
        const char* pattern;
        const char* name;
        int nameSpace;
        int expected;
    };
    const std::vector<Case> cases = {
        {"/a/./", "/a/b/c/f", 2, 0},  // pattern ends with the marker: everything below a
        {"/a/./", "/a/", 2, 0},
        {"/a/./", "/x/b/", 2, 1},
        {"/a/./x/", "/a/b/x/", 2, 0},
        {"/a/./x/", "/a/x/", 2, 0},
        {"/a/./x/", "/a/b/x/y/", 2, 1},  // deeper levels only when the last levels agree
        {"/a/./x/", "/a/x/b/x/", 2, 0},
        {"/a/./x/", "/a/b/c/", 2, 1},
        {"/f", "/f", 2, 0},  // no levels on either side
        {"/f", "/a/f", 2, 1},
        {"/a/b/", "/a/", 2, 1},  // name levels run out
        {"/a/", "/a/b/", 2, 1},  // name has more, no marker
        {"/a*/?/", "/abc/d/", 2, 0},
        {"\\A\\", "\\a\\", 0, 0},
        {"/A/", "/a/", 2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathcmp(c.pattern, c.name, c.nameSpace), c.expected)
            << c.pattern << " / " << c.name;
    }
}

// Only match or no match is checked, because the sign of a failed file comparison is not what
// these cases are about. Outside NFS ".profile" is seen as "" and ".profile", so "*.*" fits both
// elements, whereas "*.profile" offers an extension without the dot and fails.
TEST(PartCompare, FilePartsAndLeadingDots) {
    struct Case {
        const char* pattern;
        const char* name;
        int nameSpace;
        bool matches;
    };
    // A pattern may have one element more than the name only if that element is "*": in NFS "f.*"
    // matches "f", but "f.t" does not. The other way round there is no such allowance, so "f" does
    // not match "f.txt".
    const std::vector<Case> cases = {
        {"*.*", ".profile", 0, true},         // .profile is an empty name with that extension
        {"*.profile", ".profile", 0, false},  // ... whose extension keeps its dot
        {".profile", ".profile", 0, true},
        {"*.*", ".profile", 2, true},  // NFS: one element; the spare "*" is allowed
        {"f", "f.txt", 2, false},
        {"f.*", "f", 2, true},
        {"f.t", "f", 2, false},
        {"F.TXT", "f.txt", 0, true},
    };
    for (const Case& c : cases) {
        const Parsed p(c.pattern, c.nameSpace);
        const Parsed n(c.name, c.nameSpace);
        EXPECT_EQ(nam_filecmp(p.part(NAM_FILE), p.text.c_str(), c.nameSpace, n.part(NAM_FILE),
                              n.text.c_str(), c.nameSpace) == 0,
                  c.matches)
            << c.pattern << " / " << c.name;
    }

    // Node parts go through the same element matching: the equal node gives 0, and so does a lone
    // "*" in the node's place.
    const Parsed p("HOST::x", 0);
    const Parsed n("HOST::x", 0);
    const Parsed star("*::x", 0);
    EXPECT_EQ(nam_nodecmp(p.part(NAM_NODE), p.text.c_str(), 0, n.part(NAM_NODE), n.text.c_str(), 0),
              0);
    EXPECT_EQ(
        nam_nodecmp(star.part(NAM_NODE), star.text.c_str(), 0, n.part(NAM_NODE), n.text.c_str(), 0),
        0);
    // Device parts can hold several elements, and the counts need not agree. "C" against "C", "D"
    // runs out first and gives -1; "C", "*" against "C" gives 0 because the spare element is "*";
    // "C", "D" against "C" gives 1 because the spare element is a literal.
    const Parsed twoDevices("C:D:x", 0);
    const Parsed oneDevice("C:x", 0);
    const Parsed starDevices("C:*:x", 0);
    EXPECT_EQ(nam_devicecmp(oneDevice.part(NAM_DEVICE), "C:x", 0, twoDevices.part(NAM_DEVICE),
                            "C:D:x", 0),
              -1);
    EXPECT_EQ(nam_devicecmp(starDevices.part(NAM_DEVICE), "C:*:x", 0, oneDevice.part(NAM_DEVICE),
                            "C:x", 0),
              0);
    EXPECT_EQ(nam_devicecmp(twoDevices.part(NAM_DEVICE), "C:D:x", 0, oneDevice.part(NAM_DEVICE),
                            "C:x", 0),
              1);
}

// The result is a truth value, 1 for selected and 0 for not, the opposite sense of the part
// comparisons, where 0 is the match. Pattern and name each have a name space, and the flags drop
// single parts from the comparison.
TEST(NameMatch, PatternsSelectNames) {
    struct Case {
        std::string pattern;
        int patternNs;
        std::string name;
        int nameNs;
        unsigned flags;
        int expected;
    };
    // These two texts differ only in their last byte, 'c' against 'd'. With flags 0 that
    // difference decides and the result is 0; with NAM_MATCH_NAME_EXT the file parts count only as
    // name and extension, the difference falls outside them, and the result is 1.
    const std::string threeA = bytes({0x83, 0x80, 1, 'a', 1, 'b', 1, 'c'});
    const std::string threeB = bytes({0x83, 0x80, 1, 'a', 1, 'b', 1, 'd'});
    const std::vector<Case> cases = {
        {"/d/*.*", 2, "/d/x.txt", 2, 0, 1},
        {"/d/*.*", 2, "/d/x", 2, 0, 1},
        {"/d/*.*", 2, "/d/e/x.txt", 2, 0, 0},
        {"*.*", 2, "/any/where/f.c", 2, 0, 1},  // no path, no leading "/": any directory
        {"*.c", 2, "/any/where/f.c", 2, 0, 1},
        {"/d/f", 2, "/d/f.txt", 2, 0, 0},  // the name has an extension the pattern lacks
        {"/d/", 2, "/d/x.txt", 2, 0, 1},   // no file part: every file of the directory
        {"/f", 2, "/a/f", 2, 0, 0},        // leading "/": the name's levels must match
        {"f", 2, "/a/f", 2, 0, 1},
        {"/a/./*.c", 2, "/a/b/c/x.c", 2, 0, 1},
        {"/a/./*.c", 2, "/b/x.c", 2, 0, 0},
        {"C:\\d\\*.txt", 0, "c:\\D\\x.TXT", 0, 0, 1},
        {"C:\\d\\*.txt", 0, "E:\\d\\x.txt", 0, 0, 0},
        {"C:\\d\\*.txt", 0, "E:\\d\\x.txt", 0, NAM_MATCH_NO_DEVICE, 1},
        {"/x/f", 2, "/d/f", 2, NAM_MATCH_NO_PATH, 1},
        {"/d/zzz", 2, "/d/f", 2, NAM_MATCH_NO_FILE, 1},
        {"/D/X.TXT", 2, "/d/x.txt", 2, 0, 0},
        {"\\D\\X.TXT", 0, "/d/x.txt", 0, 0, 1},
        {threeA, 119, threeB, 119, 0, 0},  // three file elements are all compared
        {threeA, 119, threeB, 119, NAM_MATCH_NAME_EXT, 1},
        {threeA, 119, threeA, 119, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nam_fmtmatch(c.pattern.c_str(), c.patternNs, c.name.c_str(), c.nameNs, c.flags),
                  c.expected)
            << c.pattern << " / " << c.name << " flags " << c.flags;
    }
}

// Patterns of every name space, each with names it selects and names it does not.
TEST(NameMatch, PatternsOfEveryNameSpaceCheckedBothWays) {
    // One name space serves the pattern and all its names. Each pattern needs names on both lists:
    // the selected ones catch a match that is too narrow, the others one that is too wide.
    struct Case {
        std::string pattern;
        int nameSpace;
        std::vector<std::string> selected;
        std::vector<std::string> notSelected;
    };
    const std::vector<Case> cases = {
        {"/home/*/src/*.c", NAM_NS_NFS, {"/home/ann/src/x.c", "/home//ann/src/x.c"},
         {"/home/ann/src/x.h", "/home/ann/src/sub/x.c", "/HOME/ann/src/x.c", "/home/src/x.c"}},
        {"/data/./*.log", NAM_NS_NFS, {"/data/a.log", "/data/x/y/z.log"},
         {"/other/a.log", "/data/a.txt", "/x/data/a.log"}},
        {"/data/./x/*.log", NAM_NS_NFS, {"/data/x/a.log", "/data/p/q/x/a.log"},
         {"/data/a.log", "/data/x/y/a.log"}},
        {"*.txt", NAM_NS_NFS, {"/a/b.txt", "b.txt", "/b.txt"}, {"/a/b.txt.gz", "/a/txt"}},
        // A trailing "?" of a file element also matches its empty end.
        {"/a/f?.*", NAM_NS_NFS, {"/a/f1.c", "/a/f2", "/a/f"}, {"/a/f12.c", "/a/b/f1.c"}},
        {"/a/", NAM_NS_NFS, {"/a/x", "/a/x.y"}, {"/a/b/x", "/b/x"}},
        {"f", NAM_NS_NFS, {"/x/f", "f"}, {"/x/f.c", "/x/g"}},
        {"/x:y/*.*", NAM_NS_NFS, {"/x:y/f"}, {"/x/f", "x:/y/f"}},
        {"vol:/a/*", NAM_NS_NFS, {"vol:/a/f"}, {"other:/a/f", "/a/f", "vol:/b/f"}},
        {"/QSYS.LIB/*.FILE", NAM_NS_AS400, {"/QSYS.LIB/A.FILE"},
         {"/QSYS.LIB/A.file", "/qsys.lib/A.FILE", "/QSYS.LIB/X/A.FILE"}},
        {"lib:/a/*", NAM_NS_AS400, {"lib:/a/f"}, {"other:/a/f"}},
        {"C:\\d\\*.txt", NAM_NS_DOS, {"c:\\D\\x.TXT", "C:/d/x.txt"},
         {"E:\\d\\x.txt", "C:\\d\\e\\x.txt", "C:\\d\\x.doc"}},
        {"\\d\\./*.c", NAM_NS_DOS, {"\\d\\a\\b\\x.c", "\\D\\X.C"}, {"\\e\\x.c"}},
        {"\\\\srv\\shr\\d\\*", NAM_NS_WIN32, {"\\\\srv\\shr\\d\\f", "\\\\SRV\\shr\\d\\f"},
         {"\\\\srv\\other\\d\\f", "\\\\srv\\shr\\e\\f"}},
        {"a/b\\*.c", NAM_NS_WIN32, {"a/b\\x.c"}, {"a\\b\\x.c"}},
        // Escaped wildcard characters are the characters themselves; a lone "\\" is one too.
        {"/h/st\\*ar/./*", NAM_NS_NFS, {"/h/st*ar/in/f", "/h/st*ar/f"}, {"/h/stXar/f", "/h/star/f"}},
        {"/h/q\\?/*", NAM_NS_NFS, {"/h/q?/f"}, {"/h/qx/f", "/h/q/f"}},
        {"/h/a\\*b\\?c", NAM_NS_NFS, {"/h/a*b?c"}, {"/h/aXb?c", "/h/a*bXc", "/h/a*b?"}},
        {"/h/a\\\\\\*/*", NAM_NS_NFS, {"/h/a\\*/f"}, {"/h/a\\\\*/f", "/h/a\\x/f"}},
        {"/h/\\**/x\\y*", NAM_NS_NFS, {"/h/*ab/x\\yz", "/h/*/x\\y"}, {"/h/ab/x\\yz", "/h/*ab/xyz"}},
        {bytes({0x82, 0x82, 1, 'a', 1, '*', 1, '*', 1, 't'}), NAM_NS_MIXED,
         {bytes({0x82, 0x82, 1, 'a', 2, 'b', 'c', 1, 'f', 1, 't'}),
          bytes({0x82, 0x82, 1, 'a', 1, 'x', 1, 'g', 1, 't'})},
         {bytes({0x82, 0x82, 1, 'b', 2, 'b', 'c', 1, 'f', 1, 't'}),
          bytes({0x82, 0x82, 1, 'a', 2, 'b', 'c', 1, 'f', 1, 'u'}),
          bytes({0x82, 0x83, 1, 'a', 2, 'b', 'c', 1, 'd', 1, 'f', 1, 't'})}},
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.selected) {
            EXPECT_EQ(nam_fmtmatch(c.pattern.c_str(), c.nameSpace, name.c_str(), c.nameSpace, 0),
                      1)
                << c.pattern << " should select " << name;
        }
        for (const std::string& name : c.notSelected) {
            EXPECT_EQ(nam_fmtmatch(c.pattern.c_str(), c.nameSpace, name.c_str(), c.nameSpace, 0),
                      0)
                << c.pattern << " should not select " << name;
        }
    }
}

// Absolute POSIX and AS/400 names are read without a whole parse: every pattern, name and
// flag of a generated set gets the answer of the match over the two parsed descriptors.
// A name's literal pattern matches that name alone, by both matchers, and stands for it.
TEST(NameMatch, ALiteralPatternMatchesItsNameAlone) {
    // The names cover wildcards, backslashes that would read as escapes and characters that need
    // none. For "a*b?c" the pattern is a\*b\?c. For the name a\* the backslash must be escaped as
    // well as the star, or the pair would stand for a plain star.
    for (const std::string name : {"st*ar", "q?", "a*b?c", "[ab]", "back\\slash", "a\\*", "a\\\\b", "\\", "*"}) {
        const std::string pattern = qk::names::literal_pattern(name);
        SCOPED_TRACE(name + " as " + pattern);
        // Removing the escapes has to give back the exact name, so a selection stored as a pattern
        // can be turned into the name it stands for.
        EXPECT_EQ(qk::names::unescaped(pattern), name);
        EXPECT_FALSE(qk::names::has_wildcard(pattern));
        EXPECT_TRUE(qk::names::partmatches(name, pattern, false));
        EXPECT_EQ(nam_wildcmp(pattern.data(), static_cast<int>(pattern.size()), NAM_NS_NFS, name.data(),
                              static_cast<int>(name.size()), NAM_NS_NFS),
                  0);
        // A longer name and a prefixed name show that the pattern covers the whole text. "stXar"
        // and "qq" are names that "st*ar" and "q?" would match if their wildcards were still
        // active.
        for (const std::string& other : {name + "x", "x" + name, std::string("stXar"), std::string("qq")}) {
            EXPECT_FALSE(qk::names::partmatches(other, pattern, false)) << other;
            EXPECT_NE(nam_wildcmp(pattern.data(), static_cast<int>(pattern.size()), NAM_NS_NFS, other.data(),
                                  static_cast<int>(other.size()), NAM_NS_NFS),
                      0)
                << other;
        }
        // The pattern also has to work as one directory level of a full name. The marker after it
        // stands for no level here, as the file lies directly in that directory.
        EXPECT_EQ(nam_fmtmatch(("/h/" + pattern + "/./*").c_str(), NAM_NS_NFS, ("/h/" + name + "/f").c_str(),
                               NAM_NS_NFS, 0),
                  1);
    }
    // Plain names are their own patterns: selections of ordinary folders keep their text.
    EXPECT_EQ(qk::names::literal_pattern("back\\slash, \"quoted\" [ab] $HOME"), "back\\slash, \"quoted\" [ab] $HOME");
}

// Compares two routes to the same answer: nam_fmtmatch on the texts, and _fmtmatch on descriptors
// parsed beforehand, which serves as the reference. A change to the shortened reading of absolute
// names must keep every combination equal, odd ones included.
TEST(NameMatch, AbsoluteNamesGetTheAnswerOfTheFullParse) {
    // Besides plain wildcards the levels include the recursion marker, an empty level that yields
    // a doubled separator, a colon inside a level, and escapes with and without a live wildcard
    // beside them.
    const std::vector<std::string> levels = {"a", "b", "*", "?", "a*", "*b", "a?b", ".", "x:y",
                                             "",  "*a?", "a\\*", "?\\*"};
    const std::vector<std::string> patternFiles = {"",   "f",  "f.c", "*.c",   "*.*", "*",
                                                   "f*", ".p", "a.b.c", "x.", "?.c", "*.?"};
    const std::vector<std::string> nameLevels = {"a", "b", "ab", "aab", "x:y", "", "a*"};
    const std::vector<std::string> nameFiles = {"", "f", "f.c", "g.c", ".p", "a.b.c", "x.", "ab"};
    // These shapes do not come out of the loops below: a device, a node with an empty device, the
    // root alone and the empty text. A lone "*" is generated again later, which does no harm.
    std::vector<std::string> patterns = {"v:/a/*", "h::/a/f", "/", "", "*"};
    for (const std::string lead : {"/", ""}) {
        for (const std::string& l1 : levels) {
            for (const std::string& l2 : {std::string(), std::string("a"), std::string(".")}) {
                for (const std::string& file : patternFiles) {
                    patterns.push_back(lead + l1 + "/" + (l2.empty() ? "" : l2 + "/") + file);
                }
            }
        }
        // Adds the patterns without any directory level, such as "/f" and "f", which differ in
        // whether the name's own levels have to match.
        for (const std::string& file : patternFiles) patterns.push_back(lead + file);
    }
    // Every name begins with "/", since only absolute names can take the shortened reading.
    std::vector<std::string> names = {"/", "/f"};
    for (const std::string& l1 : nameLevels) {
        for (const std::string& l2 : nameLevels) {
            for (const std::string& file : nameFiles) names.push_back("/" + l1 + "/" + l2 + "/" + file);
        }
    }
    // Each flag is tried alone and not in combination with others.
    const unsigned flagSets[] = {0, NAM_MATCH_NO_DEVICE, NAM_MATCH_NO_PATH, NAM_MATCH_NO_FILE,
                                 NAM_MATCH_NAME_EXT};
    int checked = 0;
    for (const std::string& pattern : patterns) {
        for (const std::string& name : names) {
            // Only the pattern changes its name space; the name is always read as NFS, so mixed
            // pairs are covered too.
            for (const int ns : {NAM_NS_NFS, NAM_NS_AS400}) {
                namblk p;
                namblk n;
                // Both parses must succeed before the descriptors are used, as they are declared
                // without a value. ASSERT leaves the test here, so the reference never works on an
                // unparsed descriptor.
                ASSERT_EQ(nam_fmt2dsc(&p, pattern.c_str(), ns, 0), 1) << pattern;
                ASSERT_EQ(nam_fmt2dsc(&n, name.c_str(), NAM_NS_NFS, 0), 1) << name;
                for (const unsigned flags : flagSets) {
                    ASSERT_EQ(nam_fmtmatch(pattern.c_str(), ns, name.c_str(), NAM_NS_NFS, flags),
                              _fmtmatch(pattern.c_str(), &p, ns, name.c_str(), &n, NAM_NS_NFS,
                                        flags))
                        << pattern << " / " << name << " flags " << flags;
                    ++checked;
                }
            }
        }
    }
    // Guards against a test that passes because its lists have shrunk. At present 965 patterns,
    // 394 names, two name spaces and five flag sets give 3,802,100 comparisons, so the bound
    // leaves ample room for edits.
    EXPECT_GT(checked, 100000);
}

// Entry 2 is left as constructed, and its empty name ends the list. "/c/x" therefore gives 0
// although entry 3 would select it. "/b/f" is selected by the second entry, so a first pattern
// that fails does not end the search.
TEST(NameMatch, RawListsStopAtTheFirstEmptyName) {
    filelst list[5];
    list[0].name = "/a/*.c";
    list[1].name = "/b/";
    list[3].name = "/c/x";  // after the ending entry: never read
    EXPECT_EQ(nam_lstmatch(list, 2, "/b/f", 2), 1);
    EXPECT_EQ(nam_lstmatch(list, 2, "/a/x.c", 2), 1);
    EXPECT_EQ(nam_lstmatch(list, 2, "/c/x", 2), 0);
    EXPECT_EQ(nam_lstmatch(list, 2, "/z/f", 2), 0);
    // A null list has a result of its own, -1, so a caller that tests only for non-zero would take
    // it for a match.
    EXPECT_EQ(nam_lstmatch(nullptr, 2, "/b/f", 2), -1);
}

// The result 1 has two meanings: the pattern orders after the name, or it lies inside the name, as
// with "/a/b/c" against "/a/b". Only the opposite containment has its own value, NAM_COMP_INSIDE,
// so swapping the arguments does not merely flip the sign.
TEST(NameCompare, OrderingWithContainment) {
    struct Case {
        const char* pattern;
        const char* name;
        int nameSpace;
        unsigned flags;
        int expected;
    };
    const std::vector<Case> cases = {
        {"/a/b", "/a/b/c", 2, 0, NAM_COMP_INSIDE},  // the name lies inside what the pattern names
        {"/a/*", "/a/b/c", 2, 0, NAM_COMP_INSIDE},
        {"/a/b/c", "/a/b", 2, 0, 1},  // the name is a directory on the pattern's way
        {"/a/b", "/a/b", 2, 0, 0},
        {"/a/b", "/a/c", 2, 0, -1},
        {"/a/c", "/a/b", 2, 0, 1},
        {"/x/b", "/a/b", 2, 0, 1},
        {"/a/b", "/a/c/d", 2, 0, -1},
        {"\\a.b\\f", "\\a.c\\f", 0, 0, -1},  // levels compare as name and extension
        {"\\a.*\\f", "\\a\\f", 0, 0, 1},     // ... and then by element count
        {"\\a\\f", "\\a.b\\f", 0, 0, -1},
        {"\\A\\F", "\\a\\f", 0, 0, 0},
        {"h1::\\a", "h2::\\a", 0, 0, -1},  // node names
        {"h1::\\a", "h2::\\a", 0, NAM_MATCH_NO_DEVICE, 0},
        {"/a/b", "/a/b/c", 2, NAM_COMP_RAW, -1},  // raw: plain byte order, shorter first
        {"/a/B", "/a/b", 2, NAM_COMP_RAW, -1},
        {"/a/b.c", "/a/b.c", 2, NAM_COMP_RAW, 0},
        {"/a/*", "/a/b", 2, NAM_COMP_RAW, -1},  // no wildcards in raw mode
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nam_fmtcomp(c.pattern, c.nameSpace, c.name, c.nameSpace, c.flags), c.expected)
            << c.pattern << " / " << c.name << " flags " << c.flags;
    }
}

}  // namespace
