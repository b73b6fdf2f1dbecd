// Tests of the number-list parser and the wildcard patterns made from paths.
#include "job/parameter_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/raised_error.h"

namespace {

TEST(ParameterTextsTest, NumberListsAddToTheSet) {
    std::set<unsigned> numbers;
    EXPECT_EQ(prs_set(" 3, 5,,3 ,x", numbers), 3);
    EXPECT_EQ(numbers, (std::set<unsigned>{0, 3, 5}));
    EXPECT_EQ(prs_set("7", numbers), 4);  // added to what the set held
    EXPECT_EQ(prs_set("", numbers), 4);
    EXPECT_EQ(prs_set(" , ,", numbers), 4);
    std::set<unsigned> big;
    EXPECT_EQ(prs_set("12 34,99999999999", big), 2);
    EXPECT_EQ(big, (std::set<unsigned>{12, 2147483647}));
}

TEST(ParameterTextsTest, WildcardPatterns) {
    struct Case {
        std::string path;
        int level;
        std::string pattern;
    };
    const Case cases[] = {
        {"/a/b/c.txt", 0, "*:/./*.*"},  // any device, directory ".", all files
        {"/anything/else", 0, "*:/./*.*"},
        {"/a/b/c.txt", 1, "/a/b/c.txt/./*.*"},
        {"/a/b/*", 1, "/a/b/./*.*"},
        {"/a/b/./", 1, "/a/b/./*.*"},
        {"/a/b", -1, "/a/b/./*.*"},
        {"/a/b/*", 2, "/a/b/*.*"},
        {"/a/b", 2, "/a/b/*.*"},
        // A folder's own "." levels (and empty ones) name the folder they stand in: below
        // level 2 they go, so that the recurse level added is the pattern's only one.
        {"/a/./b", 1, "/a/b/./*.*"},
        {"/./a/b", 1, "/a/b/./*.*"},
        {"/a/b/.", 1, "/a/b/./*.*"},
        {"/a//./b/./", -1, "/a/b/./*.*"},
        {"/a/./b/*", 1, "/a/b/./*.*"},
        {"/.", 1, "/./*.*"},
        // ".." names what the walk to it reaches, which the text cannot tell: it stays.
        {"/a/./../b", 1, "/a/../b/./*.*"},
        // From level 2 the levels are the caller's pattern.
        {"/a/./b/*", 2, "/a/./b/*.*"},
        {"/a/b/c.txt", 3, "/a/b/c.txt/*.*"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        _MakeWild(path, c.level);
        EXPECT_EQ(path, c.pattern) << c.path << " level " << c.level;
    }

    // A relative path is taken against the working folder, at every level but 0.
    const std::string here = std::filesystem::current_path().string();
    const std::string below = here == "/" ? "/" : here + "/";
    const Case relative[] = {
        {"rel", 1, below + "rel/./*.*"},
        {"./rel", 1, below + "rel/./*.*"},
        {".//./rel/sub", -1, below + "rel/sub/./*.*"},
        {"rel/./keep", 1, below + "rel/keep/./*.*"},
        {".", 1, below + "./*.*"},
        {"././", 1, below + "./*.*"},
        {"rel/*", 2, below + "rel/*.*"},
        {"rel", 0, "*:/./*.*"},
        // A colon in the first level is part of the name: a local name has no device.
        {"t-10:30", 1, below + "t-10:30/./*.*"},
        {"t-10:30/x", 1, below + "t-10:30/x/./*.*"},
        {"./t-10:30", 1, below + "t-10:30/./*.*"},
        {"vol:/a", 1, below + "vol:/a/./*.*"},
    };
    for (const Case& c : relative) {
        std::string path = c.path;
        _MakeWild(path, c.level);
        EXPECT_EQ(path, c.pattern) << c.path << " level " << c.level;
    }

    // A name with more levels than a file name can hold cannot be made a pattern.
    std::string deep;
    for (int level = 0; level < 300; ++level) deep += "/d";
    std::string path = deep;
    EXPECT_EQ(qk::test::raised_by([&] { _MakeWild(path, 2); }),
              qk::test::expected_error(45, 4135, {deep}));
    EXPECT_EQ(path, deep);
}

}  // namespace
