// Tests of the name-space text formats: how each family splits a name into parts, how its
// writer renders the parts again, the mixed form's bytes, and the scans' limits.
#include "names/name_formats.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "diag/message_logger.h"
#include "names/name_parts.h"
#include "names/name_test_support.h"

namespace {

using qk::test::bytes;
using qk::test::describe_parts;

std::string render(std::string_view text, int nameSpace, bool leadingSlash = false) {
    namblk dsc;
    if (!qk::names::parse_name(text, nameSpace, 0, dsc)) return "(unparsed)";
    const std::string copy(text);
    std::string out;
    const int length = nam_dsc2fmt(out, nameSpace, &dsc, copy.c_str(), leadingSlash);
    EXPECT_EQ(length, static_cast<int>(out.size())) << text;
    return out;
}

struct FormatCase {
    std::string text;
    int nameSpace;
    std::string parts;     // node | device | path | file
    std::string rendered;  // the writer's text of the parsed name
};

TEST(NameFormats, TextFamiliesSplitAndRenderNames) {
    const std::vector<FormatCase> cases = {
        // DOS rules (0, 1, 4, 7): "\" and "/" separate, "::" ends the node, ":" the device.
        {"C:\\a\\b\\f.txt", 0, " | C | a,b | f,txt", "C:\\a\\b\\f.txt"},
        {"HOST::D:\\x\\y.z", 0, "HOST | D | x | y,z", "HOST::D:\\x\\y.z"},
        {"HOST\"user secret\"::D:\\x\\y.z", 0, "HOST,user,secret | D | x | y,z",
         "HOST\"user secret\"::D:\\x\\y.z"},
        {"HOST\"open::D:x", 0, "HOST\"open | D |  | x", "HOST\"open::D:\\x"},
        {"a/b\\c.txt", 1, " |  | a,b | c,txt", "a\\b\\c.txt"},
        {"C:file.txt", 4, " | C |  | file,txt", "C:\\file.txt"},
        {"\\a\\b\\f.txt", 7, " |  | a,b | f,txt", "a\\b\\f.txt"},
        {"\\a\\\\b\\", 0, " |  | a,b | ", "a\\b\\"},
        {"a.b.c", 0, " |  |  | a.b,c", "a.b.c"},
        {"file.", 0, " |  |  | file.", "file."},
        {".profile", 0, " |  |  | .profile", ".profile"},
        {"", 0, " |  |  | ", ""},
        // NFS rules (2): an absolute name splits at "/" only.
        {"/a/b/f.txt", 2, " |  | a,b | f,txt", "/a/b/f.txt"},
        {"/x:y/f", 2, " |  | x:y | f", "/x:y/f"},
        {"/\"q\"::x/f", 2, " |  | \"q\"::x | f", "/\"q\"::x/f"},
        {"/a/b/", 2, " |  | a,b | ", "/a/b/"},
        {"/f", 2, " |  |  | f", "f"},
        {"/", 2, " |  |  | ", "/"},
        {".profile", 2, " |  |  | .profile", ".profile"},
        {"file.", 2, " |  |  | file.", "file."},
        // Relative NFS names: colons end node and device; the writer makes them absolute.
        {"host::/a/f", 2, "host |  | a | f", "host::/a/f"},
        {"$VOL:/a/f", 2, " | $VOL | a | f", "$VOL:/a/f"},
        {"host::vol:/a/", 2, "host | vol | a | ", "host::vol:/a/"},
        {"vol:f.c", 2, " | vol |  | f,c", "vol:f.c"},
        {"a/b:/f", 2, " | a,b |  | f", "a:b:f"},  // each device element keeps its colon
        {"a/f", 2, " |  | a | f", "/a/f"},
        // AS/400 (9) as NFS.
        {"/QSYS.LIB/f.FILE", 9, " |  | QSYS.LIB | f,FILE", "/QSYS.LIB/f.FILE"},
        {"lib:/a/f", 9, " | lib | a | f", "lib:/a/f"},
        // WIN32 (8): only "\" separates; UNC shares and leading drives are devices.
        {"\\\\srv\\shr\\d\\f.txt", 8, " | \\\\srv\\shr | d | f,txt", "\\\\srv\\shr\\d\\f.txt"},
        {"\\\\srv", 8, " | \\\\srv |  | ", "\\\\srv"},  // a backslash after it would join it
        {"C:\\d\\f.txt", 8, " | C | d | f,txt", "C:\\d\\f.txt"},
        {"C:\\d:x\\f", 8, " | C | d:x | f", "C:\\d:x\\f"},
        {"host::C:\\a\\f", 8, "host | C | a | f", "host::C:\\a\\f"},
        {"a/b\\c", 8, " |  | a/b | c", "a/b\\c"},
        {"file.", 8, " |  |  | file", "file"},
        {"..", 8, " |  |  | ..", ".."},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(describe_parts(c.text, c.nameSpace), c.parts) << c.text << " in " << c.nameSpace;
        EXPECT_EQ(render(c.text, c.nameSpace), c.rendered) << c.text << " in " << c.nameSpace;
    }
}

// What a writer gives reads back with the same parts in its own name space, also where the
// parts cannot be written as they were read: devices of several elements, WIN32 file texts
// ending in dots, UNC names without a share.
TEST(NameFormats, WrittenNamesReadBackWithTheirParts) {
    const std::vector<FormatCase> cases = {
        // Each device element keeps the colon that ends it; joined they would be one.
        {"SERVER/VOL:dir\\file.nlm", 7, " | SERVER,VOL | dir | file,nlm",
         "SERVER:VOL:\\dir\\file.nlm"},
        {"Mac:Folder:File", 1, " | Mac,Folder |  | File", "Mac:Folder:\\File"},
        {"a\\b:f", 0, " | a,b |  | f", "a:b:\\f"},
        {"HOST::x/y:\\f", 4, "HOST | x,y |  | f", "HOST::x:y:\\f"},
        {"a:b:f", 8, " | a,b |  | f", "a:b:\\f"},
        {"a\\b:f", 8, " | a,b |  | f", "a:b:\\f"},
        {"lib:f", 9, " | lib |  | f", "lib:f"},
        {"a/b:c/f", 9, " | a,b | c | f", "a:b:/c/f"},
        // A bare absolute file that holds a colon keeps its slash; without it the colon
        // would end a device.
        {"/x:y", 2, " |  |  | x:y", "/x:y"},
        {"/a.b:c", 9, " |  |  | a,b:c", "/a.b:c"},
        {"/x", 2, " |  |  | x", "x"},
        // A node name with a colon keeps the quotes that made it one.
        {"a:\"\"::f", 0, "a: |  |  | f", "a:\"\"::f"},
        {"x\":y::f", 0, "x\":y |  |  | f", "x\":y::f"},  // read without quotes: none
        {";:\"\"::\\:a:|", 2, ";: | \\,a |  | |", ";:\"\"::\\:a:|"},
        // WIN32 drops one dot that ends the file text, so a lone element with a dot of its
        // own is written with one more.
        {"a..", 8, " |  |  | a.", "a.."},
        {"a...", 8, " |  |  | a..", "a..."},
        {"a.b.", 8, " |  |  | a.b", "a.b."},
        {"a. .", 8, " |  |  | a. ", "a. ."},
        {"d\\.x..", 8, " |  | d | .x.", "d\\.x.."},
        {".x", 8, " |  |  | .x", ".x"},
        {"...", 8, " |  |  | ...", "..."},
        {"a..b", 8, " |  |  | a.,b", "a..b"},
        // UNC names: one without a share is written as read.
        {"\\\\", 8, " | \\\\ |  | ", "\\\\"},
        {"\\\\s\\", 8, " | \\\\s\\ |  | ", "\\\\s\\\\"},
        {"\\\\s\\t", 8, " | \\\\s\\t |  | ", "\\\\s\\t\\"},
        {"h::\\\\s\\t\\f", 8, "h | \\\\s\\t |  | f", "h::\\\\s\\t\\f"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(describe_parts(c.text, c.nameSpace), c.parts) << c.text << " in " << c.nameSpace;
        EXPECT_EQ(render(c.text, c.nameSpace), c.rendered) << c.text << " in " << c.nameSpace;
        EXPECT_EQ(describe_parts(c.rendered, c.nameSpace), c.parts)
            << c.rendered << " in " << c.nameSpace;
    }
}

TEST(NameFormats, NfsLeadingSlashOptionKeepsABareFileAbsolute) {
    EXPECT_EQ(render("/f", 2, true), "/f");
    EXPECT_EQ(render("/a/f", 2, true), "/a/f");
    EXPECT_EQ(render("/f", 9, true), "/f");
    EXPECT_EQ(render("\\f", 0, true), "f");  // the DOS writer has no such option
}

TEST(NameFormats, PlainColonsOptionSplitsRelativeNfsNamesAtSlashesOnly) {
    namblk dsc;
    ASSERT_EQ(nam_fmt2dsc(&dsc, "vol:a/f", 2, NAM_PARSE_PLAIN_COLONS), 1);
    EXPECT_EQ(dsc.parts[NAM_DEVICE].count, 0);
    EXPECT_EQ(dsc.parts[NAM_PATH].count, 1);
    EXPECT_EQ(qk::names::element_text(dsc.parts[NAM_PATH], 0, "vol:a/f"), "vol:a");
}

// The mixed form's worked example: levels a and bc, file elements f and t.
const std::string kMixedExample =
    bytes({0x82, 0x82, 0x01, 'a', 0x02, 'b', 'c', 0x01, 'f', 0x01, 't'});

TEST(NameFormats, MixedFormHasItsExactBytes) {
    EXPECT_EQ(describe_parts(kMixedExample, 119), " |  | a,bc | f,t");
    EXPECT_EQ(render(kMixedExample, 119), kMixedExample);

    char out[64];
    EXPECT_EQ(nam_fmtconv(out, 119, "/a/bc/f.t", 2), 11);
    EXPECT_EQ(std::string(out), kMixedExample);
    EXPECT_EQ(nam_fmtconv(out, 2, kMixedExample.c_str(), 119), 9);
    EXPECT_STREQ(out, "/a/bc/f.t");

    // Node (3 bits), device (2 bits) and file (2 bits) counts share the first header byte.
    ASSERT_GT(nam_fmtconv(out, 119, "HOST\"u p\"::C:\\d\\f.x", 0), 0);
    EXPECT_EQ(std::string(out), bytes({0x80 | 3 << 4 | 1 << 2 | 2, 0x81, 4, 'H', 'O', 'S', 'T', 1,
                                       'u', 1, 'p', 1, 'C', 1, 'd', 1, 'f', 1, 'x'}));
}

TEST(NameFormats, EmptyAndMalformedMixedNames) {
    struct Case {
        std::string text;
        std::string parts;
    };
    const std::vector<Case> cases = {
        {"", " |  |  | "},
        {bytes({0x80, 0x80}), " |  |  | "},                   // a header without counts
        {bytes({0x80}), " |  |  | "},                         // the terminator as second byte
        {bytes({0x02, 0x80, 1, 'a', 1, 'b'}), "(unparsed)"},  // bit 7 missing
        {bytes({0x81, 0x00}), "(unparsed)"},
        {bytes({0x81, 0x80, 5, 'a', 'b'}), "(unparsed)"},  // element cut short
        {bytes({0x81, 0x80, 1, 'a', 'z'}), "(unparsed)"},  // bytes after the last element
    };
    for (const Case& c : cases) EXPECT_EQ(describe_parts(c.text, 119), c.parts);

    namblk empty;
    qk::names::clear_descriptor(empty);
    std::string out;
    EXPECT_EQ(nam_dsc2mxd(out, &empty, ""), 2);
    EXPECT_EQ(out, bytes({0x80, 0x80}));
    EXPECT_EQ(nam_dsc2nfs(out, &empty, "", false), 1);
    EXPECT_EQ(out, "/");
    EXPECT_EQ(nam_dsc2dos(out, &empty, ""), 0);
    EXPECT_EQ(out, "");
}

TEST(NameFormats, MixedWriterRefusesCountsItsHeaderCannotHold) {
    // 128 levels do not fit the 7-bit path count; the name is refused, not stored with a
    // header that disagrees with its elements.
    std::string deep;
    for (int i = 0; i < 128; ++i) deep += "/d";
    deep += "/f";
    std::vector<char> out(1024, 'x');
    EXPECT_EQ(nam_fmtconv(out.data(), 119, deep.c_str(), 2), -1);
    EXPECT_STREQ(out.data(), "");

    deep.erase(0, 2);  // 127 levels still fit
    EXPECT_GT(nam_fmtconv(out.data(), 119, deep.c_str(), 2), 0);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x80 | 127);

    const std::string longLevel = "/" + std::string(256, 'n') + "/f";
    EXPECT_EQ(nam_fmtconv(out.data(), 119, longLevel.c_str(), 2), -1);
}

// A logger that keeps the messages' XML texts.
class KeptMessages : public I18NMessage::Logger {
  public:
    KeptMessages() { I18NMessage::Message::s_defaultLogger = this; }
    ~KeptMessages() override { I18NMessage::Message::s_defaultLogger = nullptr; }
    // The message's time stamp is left out: two messages logged a moment apart may fall on
    // either side of a second and are still the same message.
    int Log(std::string* text, const I18NMessage::MessageSeverity severity) override {
        static const std::regex stamp(R"( T="\d{4}-[^"]*")");
        texts.push_back(std::regex_replace(*text, stamp, ""));
        severities.push_back(severity);
        return 1;
    }
    std::vector<std::string> texts;
    std::vector<I18NMessage::MessageSeverity> severities;
};

TEST(NameFormats, ScansHold256SeparatorsAndLogTheNameBeyond) {
    KeptMessages log;
    std::string name;
    for (int i = 0; i < 255; ++i) name += "/d";
    name += "/f";  // 256 separators, 256 elements
    namblk dsc;
    EXPECT_EQ(nam_fmt2dsc(&dsc, name.c_str(), 2, 0), 1);
    EXPECT_EQ(dsc.parts[NAM_PATH].count, 255);
    EXPECT_TRUE(log.texts.empty());

    name = "/d" + name;
    EXPECT_EQ(nam_fmt2dsc(&dsc, name.c_str(), 2, 0), 0);
    std::int32_t slots[NAM_MAX_ELEMENTS];
    EXPECT_EQ(nam_fmt2sep(slots, name.c_str(), 2, 0), -1);
    ASSERT_EQ(log.texts.size(), 2u);
    EXPECT_NE(log.texts[0].find("8059"), std::string::npos);
    EXPECT_NE(log.texts[0].find("255"), std::string::npos);
    EXPECT_NE(log.texts[0].find("/d/d/d/f"), std::string::npos);
    EXPECT_EQ(log.severities[0], I18NMessage::SeverityError);

    // The extension dot counts as a separator too.
    name.erase(0, 2);
    name += ".c";
    EXPECT_EQ(nam_fmt2dsc(&dsc, name.c_str(), 2, 0), 0);
}

TEST(NameFormats, FamilyScansGiveSeparatorsStartsAndPartEnds) {
    const char* text = "HOST::D:\\x\\y.z";
    std::int32_t out[NAM_MAX_ELEMENTS];
    ASSERT_EQ(nam_dos2sep(out, text, 0), 6);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 6),
              (std::vector<std::int32_t>{4, 5, 7, 8, 10, 12}));
    ASSERT_EQ(nam_dos2nam(out, text, 0), 5);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 5),
              (std::vector<std::int32_t>{0, 6, 9, 11, 13}));
    ASSERT_EQ(nam_dos2end(out, text, 0), 4);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 4), (std::vector<std::int32_t>{6, 8, 11, 14}));

    // Absent parts end at 0; the dispatcher refuses name spaces outside the table.
    ASSERT_EQ(nam_fmt2end(out, "/f", 2, 0), 4);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 4), (std::vector<std::int32_t>{0, 0, 0, 2}));
    EXPECT_EQ(nam_fmt2sep(out, "/f", 3, 0), -1);
    EXPECT_EQ(nam_fmt2end(out, "/f", 5, 0), -1);
    EXPECT_EQ(nam_mxd2nam(out, kMixedExample.c_str(), 0), 4);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 4), (std::vector<std::int32_t>{3, 5, 8, 10}));
}

// The HPFS and NetWare entry points read every text as the DOS scan of their kind does: the
// same result, the same offsets, the same message for a text beyond the limits.
TEST(NameFormats, HpfsAndNetWareScansGiveWhatTheirDosScanGives) {
    using Scan = int (*)(std::int32_t*, const char*, unsigned);
    const struct {
        const char* name;
        Scan scan;
        Scan dos;
    } scans[] = {
        {"nam_hpfs2sep", nam_hpfs2sep, nam_dos2sep}, {"nam_hpfs2nam", nam_hpfs2nam, nam_dos2nam},
        {"nam_hpfs2end", nam_hpfs2end, nam_dos2end}, {"nam_nwfs2sep", nam_nwfs2sep, nam_dos2sep},
        {"nam_nwfs2nam", nam_nwfs2nam, nam_dos2nam}, {"nam_nwfs2end", nam_nwfs2end, nam_dos2end},
    };
    std::string tooMany;
    for (int i = 0; i < 256; ++i) tooMany += "\\d";
    tooMany += "\\f";  // 257 separators
    const std::vector<std::string> texts = {
        "", "HOST::D:\\x\\y.z", "HOST\"user pw\"::SYS:\\a\\f.txt", "a/b\\c.txt", "C:file.txt",
        ".profile", "\\\\srv\\shr\\f", "dir\\file.", "x:y/f", "\\", tooMany,
    };
    for (const auto& s : scans) {
        for (const std::string& text : texts) {
            for (const unsigned options : {0u, NAM_PARSE_PLAIN_COLONS}) {
                SCOPED_TRACE(std::string(s.name) + " \"" + text.substr(0, 40) + "\" " + std::to_string(options));
                std::vector<std::int32_t> got(NAM_MAX_ELEMENTS, -7), want(NAM_MAX_ELEMENTS, -7);
                KeptMessages gotLog;
                const int result = s.scan(got.data(), text.c_str(), options);
                KeptMessages wantLog;
                const int expected = s.dos(want.data(), text.c_str(), options);
                EXPECT_EQ(result, expected);
                EXPECT_EQ(got, want);
                EXPECT_EQ(gotLog.texts, wantLog.texts);
                if (text == tooMany) {
                    EXPECT_EQ(result, -1);
                    ASSERT_EQ(gotLog.texts.size(), 1u);
                    EXPECT_NE(gotLog.texts[0].find("8059"), std::string::npos);
                }
            }
        }
    }
}

}  // namespace
