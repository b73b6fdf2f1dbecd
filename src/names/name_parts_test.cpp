// Tests of the part operations: parsing into descriptors, extraction, inclusion and removal
// by part code, conversion between name spaces, and the separator positions of a path.
#include "names/name_parts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "names/name_formats.h"
#include "names/name_test_support.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::bytes;

TEST(NameParts, DescriptorPointsIntoTheText) {
    namblk dsc;
    ASSERT_EQ(nam_fmt2dsc(&dsc, "C:\\a\\f.txt", 0, 0), 1);
    EXPECT_EQ(dsc.count, 4);
    auto slots = [&](int part) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < dsc.parts[part].count; ++i) {
            out.emplace_back(dsc.parts[part].elements[i].offset,
                             dsc.parts[part].elements[i].length);
        }
        return out;
    };
    using Slots = std::vector<std::pair<int, int>>;
    EXPECT_EQ(slots(NAM_NODE), Slots{});
    EXPECT_EQ(slots(NAM_DEVICE), (Slots{{0, 1}}));
    EXPECT_EQ(slots(NAM_PATH), (Slots{{3, 1}}));
    EXPECT_EQ(slots(NAM_FILE), (Slots{{5, 1}, {7, 3}}));

    EXPECT_EQ(nam_fmt2dsc(&dsc, "/f", 3, 0), 0);   // no such name space
    EXPECT_EQ(nam_fmt2dsc(&dsc, "/f", -1, 0), 1);  // the local one
    EXPECT_EQ(nam_fmt2dsc(&dsc, nullptr, 2, 0), 0);
}

// The descriptor of POSIX and AS/400 names is built in one pass for names without node or
// device; it must be the one the family scans describe (separators, element starts, part
// ends) for every text, those with nodes, devices, quotes, dots and empty levels included.
TEST(NameParts, DescriptorsAgreeWithTheFamilyScans) {
    // The descriptor that the scans' three arrays describe: each element runs from its start
    // to the next separator, or to the end of its part.
    auto from_scans = [](const std::string& text, int nameSpace, unsigned options) {
        std::int32_t separators[NAM_MAX_ELEMENTS];
        std::int32_t starts[NAM_MAX_ELEMENTS];
        std::int32_t ends[NAM_PART_COUNT];
        const int ns = nam_fmt2sep(separators, text.c_str(), nameSpace, options);
        const int ne = nam_fmt2nam(starts, text.c_str(), nameSpace, options);
        if (ns < 0 || ne < 0 || nam_fmt2end(ends, text.c_str(), nameSpace, options) < 0)
            return std::string("(unparsed)");
        std::string out;
        int next = 0;
        for (int part = 0; part < NAM_PART_COUNT; ++part) {
            out += '|';
            for (; next < ne && starts[next] < ends[part]; ++next) {
                std::int32_t stop = ends[part];
                for (int k = 0; k < ns; ++k) {
                    if (separators[k] >= starts[next]) {
                        stop = separators[k];
                        break;
                    }
                }
                out += text.substr(starts[next], stop - starts[next]) + ',';
            }
        }
        return out;
    };
    auto parsed = [](const std::string& text, int nameSpace, unsigned options) {
        namblk dsc;
        if (nam_fmt2dsc(&dsc, text.c_str(), nameSpace, options) != 1)
            return std::string("(unparsed)");
        std::string out;
        for (int part = 0; part < NAM_PART_COUNT; ++part) {
            out += '|';
            for (int i = 0; i < dsc.parts[part].count; ++i)
                out += std::string(qk::names::element_text(dsc.parts[part], i, text.c_str())) +
                       ',';
        }
        return out;
    };

    std::vector<std::string> texts = {"", "/", "//", ".", "..", "/.", "/a/", "a", "/a/b/f.txt",
                                      "/a//b/.profile", "/a/file.", "/a.b/c", "/a/b.c.d",
                                      "x/y:z/f", "$V:/a/f", "h::/a", "a\"b\"::c:/d", "/x:y/f"};
    std::uint32_t seed = 7;
    const std::string alphabet = "/a.b:\"/./";
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string text;
        for (std::uint32_t n = (seed >> 16) % 14, r = seed; n > 0; --n) {
            r = r * 69069u + 1u;
            text += alphabet[(r >> 24) % alphabet.size()];
        }
        texts.push_back(text);
    }
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "/d";
    texts.push_back(deep);            // beyond the element limit
    texts.push_back(deep.substr(0, 300) + "/f.c");
    texts.push_back(std::string(300, '/') + "f");

    for (const std::string& text : texts) {
        for (const int nameSpace : {NAM_NS_NFS, NAM_NS_AS400}) {
            for (const unsigned options : {0u, NAM_PARSE_PLAIN_COLONS}) {
                EXPECT_EQ(parsed(text, nameSpace, options), from_scans(text, nameSpace, options))
                    << text << " in " << nameSpace << " options " << options;
            }
        }
    }
}

TEST(NameParts, ExtractEveryPartCode) {
    const char* dos = "HOST\"u p\"::D:\\x\\y\\f.txt";
    struct Case {
        int code;
        int length;
        std::string text;
    };
    const std::vector<Case> cases = {
        {1, 4, "HOST"},       {2, 1, "u"},  {3, 1, "p"},     {4, 0, ""},       {5, 0, ""},
        {6, 1, "D"},          {7, 1, "y"},  {8, 1, "f"},     {9, 3, "txt"},    {10, 0, ""},
        {11, 8, "HOST\"u p"}, {12, 1, "D"}, {13, 3, "x\\y"}, {14, 5, "f.txt"}, {15, -1, ""},
        {16, -1, ""},         {0, -1, ""},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(nam_fmtextr(out, c.code, dos, 0), c.length) << "code " << c.code;
        EXPECT_EQ(out, c.text) << "code " << c.code;
    }

    char buffer[64];
    EXPECT_EQ(nam_fmtextr(buffer, 13, "/a/b/f", 2), 3);
    EXPECT_STREQ(buffer, "a/b");
    EXPECT_EQ(nam_fmtextr(buffer, 14, "/a/b/", 2), 0);  // a name ending in "/" has no file
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(nam_fmtextr(buffer, 7, "/f", 2), 0);  // no level: as the (empty) path
    EXPECT_EQ(nam_fmtextr(buffer, 14, bytes({0x01}).c_str(), 119), -1);  // cannot be parsed
}

TEST(NameParts, MixedWholePartsComeBackAsMixedNames) {
    const std::string name = bytes({0x82, 0x82, 0x01, 'a', 0x02, 'b', 'c', 0x01, 'f', 0x01, 't'});
    std::string out;
    EXPECT_EQ(nam_fmtextr(out, 13, name.c_str(), 119), 7);
    EXPECT_EQ(out, bytes({0x80, 0x82, 0x01, 'a', 0x02, 'b', 'c'}));
    EXPECT_EQ(nam_fmtextr(out, 14, name.c_str(), 119), 6);
    EXPECT_EQ(out, bytes({0x82, 0x80, 0x01, 'f', 0x01, 't'}));
    EXPECT_EQ(nam_fmtextr(out, 12, name.c_str(), 119), 0);
    EXPECT_EQ(nam_fmtextr(out, 8, name.c_str(), 119), 1);
    EXPECT_EQ(out, "f");

    // A whole part goes back in as a mixed name of its own.
    std::string changed = name;
    EXPECT_EQ(nam_fmtincl(changed, 14, bytes({0x81, 0x80, 0x02, 'g', 'h'}).c_str(), 119), 1);
    EXPECT_EQ(changed, bytes({0x81, 0x82, 0x01, 'a', 0x02, 'b', 'c', 0x02, 'g', 'h'}));
    changed = name;
    EXPECT_EQ(nam_fmtincl(changed, 14, "gh", 119), 0);  // not a mixed name
    EXPECT_EQ(changed, name);
}

struct EditCase {
    std::string name;
    int nameSpace;
    int code;
    const char* text;  // the new text (inclusion only)
    int result;
    std::string after;
};

TEST(NameParts, IncludeByPartCode) {
    const std::vector<EditCase> cases = {
        {"/a/b/f", 2, 7, "x", 1, "/a/b/x/f"},
        {"/a/f.txt", 2, 9, "doc", 1, "/a/f.doc"},
        {"/a/f", 2, 9, "txt", 1, "/a/f.txt"},     // appended at the index equal to the count
        {"/a/f", 2, 10, "z", 0, "/a/f"},          // beyond the count
        {"/a/f.txt", 2, 10, "z", 1, "/a/f.txt"},  // the writers drop a third element
        {"/a/f", 2, 8, "g", 1, "/a/g"},
        {"/a/f", 2, 13, "x/y/", 1, "/x/y/f"},
        {"/a/f", 2, 13, "abc", 1, "/abc/f"},          // a lone text is the file part: one level
        {"/a/f", 2, 13, "dir.ext", 1, "/dir/ext/f"},  // ... whose two elements are two levels
        {"/a/f", 2, 14, "g.c", 1, "/a/g.c"},
        {"/f", 2, 14, "g", 1, "/g"},        // an NFS name keeps its leading "/"
        {"/a/f", 2, 15, "x", 1, "/a/f.x"},  // last non-empty part: the file
        {"/a/", 2, 15, "x", 1, "/a/x/"},    // ... the path
        {"", 0, 15, "x", 0, ""},            // no part at all
        {"/a/f.txt", 2, 14, "", 1, "/a/"},  // an empty text removes
        {"/a/f.txt", 2, 14, nullptr, 1, "/a/"},
        {"/a/f", 2, 99, "x", 0, "/a/f"},
        {"C:\\a\\f", 0, 12, "D", 1, "D:\\a\\f"},
        {"C:\\a\\f", 0, 6, "E", 1, "E:\\a\\f"},
        {"a\\f", 0, 6, "E", 1, "E:\\a\\f"},
        {"\\a\\f", 0, 11, "host", 1, "host::a\\f"},
        {"host::a\\f", 0, 2, "user", 1, "host\"user\"::a\\f"},
        {"host::a\\f", 0, 3, "user", 0, "host::a\\f"},
        {bytes({0x01}), 119, 14, "x", -1, bytes({0x01})},
    };
    for (const EditCase& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(nam_fmtincl(name, c.code, c.text, c.nameSpace), c.result)
            << c.name << " code " << c.code;
        EXPECT_EQ(name, c.after) << c.name << " code " << c.code;
    }

    char buffer[64] = "/a/b/f";
    EXPECT_EQ(nam_fmtincl(buffer, 7, "x", 2), 1);
    EXPECT_STREQ(buffer, "/a/b/x/f");

    // On a parsed name, with the name's own buffer as output.
    namblk dsc;
    ASSERT_EQ(nam_fmt2dsc(&dsc, buffer, 2, 0), 1);
    EXPECT_EQ(_fmtincl(buffer, 14, "g.c", buffer, &dsc, 2), 1);
    EXPECT_STREQ(buffer, "/a/b/x/g.c");
    ASSERT_EQ(nam_fmt2dsc(&dsc, buffer, 2, 0), 1);
    EXPECT_EQ(_fmtincl(buffer, 10, "z", buffer, &dsc, 2), 1);
    ASSERT_EQ(nam_fmt2dsc(&dsc, buffer, 2, 0), 1);
    EXPECT_EQ(_fmtincl(buffer, 4, "z", buffer, &dsc, 2), 0);  // fails before rendering
    EXPECT_STREQ(buffer, "/a/b/x/g.c");
    EXPECT_EQ(_fmtremv(buffer, 7, buffer, &dsc, 2), 1);
    EXPECT_STREQ(buffer, "/a/b/g.c");
    ASSERT_EQ(nam_fmt2dsc(&dsc, buffer, 2, 0), 1);
    EXPECT_EQ(_fmtextr(buffer, 13, buffer, &dsc, 2), 3);
    EXPECT_STREQ(buffer, "a/b");
}

TEST(NameParts, RemoveByPartCode) {
    const std::vector<EditCase> cases = {
        {"/a/b/f", 2, 7, nullptr, 1, "/a/f"},
        {"/a/f", 2, 7, nullptr, 1, "/f"},            // the leading "/" stays
        {"/f", 2, 7, nullptr, 1, "/f"},              // no level: nothing to drop
        {"/a/f.txt", 2, 8, nullptr, 1, "/a/f.txt"},  // a middle element cannot go
        {"/a/f.txt", 2, 9, nullptr, 1, "/a/f"},
        {"/a/f.txt", 2, 10, nullptr, 1, "/a/f.txt"},  // index equal to the count: nothing
        {"/a/f", 2, 10, nullptr, 0, "/a/f"},          // beyond the count
        {"/a/f", 2, 15, nullptr, 1, "/a/"},
        {"/", 2, 15, nullptr, 0, "/"},
        {"/a/f", 2, 13, nullptr, 1, "/f"},
        {"/a/f", 2, 14, nullptr, 1, "/a/"},
        {"/f", 2, 14, nullptr, 1, "/"},
        {"C:\\a\\f", 0, 12, nullptr, 1, "a\\f"},
        {"C:\\a\\f", 0, 6, nullptr, 1, "a\\f"},
        {"f", 0, 14, nullptr, 0, ""},  // the empty rendering replaces the name
        {"/a/f", 2, 0, nullptr, 0, "/a/f"},
    };
    for (const EditCase& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(nam_fmtremv(name, c.code, "not read", c.nameSpace), c.result)
            << c.name << " code " << c.code;
        EXPECT_EQ(name, c.after) << c.name << " code " << c.code;
    }
}

TEST(NameParts, ConvertBetweenNameSpaces) {
    struct Case {
        std::string text;
        int from;
        int to;
        int result;
        std::string converted;
    };
    const std::vector<Case> cases = {
        {"host::C:\\a\\f.txt", 0, 2, 16, "host::C:/a/f.txt"},  // the device keeps its colon
        {"\\a\\f", 0, 0, 3, "a\\f"},
        {"\\a\\f", 0, 2, 4, "/a/f"},
        {"/a/b/f.txt", 2, 0, 9, "a\\b\\f.txt"},
        {"/a/b/f.txt", -1, 8, 9, "a\\b\\f.txt"},
        {"C:\\d\\f.txt", 8, 2, 10, "C:/d/f.txt"},
        {"C:/d/f.txt", 2, 8, 10, "C:\\d\\f.txt"},  // and so converts back
        {"C:\\d\\f.txt", 8, 0, 10, "C:\\d\\f.txt"},
        {"\\\\srv\\shr\\d\\f", 8, 0, 14, "\\\\srv\\shr:\\d\\f"},
        {"\\\\srv\\shr\\d\\f", 8, 8, 13, "\\\\srv\\shr\\d\\f"},
        {bytes({0x01}), 119, 2, 0, ""},
        {"/a/f", 2, 3, -1, ""},
    };
    for (const Case& c : cases) {
        char out[128] = "stale";
        EXPECT_EQ(nam_fmtconv(out, c.to, c.text.c_str(), c.from), c.result) << c.text;
        EXPECT_STREQ(out, c.converted.c_str()) << c.text;
    }
}

TEST(NameParts, SeparatorPositionsAndTheRecursionMarker) {
    struct Case {
        const char* path;
        int nameSpace;
        bool checkDot;
        int result;
        bool dot;
        std::vector<std::int32_t> positions;
    };
    const std::vector<Case> cases = {
        {"a/./b", 2, true, 1, true, {1}},      {"a/./b", 2, false, 2, false, {1, 3}},
        {"./b", 2, true, -1, true, {}},        {".", 2, true, -1, true, {}},
        {"a/.", 2, true, 1, true, {1}},        {"a/b/c", 2, true, 2, false, {1, 3}},
        {"a/.b/c", 2, true, 2, false, {1, 4}}, {"a\\.\\b", 0, true, 1, true, {1}},
        {"a\\b", 9, true, 0, false, {}},  // "/" separates AS/400 levels
        {"", 2, true, -1, false, {}},
    };
    for (const Case& c : cases) {
        std::int32_t positions[NAM_MAX_ELEMENTS];
        bool dot = !c.dot;
        const int result =
            nam_pathseppos(c.path, positions, c.nameSpace, c.checkDot ? &dot : nullptr);
        EXPECT_EQ(result, c.result) << c.path;
        if (c.checkDot) {
            EXPECT_EQ(dot, c.dot) << c.path;
        }
        if (result > 0) {
            EXPECT_EQ(std::vector<std::int32_t>(positions, positions + result), c.positions)
                << c.path;
        }
    }
}

TEST(NameParts, SeparatorPositionsHold256) {
    std::int32_t positions[NAM_MAX_ELEMENTS];
    std::string path = "a";
    for (int i = 0; i < 256; ++i) path += "/a";
    EXPECT_EQ(nam_pathseppos(path.c_str(), positions, 2), 256);
    EXPECT_EQ(positions[255], static_cast<std::int32_t>(path.size() - 2));

    path += "/a";
    EXPECT_EQ(qk::test::raised_by([&] { nam_pathseppos(path.c_str(), positions, 2); }),
              qk::test::expected_error(40, 5129));
    EXPECT_THROW(nam_pathseppos("a/b", positions, 3), int);
}

}  // namespace
