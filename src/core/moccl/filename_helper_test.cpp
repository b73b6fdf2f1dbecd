// Tests of moccl::FilenameHelper, narrow and wide forms side by side where they differ.
#include "core/moccl/filename_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "core/moccl/scoped_ctype_test.h"
#include "tests/support/temp_dir.h"

namespace {

using moccl::Encoding;
using moccl::FilenameHelper;
using moccl::test::ScopedCtype;

TEST(FilenameHelperTest, Squeeze) {
    EXPECT_EQ(FilenameHelper::squeeze("//a///b/"), "/a/b/");
    // Only runs of "/" shrink; "." components are left for squeeze_filename to resolve.
    EXPECT_EQ(FilenameHelper::squeeze("a/./b"), "a/./b");
    // Backslashes are ordinary characters here, so a pair of them stays.
    EXPECT_EQ(FilenameHelper::squeeze("a\\\\b/../"), "a\\\\b/../");
    EXPECT_EQ(FilenameHelper::squeeze(""), "");
    EXPECT_EQ(FilenameHelper::squeeze(std::wstring(L"//a///b/")), L"/a/b/");
}

// Both forms build the same text and differ only in the final squeeze. "/a/" and "/b" meet as
// "/a///b", which the wide form returns as it is.
TEST(FilenameHelperTest, JoinNarrowSqueezesWideDoesNot) {
    const struct {
        const char* a;
        const char* b;
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {"", "", "/", L"/"},       {"", "x", "/x", L"/x"},
        {"", "/x", "/x", L"//x"},  {"/a/", "/b", "/a/b", L"/a///b"},
        {"/a", "", "/a/", L"/a/"}, {"/a/", "", "/a/", L"/a//"},
        {"a", "b", "a/b", L"a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilenameHelper::join(c.a, c.b), c.narrow) << c.a << " + " << c.b;
        const std::string a = c.a;
        const std::string b = c.b;
        // The parts are plain ASCII, so copying them char by char gives the correct wide text.
        EXPECT_EQ(FilenameHelper::join(std::wstring(a.begin(), a.end()),
                                       std::wstring(b.begin(), b.end())),
                  c.wide)
            << c.a << " + " << c.b;
    }
}

TEST(FilenameHelperTest, RecurseMarkers) {
    EXPECT_EQ(FilenameHelper::appendRecurseMarker("/a"), "/a/./");
    EXPECT_EQ(FilenameHelper::appendRecurseMarker("/a/"), "/a/./");
    // An empty path joins as separator plus marker, "//./", before squeezing.
    EXPECT_EQ(FilenameHelper::appendRecurseMarker(""), "/./");
    // A marker anywhere in the path prevents a second one, even when it is not at the end.
    EXPECT_EQ(FilenameHelper::appendRecurseMarker("/a/./b"), "/a/./b");
    // The first "/" comes from the join and the second from the marker; the wide form keeps both.
    EXPECT_EQ(FilenameHelper::appendRecurseMarker(std::wstring(L"/a")), L"/a//./");
    EXPECT_EQ(FilenameHelper::appendRecurseMarker(std::wstring(L"/x/./y")), L"/x/./y");

    // The pairs cover a last name, a trailing separator (the marker goes after "b"), a single name
    // under the root, a path with no separator, doubled separators, and a marker already present.
    for (const auto& [path, expected] :
         {std::pair{"/a/b", "/a/./b"}, std::pair{"/a/b/", "/a/b/./"}, std::pair{"/a", "/./a"},
          std::pair{"a", "a/./"}, std::pair{"//a//b", "/a/./b"},
          std::pair{"/a/./b/c", "/a/./b/c"}}) {
        EXPECT_EQ(FilenameHelper::insertRecurseMarker(path), expected) << path;
    }
    // Inserting squeezes in the wide form too, but appending (no "/" present) does not.
    EXPECT_EQ(FilenameHelper::insertRecurseMarker(std::wstring(L"//a//b")), L"/a/./b");
    // With no separator to insert before, this falls back to appending, and so the doubled
    // separator stays.
    EXPECT_EQ(FilenameHelper::insertRecurseMarker(std::wstring(L"a")), L"a//./");

    // Only the first of the two markers is reduced.
    EXPECT_EQ(FilenameHelper::removeRecurseMarker("/a/./b/./c"), "/a/b/./c");
    // A plain doubled separator is no marker, and removal does not squeeze it.
    EXPECT_EQ(FilenameHelper::removeRecurseMarker("/a//b"), "/a//b");
    EXPECT_EQ(FilenameHelper::removeRecurseMarker(std::wstring(L"/a/./b")), L"/a/b");

    EXPECT_EQ(FilenameHelper::selectAllBelowPath("/a"), "/a/./*");
    EXPECT_EQ(FilenameHelper::selectAllBelowPath("/a/./b"), "/a/./b/*");
    EXPECT_EQ(FilenameHelper::selectAllBelowPath(""), "/./*");
    EXPECT_EQ(FilenameHelper::selectAllBelowPath(std::wstring(L"/a")), L"/a//.//*");
}

TEST(FilenameHelperTest, HasRecurseMarkerTellsWhereItIs) {
    // atEnd depends on the first marker alone, so "/a/./b/./" gives false although it also ends in
    // a marker. "/a/.b" has no marker because no "/" follows the dot.
    const struct {
        const char* path;
        bool has;
        bool atEnd;
    } cases[] = {
        {"/a/./", true, true},      {"/a/./b", true, true}, {"/a/./b/c", true, false},
        {"/a/./b/./", true, false}, {"/a/b", false, false}, {"/a/.b", false, false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value shows whether the call wrote to it: it
        // must flip when there is a marker and keep its value when there is none.
        bool atEnd = !c.atEnd;
        EXPECT_EQ(FilenameHelper::hasRecurseMarker(c.path, &atEnd), c.has) << c.path;
        if (c.has) {
            EXPECT_EQ(atEnd, c.atEnd) << c.path;
        } else {
            EXPECT_EQ(atEnd, !c.atEnd) << c.path << ": out-argument must stay untouched";
        }
        // Without the out-argument the default null pointer is used, which must not change the
        // answer.
        EXPECT_EQ(FilenameHelper::hasRecurseMarker(c.path), c.has) << c.path;
        const std::string p = c.path;
        EXPECT_EQ(FilenameHelper::hasRecurseMarker(std::wstring(p.begin(), p.end())), c.has);
    }
}

TEST(FilenameHelperTest, ChopSeparatorAndSimpleTests) {
    EXPECT_EQ(FilenameHelper::chopSeparator("/a//"), "/a");
    // The root is nothing but a separator, so chopping leaves an empty text.
    EXPECT_EQ(FilenameHelper::chopSeparator("/"), "");
    // With no trailing separator, the inner run is not squeezed either.
    EXPECT_EQ(FilenameHelper::chopSeparator("/a//b"), "/a//b");
    EXPECT_EQ(FilenameHelper::chopSeparator(""), "");
    // Here the wide form squeezes as well, so the leading run shrinks along with the trailing one.
    EXPECT_EQ(FilenameHelper::chopSeparator(std::wstring(L"//a//")), L"/a");

    EXPECT_TRUE(FilenameHelper::isRelative(""));
    EXPECT_TRUE(FilenameHelper::isRelative("a/b"));
    EXPECT_FALSE(FilenameHelper::isRelative("/a"));
    EXPECT_FALSE(FilenameHelper::isRelative(std::wstring(L"/a")));
    EXPECT_TRUE(FilenameHelper::isDevice("/"));
    // The comparison is with exactly "/", with no squeezing beforehand.
    EXPECT_FALSE(FilenameHelper::isDevice("//"));
    EXPECT_TRUE(FilenameHelper::isDevice(std::wstring(L"/")));
    EXPECT_FALSE(FilenameHelper::isUNCDevicePath("\\\\server\\share"));

    EXPECT_TRUE(FilenameHelper::hasWildCard("a*"));
    EXPECT_TRUE(FilenameHelper::hasWildCard(std::wstring(L"a?")));
    EXPECT_FALSE(FilenameHelper::hasWildCard("abc"));
    EXPECT_EQ(FilenameHelper::removeWildcardMarker("a*b?c*"), "abc");

    EXPECT_EQ(FilenameHelper::addUnipathMarker("/a"), "/a");
    EXPECT_EQ(FilenameHelper::removeUnipathMarker(std::wstring(L"/a")), L"/a");
    EXPECT_EQ(FilenameHelper::getProperCaseAnsi("/MiXed"), "/MiXed");
    // The same bytes must come back from both converters, including the lone \xe9 on the next
    // line, which is not valid UTF-8.
    EXPECT_EQ(FilenameHelper::CodePage_UTF8()("t\xc3\xa9xt"), "t\xc3\xa9xt");
    EXPECT_EQ(FilenameHelper::UTF8_CodePage()("t\xe9xt"), "t\xe9xt");
    EXPECT_EQ(FilenameHelper::POSIX_RECURSE_MARKER.size(), 3u);
    EXPECT_EQ(FilenameHelper::WIN32_UNI_UNC_MARKER, "\\\\?\\UNC\\");
    EXPECT_EQ(FilenameHelper::MAX_SUPPORTED_PATH, 262144);
}

TEST(FilenameHelperTest, IsDirectoryExaminesNarrowPathsOnly) {
    const qk::test::TempDir dir;
    const std::string folder = dir.path().string();
    const std::string file = dir.write("f", "x");
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);

    EXPECT_TRUE(FilenameHelper::isDirectory(folder));
    EXPECT_FALSE(FilenameHelper::isDirectory(file));
    EXPECT_FALSE(FilenameHelper::isDirectory(link));  // the link itself is no directory
    EXPECT_FALSE(FilenameHelper::isDirectory(dir.file("missing")));
    // The same existing folder gives false in the wide form, which does not look at the disk.
    EXPECT_FALSE(FilenameHelper::isDirectory(std::wstring(folder.begin(), folder.end())));
}

TEST(FilenameHelperTest, AltStreamNames) {
    EXPECT_EQ(FilenameHelper::convertAltStreamName(std::string(":s")), ":s");
    // The cut is at the second colon, so everything from there on goes, however many colons
    // follow.
    EXPECT_EQ(FilenameHelper::convertAltStreamName(std::string(":s:t:u")), ":s");
    EXPECT_EQ(FilenameHelper::convertAltStreamName(std::wstring(L":name:$DATA")), ":name");
}

TEST(FilenameHelperTest, SplitFilename) {
    using List = std::list<std::string>;
    // The leftover entry shows that split_filename clears the list instead of adding to it.
    List parts{"stale"};
    FilenameHelper::split_filename("/a//b/", parts);
    EXPECT_EQ(parts, (List{"/", "a", "b"}));
    FilenameHelper::split_filename("a/b", parts);
    EXPECT_EQ(parts, (List{"a", "b"}));
    FilenameHelper::split_filename("", parts);
    EXPECT_TRUE(parts.empty());
    // The first separator becomes "/" and the second is skipped as part of the run.
    FilenameHelper::split_filename("//", parts);
    EXPECT_EQ(parts, (List{"/"}));
    // Splitting keeps "." and ".." as ordinary components; only squeeze_filename resolves them.
    FilenameHelper::split_filename("/a/./..", parts);
    EXPECT_EQ(parts, (List{"/", "a", ".", ".."}));
}

TEST(FilenameHelperTest, SqueezeFilename) {
    // A ".." removes the name before it but not the first component, so "a/.." gives "a" and
    // "/a/../.." stops at "/". In "/a/b/c/../../d" the two ".." remove "c" and then "b", leaving
    // "/a/d". Leading ".." components of a relative path have nothing to remove and stay.
    const struct {
        const char* before;
        const char* after;
        bool changed;
    } cases[] = {
        {"/a/./b/../c/", "/a/c", true},
        {"/..", "/", true},
        {"/a/../..", "/", true},
        {"../a/..", "..", true},
        {"../..", "../..", false},
        {"a/..", "a", true},
        {"/a/b", "/a/b", false},
        {"", "", false},
        {"./a", "a", true},
        {"//a//b//", "/a/b", true},
        {"/a/b/c/../../d", "/a/d", true},
        {"/a/./b/./c", "/a/b/c", true},
    };
    for (const auto& c : cases) {
        std::string p = c.before;
        // The returned flag comes from comparing lengths, so the text itself is checked separately
        // below.
        EXPECT_EQ(FilenameHelper::squeeze_filename(p), c.changed) << c.before;
        EXPECT_EQ(p, c.after) << c.before;
    }
}

TEST(FilenameHelperTest, WideAndMultibyteConversion) {
    ScopedCtype ctype("C");
    std::string narrow;
    EXPECT_TRUE(
        FilenameHelper::wideToMultibyte(narrow, L"/d\u00e9j\u00e0", Encoding::CodePageUtf8, false));
    EXPECT_EQ(narrow, "/d\xc3\xa9j\xc3\xa0");
    // The same letter takes one byte in Windows-1252 and two in UTF-8, so the code page argument
    // must really be used.
    EXPECT_EQ(FilenameHelper::wideToMultibyte(L"/caf\u00e9", Encoding::CodePageWin1252, false),
              "/caf\xe9");
    // Only the text before the first NUL character is converted.
    EXPECT_EQ(
        FilenameHelper::wideToMultibyte(std::wstring(L"ab\0cd", 5), Encoding::CodePageUtf8, false),
        "ab");

    std::wstring wide;
    EXPECT_TRUE(FilenameHelper::multibyteToWide(wide, "/d\xc3\xa9j\xc3\xa0", Encoding::CodePageUtf8,
                                                false));
    EXPECT_EQ(wide, L"/d\u00e9j\u00e0");
    // The explicit length 5 puts the NUL inside the string; without it the literal would already
    // end at "ab" and the test would show nothing.
    EXPECT_EQ(
        FilenameHelper::multibyteToWide(std::string("ab\0cd", 5), Encoding::CodePageUtf8, false),
        L"ab");

    // The byte 0xFF never occurs in valid UTF-8, so the conversion must fail there.
    EXPECT_FALSE(FilenameHelper::multibyteToWide(wide, "ok\xff", Encoding::CodePageUtf8, false));
    // The output holds the part converted before the failure, and nothing is left of the earlier
    // result.
    EXPECT_EQ(wide, L"ok");
}

TEST(FilenameHelperTest, ConversionFailuresThrowWithReadableText) {
    ScopedCtype ctype("C");
    try {
        FilenameHelper::wideToMultibyte(L"/tmp/\u00e9t\u00e9", Encoding::CodePageUsAscii, false);
        // Reached only if the call returns normally, which would otherwise let the test pass
        // without checking a message.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Each "é" is shown as "?", while the ASCII characters around it stay readable.
        EXPECT_STREQ(e.what(), "Error converting string to multibyte: /tmp/?t?");
    }
    try {
        FilenameHelper::multibyteToWide("bad\xff", Encoding::CodePageUtf8, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error converting string to wide: bad\xff");
    }
    // The replacement text of the process-wide setting lets a conversion go on.
    struct Replacement {
        Replacement() { Encoding::s_defaultChars = "_"; }
        // The setting is shared by the whole process, so the destructor resets it even if the test
        // body is left early.
        ~Replacement() { Encoding::s_defaultChars = nullptr; }
    } replacement;
    std::string narrow;
    // The text is complete apart from the replaced character, yet the call still returns false: a
    // replacement counts as a failure.
    EXPECT_FALSE(
        FilenameHelper::wideToMultibyte(narrow, L"a\u00e9b", Encoding::CodePageUsAscii, false));
    EXPECT_EQ(narrow, "a_b");
}

}  // namespace
