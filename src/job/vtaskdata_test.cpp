// Tests of task documents read from real task files: sections, comments, continued lines,
// header keys and versions, and the text and boolean values.
#include "job/vtaskdata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using qk::test::TempDir;

// Checks VTaskData by parsing short texts, either directly with Deserialize or from files in a
// temporary folder with LoadFile, and reading the values back by id. The trace keys used
// throughout are missing from old versions, so texts that expect to set them first set KpCVersion
// to 672. Some tests reuse one document for several steps, and there a check can depend on what
// earlier steps stored. The static key table look-ups are tested without a document. Later tests
// write the ids below as plain numbers.
constexpr int kTraceFile = 451;
constexpr int kTraceFormat = 452;
constexpr int kTraceFlags = 453;
constexpr int kTraceOverwrite = 454;

TEST(VTaskData, NewDocument) {
    VTaskData doc(std::string("job"), false);
    EXPECT_EQ(doc.GetType(), 1);
    EXPECT_EQ(doc.GetVersion(), 672);
    EXPECT_EQ(VTaskData::GetMaxVersion(), 672);
    EXPECT_EQ(doc.GetFileName(), "job");
}

TEST(VTaskData, ReadsAnOptionsFile) {
    TempDir dir;
    // Flags spans two physical lines: the closing "- holds the line open and the quote that starts
    // the next one continues it. The comment is cut and the ends are trimmed, which leaves "RST
    // SHM".
    std::string path = dir.write("kelvop.vpo",
                                 "// options of the tracer\r\n"
                                 "BuildVersion = 6.73.3141\r\n"
                                 "KpCVersion = 672\r\n"
                                 "Type = 1\r\n"
                                 "Trace {\r\n"
                                 "  File = /var/tmp/kelvop trace.log   \r\n"
                                 "  Flags = RST \"-\r\n"
                                 "\"SHM // the second line of the value\r\n"
                                 "  Format = SIMPLE\r\n"
                                 "  Overwrite_File = yes\r\n"
                                 "}\r\n");
    VTaskData doc(path.c_str(), false);
    // The empty name makes LoadFile use the path given to the constructor.
    ASSERT_EQ(doc.LoadFile("", true), 1);
    EXPECT_EQ(doc.GetErrorLine(), 0);
    std::string text;
    EXPECT_EQ(doc.GetString(kTraceFile, &text), 1);
    // The blanks at the end of the line are gone, while the one inside the path stays.
    EXPECT_EQ(text, "/var/tmp/kelvop trace.log");
    EXPECT_EQ(doc.GetString(kTraceFlags, &text), 1);
    EXPECT_EQ(text, "RST SHM");
    EXPECT_EQ(doc.GetString(kTraceFormat, &text), 1);
    EXPECT_EQ(text, "SIMPLE");
    bool value = false;
    EXPECT_EQ(doc.GetBool(kTraceOverwrite, &value, false, &text), 1);
    EXPECT_TRUE(value);
    // The text comes back as it was stored, not as the "True" that SetBool would write.
    EXPECT_EQ(text, "yes");
    EXPECT_EQ(doc.GetString(13, &text), 0);  // header keys make no entries
    EXPECT_EQ(doc.GetVersion(), 672);
}

TEST(VTaskData, ParseErrorsStopAtTheirLine) {
    using namespace std::string_literals;
    // An errorLine of 0 means that no line failed. That is success for every text but the empty
    // one.
    struct Case {
        std::string text;
        int errorLine;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"", 0, ""},
        // Without KpCVersion the document is version 101, which has no trace keys.
        {"Trace {\n  Flags = RST\n}\n", 2, "  Flags = RST"},
        {"KpCVersion = 673\n", 1, "KpCVersion = 673"},
        {"KpCVersion = 672\nType = 2\nTrace.Flags = RST\n", 3, "Trace.Flags = RST"},
        {"KpCVersion = 672\nTrace.Flags\n", 2, "Trace.Flags"},
        {"KpCVersion = 672\nTrace.Unknown = 1\n", 2, "Trace.Unknown = 1"},
        {"KpCVersion = 672\nTrace.Overwrite_File = maybe\n", 2, "Trace.Overwrite_File = maybe"},
        // Only a version number the key table knows: a save could name no entry otherwise.
        {"KpCVersion = 672\nKpCVersion = x1\n", 2, "KpCVersion = x1"},
        {"KpCVersion = x\n", 1, "KpCVersion = x"},
        {"KpCVersion = 100\n", 1, "KpCVersion = 100"},
        {"KpCVersion = 0\n", 1, "KpCVersion = 0"},
        {"KpCVersion = -672\n", 1, "KpCVersion = -672"},
        {"KpCVersion = 672abc\n", 1, "KpCVersion = 672abc"},
        {"KpCVersion = 99999999999999999999\n", 1, "KpCVersion = 99999999999999999999"},
        {"KpCVersion =\n", 1, "KpCVersion ="},
        {"KpCVersion = 101\nDiagnostics = yes\n", 0, ""},
        {"KpCVersion = 0672\n", 0, ""},
        // A NUL byte fails its line wherever it stands but in a comment.
        {"KpCVersion = 672\r\nBackup {\r\n  Include = /etc/./a\0bcdefghijklmnopqrstuvwxyz/x\r\n}\r\n"s,
         3, "  Include = /etc/./a\0bcdefghijklmnopqrstuvwxyz/x"s},
        {"KpCVersion = 672\nDescription\0junk = x\n"s, 2, "Description\0junk = x"s},
        {"KpCVersion = 672\nDescription = x // a\0b\n"s, 0, ""},
    };
    for (const Case& c : cases) {
        VTaskData doc(std::string("doc"), false);
        std::string text = c.text;
        // An empty text is refused although no line is at fault, so the expected result needs both
        // conditions.
        EXPECT_EQ(doc.Deserialize(text, false), c.errorLine == 0 && !c.text.empty()) << c.text;
        std::string errorText;
        EXPECT_EQ(doc.GetErrorLine(errorText), c.errorLine) << c.text;
        EXPECT_EQ(errorText, c.errorText) << c.text;
    }
}

TEST(VTaskData, SectionsCommentsAndContinuations) {
    VTaskData doc(std::string("doc"), false);
    std::string text =
        "KpCVersion = 672\n"
        "Trace { // section\n"
        "Flags = A // comment cuts the value: //x\n"
        "}\n"
        "Trace.File = //server/share\n"    // "//" starts a comment even in a value
        "Trace.Format = one \"-\n"
        "Trace.Overwrite_File = 0\n"  // no leading quote: the held Format line is lost
        "Trace.Overwrite_File = 1\n";      // a later line replaces the value
    ASSERT_TRUE(doc.Deserialize(text, false)) << doc.GetErrorLine();
    std::string value;
    doc.GetString(453, &value);
    EXPECT_EQ(value, "A");
    // `value` still holds "A" from the check above, so the empty text proves that this call wrote
    // it.
    doc.GetString(451, &value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(doc.GetString(452, &value), 0);
    bool flag = false;
    EXPECT_EQ(doc.GetBool(454, &flag, false, nullptr), 1);
    EXPECT_TRUE(flag);
}

TEST(VTaskData, NestedSectionsCloseOneLevelEach) {
    VTaskData doc(std::string("doc"), false);
    std::string text =
        "KpCVersion = 672\n"
        "Outer.Trace {\n"
        "}\n"
        "Flags = X\n";  // "Outer.Flags": no such key
    EXPECT_FALSE(doc.Deserialize(text, false));
    EXPECT_EQ(doc.GetErrorLine(), 4);
    text = "KpCVersion = 672\nTrace {\n}\n}\nTrace.Flags = X\n";  // extra "}" is harmless
    EXPECT_TRUE(doc.Deserialize(text, false));
}

TEST(VTaskData, BooleanWords) {
    VTaskData doc(std::string("doc"), false);
    const std::vector<std::pair<std::string, int>> words = {
        {"yes", 1}, {"TRUE", 1}, {"1", 1}, {"no", 0}, {"False", 0}, {"0", 0}};
    for (const auto& [word, expected] : words) {
        ASSERT_EQ(doc.SetRaw(454, word, true), 1) << word;
        // Both the variable and the default start as the opposite of the expected value, so the
        // check passes only if the word itself was understood.
        bool value = !expected;
        EXPECT_EQ(doc.GetBool(454, &value, !expected, nullptr), 1) << word;
        EXPECT_EQ(value, expected == 1) << word;
    }
    EXPECT_EQ(doc.SetRaw(454, "on", true), 0);  // refused: not part of the boolean words
    ASSERT_EQ(doc.SetRaw(454, "RUE", true), 1);  // a fragment of them is accepted
    bool value = true;
    // The stored "RUE" is none of the boolean words, so the result is 0 and the default, true, is
    // what remains.
    EXPECT_EQ(doc.GetBool(454, &value, true, nullptr), 0);
    EXPECT_TRUE(value);
    // `value` is true at this point, so the false that follows comes from the default given here.
    EXPECT_EQ(doc.GetBool(453, &value, false, nullptr), 0);  // missing
    EXPECT_FALSE(value);
    EXPECT_EQ(doc.SetRaw(450, "x", true), 0);  // a section row takes no value
    // "1" is a valid value, but the entry still holds "RUE" and `replace` is false.
    EXPECT_EQ(doc.SetRaw(454, "1", false), 0);  // no replacing
}

TEST(VTaskData, FileErrors) {
    TempDir dir;
    VTaskData doc(std::string("doc"), false);
    EXPECT_EQ(doc.LoadFile(dir.file("missing.vpo"), false), -1);
    EXPECT_EQ(doc.LoadFile(dir.path().string(), false), -1);  // a folder cannot be read
    std::string big = dir.file("big.vpo");
    // The size is 67108865 bytes, one more than the 64 MiB limit, and truncate reaches it without
    // the test writing any data.
    ASSERT_EQ(truncate(dir.write("big.vpo", "").c_str(), 0x4000001), 0);
    EXPECT_EQ(doc.LoadFile(big, false), -1);
    // The file itself can be read, so this is a parse failure (0) and not a file error (-1).
    EXPECT_EQ(doc.LoadFile(dir.write("empty.vpo", ""), false), 0);
    EXPECT_EQ(doc.GetErrorLine(), 0);
    EXPECT_EQ(doc.LoadFromFile(dir.write("bad.vpo", "nonsense\n"), false, "", false), 0);
    EXPECT_EQ(doc.GetErrorLine(), 1);
}

TEST(VTaskData, KeyNamesAndIds) {
    std::string name;
    EXPECT_EQ(VTaskData::GetKeyName(451, name, 672, 1), 1);
    EXPECT_EQ(name, "Trace.File");
    name = "kept";
    EXPECT_EQ(VTaskData::GetKeyName(451, name, 600, 1), 0);  // before version 650
    EXPECT_EQ(name, "kept");
    int id = 0;
    EXPECT_EQ(VTaskData::GetKeyID("trace.overwrite_file", &id, 672, 1), 1);
    EXPECT_EQ(id, 454);
    EXPECT_EQ(VTaskData::GetKeyID("KpCVersion", &id, 101, 4), 1);  // valid in every type
    EXPECT_EQ(id, 13);

    int slot = -1;
    EXPECT_EQ(VTaskData::KeyMatch("  server3.name", "Server%.Name", &slot), 1);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(VTaskData::KeyMatch("Server12.Name", "Server%.Name", &slot), 0);
    // "%%" demands exactly two digits: "7." fails at the dot, while "07" below gives slot 7.
    EXPECT_EQ(VTaskData::KeyMatch("Hardware.CPU7.Vendor", "Hardware.CPU%%.Vendor", &slot), 0);
    // The tab ends the name, so the "x" behind it is not compared.
    EXPECT_EQ(VTaskData::KeyMatch("Hardware.CPU07.Vendor\tx", "Hardware.CPU%%.Vendor", &slot), 1);
    EXPECT_EQ(slot, 7);
    // An empty pattern skips the loop, and the text's terminator then counts as a proper end.
    EXPECT_EQ(VTaskData::KeyMatch("", "", &slot), 1);
    EXPECT_EQ(VTaskData::KeyMatch("Trace", "Trace.File", &slot), 0);
}

}  // namespace
