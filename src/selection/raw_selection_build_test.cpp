// Tests of the final form of raw selection lists: the reduction of one specification, the
// level comparison and covering test of the merge, and whole lists built from raw arrays.
#include "selection/raw_selection_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/selection_test_support.h"

namespace {

using qk::test::names_of;
using qk::test::raw_list;

TEST(ChopWild, EachSpecificationIsReducedToTheDirectoryItSelects) {
    const std::string files(1, kRawMarkerFilesOnly);
    const std::string asIs(1, kRawMarkerAsIs);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/report.txt", "/home/u/" + files},  // the files of one directory
        {"/home/u/", "/home/u/"},                    // a directory's tree
        {"/home/u*/f.txt", "/home/u*/"},             // a wild directory: its tree
        {"/home/u*/", "/home/u*/"},
        {"/a/./b", "/a/*"},  // the recursion marker collapses; the file part becomes "*"
        {"/a/./", "/a/*"},
        {"/", "/"},
        {"report.txt", "report.txt"},  // no "/": unchanged
        {"*.txt", "*.txt"},
        {"$SYSST$:/state/./f", "$SYSST$:/state/./f" + asIs},  // produced on the fly
        {"$RSM$:/db/f", "$RSM$:/db/" + files},  // an object with no plug-in to keep it as is
    };
    for (const auto& [spec, reduced] : cases) {
        std::string text = spec;
        _chopwild(text, 0);
        EXPECT_EQ(text, reduced) << spec;
    }
}

TEST(PartMatches2, LevelsWithAndWithoutStars) {
    struct Case {
        std::string a;
        std::string b;
        bool ignoreCase;
        bool result;
        std::string out;  // "-" when out stays as it was
    };
    const std::vector<Case> cases = {
        {"docs", "docs", false, true, "-"},
        {"docs", "Docs", false, false, "-"},
        {"docs", "Docs", true, true, "-"},
        {"d?cs", "docs", false, true, "-"},  // no star: b matched against a as a pattern
        {"x*", "docs", false, true, "*"},    // one star: the level must become "*"
        {"docs", "x*", false, true, "*"},
        {"ab*cd", "AB*CD", false, true, "-"},  // same place, same texts without case
        {"ab*cd", "ab*ce", false, true, "*"},
        {"a*", "ab*", false, true, "*"},  // stars at other places
    };
    for (const Case& c : cases) {
        std::string a = c.a;
        std::string b = c.b;
        std::string out = "-";
        EXPECT_EQ(nam_partmatches2(a.data(), b.data(), c.ignoreCase, out), c.result)
            << c.a << " / " << c.b;
        EXPECT_EQ(out, c.out) << c.a << " / " << c.b;
    }
}

TEST(Merge, CoveringEntries) {
    struct Case {
        filelst a;
        filelst b;
        bool covered;
        std::string out;  // "-" when not set
        filelst after;    // entry a afterwards
    };
    const std::vector<Case> cases = {
        // A tree covers what lies below it.
        {{"/a/b/", true, false}, {"/a/b/c/", true, false}, true, "-", {"/a/b/", true, false}},
        // Siblings do not cover each other.
        {{"/a/x/", true, false}, {"/a/y/", true, false}, false, "-", {"/a/x/", true, false}},
        // A deeper entry never covers a shallower one.
        {{"/a/b/c/", true, false}, {"/a/b/", true, false}, false, "-", {"/a/b/c/", true, false}},
        // The files of a directory cover only the same directory, and then take b's extent.
        {{"/a/", false, false}, {"/a/", true, false}, true, "-", {"/a/", true, false}},
        {{"/a/", false, false}, {"/a/", false, false}, true, "-", {"/a/", false, false}},
        // Not covered, but a still takes b's extent: that only widens a.
        {{"/a/", false, false}, {"/a/b/", true, false}, false, "-", {"/a/", true, false}},
        // As-is entries never merge.
        {{"/a/", true, true}, {"/a/b/", true, false}, false, "-", {"/a/", true, true}},
        {{"/a/", true, false}, {"/a/b/", true, true}, false, "-", {"/a/", true, false}},
        // b one level deeper with a wild deepest level: a takes b's name as a tree.
        {{"/a/b/", false, false}, {"/a/b/c*/", true, false}, true, "*", {"/a/b/c*/", true, false}},
        // ... unless a's deepest level is wild itself.
        {{"/a/b*/", true, false}, {"/a/b*/c*/", true, false}, true, "*", {"/a/b*/", true, false}},
        // Wild levels that differ ask for a wildcard level.
        {{"/a/x*/", true, false}, {"/a/y*/", true, false}, true, "*", {"/a/x*/", true, false}},
        // Devices: a's device is the pattern.
        {{"/x/", true, false}, {"$RSM$:/x/y/", true, false}, true, "-", {"/x/", true, false}},
        {{"$RSM$:/x/", true, false},
         {"/x/y/", true, false},
         false,
         "-",
         {"$RSM$:/x/", true, false}},
    };
    for (const Case& c : cases) {
        filelst a = c.a;
        filelst b = c.b;
        std::string out = "-";
        EXPECT_EQ(merge(&a, &b, out), c.covered) << c.a.name << " / " << c.b.name;
        EXPECT_EQ(out, c.out) << c.a.name << " / " << c.b.name;
        EXPECT_EQ(a.name, c.after.name) << c.a.name << " / " << c.b.name;
        EXPECT_EQ(a.whole, c.after.whole) << c.a.name << " / " << c.b.name;
        EXPECT_EQ(a.asIs, c.after.asIs) << c.a.name << " / " << c.b.name;
    }
}

TEST(MakeSelList, FinalFormsOfWholeLists) {
    struct Case {
        std::vector<std::string> source;
        bool sort;
        std::vector<std::string> result;  // with flags
    };
    const std::vector<Case> cases = {
        {{"/home/u/report.txt"}, true, {"/home/u/*.* (files)"}},
        {{"/home/u/"}, true, {"/home/u/./*.* (whole)"}},
        {{"/home/u*/f.txt"}, true, {"/home/u*/./*.* (whole)"}},
        {{"/a/./b"}, true, {"/a/*./*.* (whole)"}},  // as older vaults have always received it
        {{"/a/b/", "/a/b/c/"}, true, {"/a/b/./*.* (whole)"}},
        {{"/a/b/c/", "/a/b/"}, true, {"/a/b/./*.* (whole)"}},
        {{"/a/y/", "/a/x/"}, true, {"/a/x/./*.* (whole)", "/a/y/./*.* (whole)"}},
        {{"/a/y/", "/a/x/"}, false, {"/a/y/./*.* (whole)", "/a/x/./*.* (whole)"}},
        // Entries after a merged one move up and keep their order.
        {{"/z/", "/a/", "/z/q/", "/m/"},
         false,
         {"/z/./*.* (whole)", "/a/./*.* (whole)", "/m/./*.* (whole)"}},
        // Two files of one directory become its files.
        {{"/d/a.txt", "/d/b.txt"}, true, {"/d/*.* (files)"}},
        // Wild siblings become one wild level.
        {{"/p/x*/f", "/p/y*/g"}, true, {"/p/*/./*.* (whole)"}},
        // The on-the-fly object keeps its name and gets no mask.
        {{"$SYSST$:/state/./f", "/home/"},
         true,
         {"$SYSST$:/state/./f (whole) (as-is)", "/home/./*.* (whole)"}},
        // A wild directory one level below a tree replaces that tree's deepest level: files
        // directly in /a/b are no longer in the list.
        {{"/a/b/", "/a/b/c*/x.txt"}, true, {"/a/b/*/./*.* (whole)"}},
    };
    for (const Case& c : cases) {
        auto source = raw_list(c.source);
        auto destination = raw_list(std::vector<std::string>(c.source.size(), "stale"));
        nam_makesellst(destination.get(), source.get(), c.sort);
        EXPECT_EQ(names_of(destination.get(), true), c.result) << c.source.front();
        // Built in place, the same result.
        nam_makesellst(source.get(), source.get(), c.sort);
        EXPECT_EQ(names_of(source.get(), true), c.result) << c.source.front();
    }
}

TEST(MakeSelList, AnEmptySourceGivesAnEmptyDestination) {
    auto source = raw_list({});
    auto destination = raw_list({"stale"});
    nam_makesellst(destination.get(), source.get(), true);
    EXPECT_TRUE(destination[0].name.empty());
}

TEST(MakeSelList, SortingIsPlainByteOrder) {
    auto list = raw_list({"/b/", "/B/", "/a b/", "/ab/", "/a/"});
    nam_makesellst(list.get(), list.get(), true);
    EXPECT_EQ(names_of(list.get()), (std::vector<std::string>{"/B/./*.*", "/a b/./*.*", "/a/./*.*",
                                                              "/ab/./*.*", "/b/./*.*"}));
    const filelst shorter{"/a", true, false};
    const filelst longer{"/a/", true, false};
    EXPECT_LT(_comp(&shorter, &longer), 0);
    EXPECT_GT(_comp(&longer, &shorter), 0);
    EXPECT_EQ(_comp(&longer, &longer), 0);
}

}  // namespace
