// Tests of restore target names, element merges, numbered new names on real files and
// abbreviated names, and the trace of a target name.
#include "names/restore_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "names/name_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::bytes;

// A row of the two nam_fmtmerge tables, with the fields in the order of the call's arguments.
// Refusal rows leave the target empty, since their loop expects the caller's text to survive
// instead.
struct MergeCase {
    std::string selspec;
    std::string outspec;
    std::string actspec;
    // Passed on unchanged; the rows use 2 for slash names, 0 and 8 for backslash names and 119 for
    // mixed names, while 3 makes the parse fail.
    int nameSpace;
    int result;          // the length, or -1
    std::string target;  // the result on success
};

TEST(RestoreTarget, OutputSpecificationPlacesTheActualName) {
    // In the first row the selection has the levels data, proj and ".", so its depth is 2. The
    // actual levels from index 2 on, a and b, replace the output's "." level, and the file
    // follows: /restore/a/b/f.txt, 18 characters. When the actual name has no level below the
    // depth, as with /f, the "." level simply vanishes.
    const std::vector<MergeCase> cases = {
        {"/data/proj/./", "/restore/./", "/data/proj/a/b/f.txt", 2, 18, "/restore/a/b/f.txt"},
        {"/data/f.txt", "/restore/x.*", "/data/f.txt", 2, 14, "/restore/x.txt"},
        {"/data/./", "/restore/./", "/data/f", 2, 10, "/restore/f"},
        {"/data/./", "/restore/", "/data/a/f", 2, 10, "/restore/f"},  // no "." level: flat
        {"/data/./", "/r/./old/", "/data/a/f", 2, 10, "/r/a/old/f"},
        {"/data/", "/r/./", "/data/a/f", 2, 6, "/r/a/f"},  // depth of the selection
        {"/data/./", "/restore/./", "/f", 2, 10, "/restore/f"},
        {"/data/./", "/r/*.bak", "/data/f.txt", 2, 8, "/r/f.bak"},  // literals overwrite
        {"/data/./", "/r/?.?", "/data/abc.txt", 2, 6, "/r/a.t"},
        {"/data/./", "/r/./", "/data/a/b.c.d", 2, 10, "/r/a/b.c.d"},
        {"C:\\data\\.\\", "*:\\restore\\.\\", "D:\\data\\a\\f.txt", 0, 18, "D:\\restore\\a\\f.txt"},
        {"C:\\data\\.\\", "E:\\restore\\.\\", "D:\\data\\a\\f.txt", 0, 18, "E:\\restore\\a\\f.txt"},
        {"\\data\\.\\", "\\restore\\.\\", "\\data\\f", 0, 9, "restore\\f"},
        // A device keeps its colon, so the target stays on that device.
        {"/data/./", "vol:/restore/./", "/data/a/f.txt", 2, 20, "vol:/restore/a/f.txt"},
        {"/data/./", "*:/restore/./", "vol:/data/a/f.txt", 2, 20, "vol:/restore/a/f.txt"},
        {"/data/./", "lib:/r/./", "/data/f.FILE", 9, 13, "lib:/r/f.FILE"},
        // A wildcard level stands for many folders: the depth stops above it, so what it
        // matched stays in the target.
        {"/homes/*/.bashrc", "/r/./", "/homes/alice/.bashrc", 2, 16, "/r/alice/.bashrc"},
        {"/snap/*/bin/*", "/r/./", "/snap/core/bin/ls", 2, 14, "/r/core/bin/ls"},
        {"/snap/*/bin/*", "/r/./", "/snap/lxd/bin/ls", 2, 13, "/r/lxd/bin/ls"},
        {"/data/*/./", "/r/./", "/data/u/a/f", 2, 8, "/r/u/a/f"},
        {"/data/u?/f", "/r/./", "/data/u1/f", 2, 7, "/r/u1/f"},
        {"/data/x/pro*/", "/r/./", "/data/x/proj/a/f", 2, 11, "/r/proj/a/f"},
        {"/*/x/f", "/r/./", "/u/x/f", 2, 8, "/r/u/x/f"},
        {"/data/*.txt", "/r/./", "/data/a.txt", 2, 8, "/r/a.txt"},  // a wild file part only
        // So does a recursion marker before the last level.
        {"/data/./sub/", "/r/./", "/data/x/sub/f", 2, 10, "/r/x/sub/f"},
        {"/data/./sub/", "/r/./", "/data/y/sub/f", 2, 10, "/r/y/sub/f"},
        {"C:\\homes\\*\\.\\", "E:\\r\\.\\", "C:\\homes\\bob\\f", 0, 10, "E:\\r\\bob\\f"},
        // A level whose wildcard characters are escaped names one folder, as a plain level does.
        {"/h/st\\*ar/./*", "/r/./", "/h/st*ar/in/f", 2, 7, "/r/in/f"},
        {"/h/q\\?/./*", "/r/./", "/h/q?/f", 2, 4, "/r/f"},
        {"/h/x\\*/a\\*b\\?c/./*", "/r/./", "/h/x*/a*b?c/f", 2, 4, "/r/f"},
        {"/h/back\\slash/./*", "/r/./", "/h/back\\slash/f", 2, 4, "/r/f"},
    };
    for (const MergeCase& c : cases) {
        // The seed makes a call that returns the right length but never assigns its result fail
        // the comparison below.
        std::string result = "stale";
        EXPECT_EQ(nam_fmtmerge(c.selspec.c_str(), c.outspec.c_str(), c.actspec.c_str(), result,
                               c.nameSpace),
                  c.result)
            << c.actspec << " under " << c.outspec;
        EXPECT_EQ(result, c.target) << c.actspec << " under " << c.outspec;
    }
}

TEST(RestoreTarget, ActualNamesCannotLeaveTheTarget) {
    // The actual name comes from a backup stream; levels and files that step out of the
    // restore target are refused and the result is left alone.
    const std::vector<MergeCase> cases = {
        {"/data/./", "/restore/./", "/data/../../etc/passwd", 2, -1, ""},
        {"/data/./", "/restore/./", "/data/a/../../../etc/passwd", 2, -1, ""},
        {"/data/./", "/restore/./", "/data/./x", 2, -1, ""},
        {"/data/./", "/restore/./", "/data/a/..", 2, -1, ""},
        {"/data/./", "/restore/", "/data/a/..", 2, -1, ""},
        {"/data/./", "/restore/./", "/data/a/.", 2, -1, ""},
        {"C:\\data\\.\\", "C:\\r\\.\\", "C:\\data\\..\\f", 0, -1, ""},
        {"C:\\data\\.\\", "*:\\r\\.\\", "..:\\data\\f", 0, -1, ""},
        {"C:\\data\\.\\", "C:\\r\\.\\", "C:\\data\\a/..\\f", 8, -1, ""},  // "/" inside a level
        // Mixed names carry any byte in an element: a level "../x" is refused.
        {bytes({0x80, 0x81, 1, '.'}), bytes({0x80, 0x82, 1, 'r', 1, '.'}),
         bytes({0x81, 0x81, 4, '.', '.', '/', 'x', 1, 'f'}), 119, -1, ""},
        // ... as is a file element "..\x".
        {bytes({0x80, 0x81, 1, '.'}), bytes({0x80, 0x82, 1, 'r', 1, '.'}),
         bytes({0x81, 0x80, 3, '.', '.', '\\'}), 119, -1, ""},
        // Texts that cannot be parsed.
        {"/data/./", bytes({0x01}), "/data/f", 119, -1, ""},
        {"/data/./", "/r/./", "/data/f", 3, -1, ""},
    };
    // Where a text cannot be parsed or an element is refused, nam_fmtmerge returns before it
    // assigns, so the seed text must still be there. The texts pass through c_str(), so a mixed
    // row must not contain a zero byte, which would cut it short.
    for (const MergeCase& c : cases) {
        std::string result = "untouched";
        EXPECT_EQ(nam_fmtmerge(c.selspec.c_str(), c.outspec.c_str(), c.actspec.c_str(), result,
                               c.nameSpace),
                  -1)
            << c.actspec;
        EXPECT_EQ(result, "untouched") << c.actspec;
    }

    // Dots inside an element are ordinary.
    std::string result;
    // Elements are compared as a whole with "." and "..", so the levels ..a and b.. and the file
    // f.. pass. The slash scan also keeps a dot that ends the file text, which leaves f.. as one
    // element.
    EXPECT_GT(nam_fmtmerge("/d/./", "/r/./", "/d/..a/b../f..", result, 2), 0);
    EXPECT_EQ(result, "/r/..a/b../f..");
    const std::string mixed = bytes({0x81, 0x81, 1, 'a', 1, 'f'});
    // The same merge on mixed names: the actual level a takes the place of the output's "." level
    // below r. The temporary strings live until the full expression ends, so their pointers stay
    // valid during the call.
    EXPECT_EQ(nam_fmtmerge(bytes({0x80, 0x81, 1, '.'}).c_str(),
                           bytes({0x80, 0x82, 1, 'r', 1, '.'}).c_str(), mixed.c_str(), result, 119),
              8);
    EXPECT_EQ(result, bytes({0x81, 0x82, 1, 'r', 1, 'a', 1, 'f'}));
}

TEST(RestoreTarget, MergedNamesStayInsideARealTarget) {
    qk::test::TempDir dir;
    const std::string target = dir.path().string() + "/restore/./";
    std::string result;
    // An assertion rather than an expectation, because the lines below create folders and a file
    // at the path in the result.
    ASSERT_GT(nam_fmtmerge("/data/./", target.c_str(), "/data/sub/f.txt", result, 2), 0);
    // nam_fmtmerge builds text and creates nothing, and an ofstream does not make missing folders,
    // so restore/sub has to exist first.
    std::filesystem::create_directories(std::filesystem::path(result).parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back.
    std::ofstream(result) << "restored";
    EXPECT_EQ(qk::test::TempDir::read(dir.path() / "restore/sub/f.txt"), "restored");
    // Both sides are resolved, so a symbolic link somewhere above the temporary folder cannot make
    // the prefixes differ.
    const auto canonical = std::filesystem::weakly_canonical(result).string();
    // The closing slash keeps a sibling such as restore2 from counting as inside the target.
    const auto top = std::filesystem::weakly_canonical(dir.path() / "restore").string() + "/";
    EXPECT_TRUE(canonical.starts_with(top)) << canonical;
}

TEST(WildMerge, PatternElementOverActualElement) {
    struct Case {
        std::string pattern;
        std::string actual;
        std::string merged;
    };
    // For "*?x" over "ab" the star is noted, the "?" after it takes nothing, a and b are copied,
    // and x follows: abx. Without a star the pattern's length decides: "ab" cuts abcdef to two
    // characters, and "abcd" runs on past the end of xy.
    const std::vector<Case> cases = {
        {"*", "abc", "abc"}, {"ab", "abcdef", "ab"}, {"x*", "abc", "xbc"},   {"*x", "abc", "abcx"},
        {"??", "abc", "ab"}, {"a?c", "xyz", "ayc"},  {"", "", ""},           {"x", "", "x"},
        {"", "abc", ""},     {"*?x", "ab", "abx"},   {"abcd", "xy", "abcd"}, {"?*?", "abc", "abc"},
    };
    for (const Case& c : cases) {
        // The merge appends, so the prefix must survive and must not be counted in the returned
        // length.
        std::string result = "pre-";
        EXPECT_EQ(nam_wildmrg(result, c.pattern.c_str(), static_cast<int>(c.pattern.size()),
                              c.actual.c_str(), static_cast<int>(c.actual.size())),
                  static_cast<int>(c.merged.size()))
            << c.pattern << " + " << c.actual;
        EXPECT_EQ(result, "pre-" + c.merged) << c.pattern << " + " << c.actual;
    }
    std::string result;
    // A negative length is clamped to 0, so nothing is read although both pointers lead to text.
    EXPECT_EQ(nam_wildmrg(result, "abc", -1, "abc", 0), 0);
    EXPECT_EQ(result, "");
}

TEST(NewName, CreatesTheFirstFreeNumberedName) {
    qk::test::TempDir dir;
    const std::string base = dir.file("f");
    dir.write("f.0001", "kept");
    std::string result;
    // Opening f.0001 with O_EXCL fails with EEXIST, which moves the search on to 0002; the old
    // content is checked further down.
    ASSERT_EQ(nam_newname(nullptr, base.c_str(), result), 1);
    EXPECT_EQ(result, base + ".0002");
    EXPECT_TRUE(std::filesystem::exists(result));  // created, so no other caller gets it
    ASSERT_EQ(nam_newname(nullptr, base.c_str(), result), 1);
    EXPECT_EQ(result, base + ".0003");
    EXPECT_EQ(qk::test::TempDir::read(base + ".0001"), "kept");

    // A dangling link takes its number too: creating through it could write elsewhere.
    std::filesystem::create_symlink(dir.file("nowhere"), base + ".0004");
    ASSERT_EQ(nam_newname(nullptr, base.c_str(), result), 1);
    EXPECT_EQ(result, base + ".0005");
    // O_CREAT with O_EXCL does not follow a link in the last path component: open reports EEXIST
    // for 0004 and the link's destination is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    // A missing folder gives ENOENT, not EEXIST, so the search stops at the first number. The
    // result still holds the name ending in .0005 here and is cleared on entry.
    EXPECT_EQ(nam_newname(nullptr, (dir.file("missing") + "/f").c_str(), result), 0);
    EXPECT_EQ(result, "");
}

TEST(NewName, FailsWhenEveryNumberIsTaken) {
    qk::test::TempDir dir;
    const std::string base = dir.file("g");
    // The bound and the four-digit format must match those of nam_newname; a single gap would let
    // the call succeed.
    for (int i = 1; i <= 9999; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g.%.4d", i);
        std::ofstream(dir.file(name)).put('x');
    }
    std::string result = "stale";
    EXPECT_EQ(nam_newname(nullptr, base.c_str(), result), 0);
    EXPECT_EQ(result, "");
    EXPECT_EQ(qk::test::TempDir::read(base + ".9999"), "x");  // nothing overwritten
}

TEST(Abbreviate, CopiesTheAbbreviatedName) {
    // Room for the default maximum of 2048 characters, used when 0 is passed, and the terminator.
    char out[2049];
    // Sixteen letters become three from the front, three dots and four from the end, which is
    // exactly 10.
    EXPECT_EQ(nam_abbreviate(out, "abcdefghijklmnop", 10, false), 10);
    EXPECT_STREQ(out, "abc...mnop");
    EXPECT_EQ(nam_abbreviate(out, "abc", 6, true), 6);
    EXPECT_STREQ(out, "abc   ");
    const std::string big(3000, 'x');
    EXPECT_EQ(nam_abbreviate(out, big.c_str(), 0, false), 2048);
    char small[3];
    EXPECT_EQ(nam_abbreviate(small, "abcdef", 2, false), 2);  // never beyond the buffer
    EXPECT_STREQ(small, "..");
}

using RestoreTargetTrace = qk::test::RecordingTraceTest;

TEST_F(RestoreTargetTrace, NameSwitchTracesTheMerge) {
    std::string result;
    nam_fmtmerge("/d/./", "/r/./", "/d/f", result, 2);
    // With no switch turned on, the merge writes no record.
    EXPECT_TRUE(records().empty());

    ASSERT_TRUE(categories("NAM"));
    nam_fmtmerge("/d/./", "/r/./", "/d/f", result, 2);
    // Stops the test here on a wrong count, since the records are indexed below.
    ASSERT_EQ(records().size(), 3u);
    EXPECT_NE(records()[0].find("ENTER selspec[/d/./] outspec[/r/./] actspec[/d/f]"),
              std::string::npos)
        << records()[0];
    // This record is written after the device step and before any level is added; neither name has
    // a device, so the text is still empty.
    EXPECT_NE(records()[1].find("tmpspec []"), std::string::npos) << records()[1];
    EXPECT_NE(records()[2].find("EXIT retval[4]"), std::string::npos) << records()[2];

    clearRecords();
    // The tmpspec record depends on this switch alone; left on, it would make the count below
    // three.
    motrace::tNAM = false;
    ASSERT_TRUE(categories("ENTER EXIT"));
    nam_fmtmerge("/d/./", "/r/./", "/d/f", result, 2);
    EXPECT_EQ(records().size(), 2u);  // entry and exit only
}

}  // namespace
