// Tests of the kp_ helpers: hex text, name validators, comparisons, copies and rounding.
// kp_FileExists against the real disk channel is tested with the device layer.
#include "core/kp_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/disk_device_hooks.h"
#include "core/vstring.h"
#include "tests/support/raised_error.h"

namespace {

// Pins down the edge behaviour of the kp_ helpers: bounds, terminators, rejected input and
// rounding direction. Several tests fill their buffers with marker values first, so a missing
// terminator or a write past the bound shows up as a changed or surviving marker. The last test
// clears the registered disk hooks and expects the file search to raise an error rather than
// answer.
TEST(KpHex, HexifyWritesUpperCasePairsAndANul)
{
    const signed char bytes[] = {0x00, static_cast<signed char>(0xAB), 0x7F};
    char text[8];
    // The filler makes sure the terminator found later was written by kp_hexify; three bytes need
    // seven of the eight characters.
    std::memset(text, 'x', sizeof text);
    kp_hexify(bytes, text, 3);
    EXPECT_STREQ(text, "00AB7F");
    // A count of zero must still write the NUL, which cuts off the text left by the previous call.
    kp_hexify(bytes, text, 0);
    EXPECT_STREQ(text, "");
}

TEST(KpHex, DehexifyReadsBothCasesAndStopsAtTheBound)
{
    for (const char* text : {"00AB7F", "00ab7f"}) {
        signed char out[3] = {};
        // Uses the array overload, which takes its bound of 3 from the type of out.
        EXPECT_TRUE(kp_dehexify(text, out));
        EXPECT_EQ(out[0], 0x00);
        EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xAB);
        EXPECT_EQ(out[2], 0x7F);
    }
    // A longer text fills the array and no byte beyond it.
    signed char guarded[4] = {1, 2, 3, 4};
    // Ten digits would make five bytes, but reaching the bound of 2 counts as success even with
    // text left over.
    EXPECT_TRUE(kp_dehexify("A1B2C3D4E5", guarded, 2));
    EXPECT_EQ(static_cast<unsigned char>(guarded[0]), 0xA1);
    EXPECT_EQ(static_cast<unsigned char>(guarded[1]), 0xB2);
    EXPECT_EQ(guarded[2], 3);
}

TEST(KpHex, DehexifyRejectsTextThatIsNotWholeHexPairs)
{
    struct Case {
        const char* text;
        unsigned converted;  // bytes stored before the fault
    };
    for (const Case c : {Case{"0G", 0}, Case{"12 4", 1}, Case{"123", 1}, Case{"-1", 0},
                         Case{"0x10", 0}}) {
        // The 9s show which elements were left alone: "12 4" stores 0x12, then fails on the blank,
        // so elements 1 to 3 must still be 9.
        signed char out[4] = {9, 9, 9, 9};
        EXPECT_FALSE(kp_dehexify(c.text, out)) << c.text;
        for (unsigned i = c.converted; i < 4; ++i)
            EXPECT_EQ(out[i], 9) << c.text << " byte " << i;
    }
    // A NUL in the second place of a pair ends the text; nothing past it is read.
    const char oddThenJunk[] = {'1', '2', '3', '\0', '4', '5', '\0'};
    signed char out[4] = {};
    EXPECT_FALSE(kp_dehexify(oddThenJunk, out));
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0);
}

TEST(KpNames, TaskNames)
{
    EXPECT_TRUE(kp_IsValidTaskName("Daily_Backup-1$"));
    EXPECT_TRUE(kp_IsValidTaskName("  Nightly \t"));
    EXPECT_FALSE(kp_IsValidTaskName("Daily Backup"));
    EXPECT_FALSE(kp_IsValidTaskName(""));
    EXPECT_FALSE(kp_IsValidTaskName("   "));
    EXPECT_FALSE(kp_IsValidTaskName("a.b"));
    // This and the next line sit on either side of the 1024-character limit, which is inclusive.
    EXPECT_TRUE(kp_IsValidTaskName(VString('x', 1024)));
    EXPECT_FALSE(kp_IsValidTaskName(VString('x', 1025)));
    // An embedded NUL is a character outside the set, not the end of the name.
    EXPECT_FALSE(kp_IsValidTaskName(VString("ab\0cd", 5)));
}

TEST(KpNames, ExcludedCharactersAreRefusedAnywhereInTheName)
{
    EXPECT_TRUE(kp_IsValidName("abc-d", "-", "", 10));
    // The hyphen is both extra and excluded here, and exclusion must win.
    EXPECT_FALSE(kp_IsValidName("abc-d", "-", "-", 10));
    // Only the last character is excluded, so the check has to run to the end of the name.
    EXPECT_FALSE(kp_IsValidName("abcd", "", "xd", 10));
    EXPECT_FALSE(kp_IsValidName("abcdef", "", "", 5));
}

TEST(KpNames, SafesetInputFileNames)
{
    for (const char* good : {"00000012", "00000012.ssi", "00000012.SSI", " 00000012.Ssi  "})
        EXPECT_TRUE(kp_IsValidSSIFileName(good)) << good;
    // Covers wrong digit counts, a letter among the digits, and suffixes that are cut short or
    // wrong; "0000001.SSI" has a proper suffix but only seven digits.
    for (const char* bad : {"0000012", "0000001A", "00000012.SS", "00000012.SSX",
                            "000000123", "", "0000001.SSI"})
        EXPECT_FALSE(kp_IsValidSSIFileName(bad)) << bad;
}

TEST(KpStrings, CaseInsensitiveComparison)
{
    EXPECT_EQ(kp_stricmp("ABC", "abc"), 0);
    EXPECT_EQ(kp_stricmp("abc", "abd"), -1);
    EXPECT_EQ(kp_stricmp("abc", "ab"), 1);
    EXPECT_EQ(kp_stricmp("", ""), 0);
    // As a signed char 0xE9 would be -23 and sort before 'a'; as unsigned it is 233 and sorts
    // after.
    EXPECT_EQ(kp_stricmp("a", "\xE9"), -1);  // bytes above 0x7F compare as unsigned
    EXPECT_EQ(kp_strnicmp("ABCx", "abcy", 3), 0);
    EXPECT_EQ(kp_strnicmp("ABCx", "abcy", 4), -1);
    // The limit of 10 exceeds both strings, so the comparison has to stop at their shared
    // terminator.
    EXPECT_EQ(kp_strnicmp("ab", "AB", 10), 0);
    EXPECT_EQ(kp_strnicmp("ab", "abc", 10), -1);
    EXPECT_EQ(kp_strnicmp("x", "y", 0), 0);
}

TEST(KpStrings, BoundedAndPaddedCopies)
{
    char out[8];
    std::memset(out, 'x', sizeof out);
    // With size 0 not even a terminator may be written, so the marker must survive.
    kp_strcpy(out, "hello", 0);
    EXPECT_EQ(out[0], 'x');
    kp_strcpy(out, "hello", 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    kp_strcpy(out, "hello", 4);
    EXPECT_STREQ(out, "hel");
    kp_strcpy(out, "hi", 8);
    EXPECT_STREQ(out, "hi");

    std::memset(out, 'x', sizeof out);
    kp_strpadcpy(out, "ab", 5);
    // The explicit length is needed because no terminator is written; the sixth character is a
    // marker just past the five requested.
    EXPECT_EQ(std::string(out, 6), "ab   x");
    kp_strpadcpy(out, "abcdefgh", 3);
    // The blanks at positions 3 and 4 remain from the previous call, showing that only three
    // characters were written.
    EXPECT_EQ(std::string(out, 6), "abc  x");

    char upper[16];
    EXPECT_EQ(kp_2upper(upper, "Mixed-case 1"), 12);
    EXPECT_STREQ(upper, "MIXED-CASE 1");
}

TEST(KpRound, RoundsPositiveHalfUpAndTruncatesNegative)
{
    struct Case {
        double in;
        int decimals;
        double out;
    };
    // In the 0.9999 case the fraction scales to 99.99 and rounds to 100, so 100 / 100 carries into
    // the whole part and gives 1.0.
    for (const Case c : {Case{1.005, 0, 1.0}, Case{2.5, 0, 3.0}, Case{0.125, 2, 0.13},
                         Case{-1.236, 2, -1.23}, Case{-2.5, 0, -2.0}, Case{3.14159, 3, 3.142},
                         Case{0.9999, 2, 1.0}, Case{7.0, 2, 7.0}}) {
        double v = c.in;
        kp_RoundDouble(v, c.decimals);
        EXPECT_DOUBLE_EQ(v, c.out) << c.in << " to " << c.decimals;
    }
}

TEST(KpFileExists, FailsLoudlyWithoutTheDeviceLayer)
{
    // Removed: without the device layer no answer would be true, so none is given.
    qk::set_disk_device_hooks(nullptr);
    // The hooks are checked before the device or the name is used, so the null device and the path
    // play no part in the outcome.
    EXPECT_EQ(qk::test::raised_by([] { kp_FileExists(nullptr, "/"); }),
              qk::test::expected_seam_error(qk::kDiskHooksSeam));
}

}  // namespace
