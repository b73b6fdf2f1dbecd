// Tests of the drive-mapping table: normal forms, adding, and translation in both
// directions by the longest prefix.
#include "selection/drive_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DriveMappingTest : public ::testing::Test {
  protected:
    void SetUp() override { kp_cleardrivemappings(); }
    void TearDown() override { kp_cleardrivemappings(); }

    static std::string translate(const std::string& name, bool reverse, std::string hint = "") {
        std::string result = "stale";
        EXPECT_TRUE(kp_transdrivemapping(result, name, reverse, hint));
        return result;
    }
};

TEST(RationalizeDriveMapping, SingleLettersGetAColonAndEveryTextABackslash) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"c", "c:\\"},
        {"C", "C:\\"},
        {"c:", "c:\\"},
        {"c:\\", "c:\\"},
        {"d:\\data", "d:\\data\\"},
        {"\\\\srv\\share", "\\\\srv\\share\\"},
        {"1", "1\\"},  // not a letter
        {":", ":\\"},
    };
    for (const auto& [text, normal] : cases) {
        std::string value = text;
        rationalizeDriveMapping(value);
        EXPECT_EQ(value, normal) << text;
    }
}

TEST(ReplaceIfMatchFound, ReplacesAPrefixFoundWithoutCase) {
    std::string result = "untouched";
    std::string match = "d:\\data\\";
    EXPECT_TRUE(replaceIfMatchFound(result, "D:\\DATA\\x.txt", match, "f:\\"));
    EXPECT_EQ(result, "f:\\x.txt");
    result = "untouched";
    EXPECT_FALSE(replaceIfMatchFound(result, "d:\\dat", match, "f:\\"));
    EXPECT_EQ(result, "untouched");
}

TEST_F(DriveMappingTest, TheLongestPrefixWinsInBothDirections) {
    kp_adddrivemapping("d", "e");
    kp_adddrivemapping("d:\\data", "f");
    kp_enabledrivemappings(true);
    EXPECT_TRUE(kp_isdrivemappingsenabled());

    struct Case {
        std::string name;
        bool reverse;
        std::string hint;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"D:\\Data\\x.txt", false, "", "f:\\x.txt"},  // longer prefix, case ignored
        {"d:\\other", false, "", "e:\\other"},
        {"c:\\other", false, "", "c:\\other"},  // no prefix applies
        {"d:", false, "", "d:"},                // shorter than every prefix
        {"e:\\other", true, "", "d:\\other"},
        {"F:\\x.txt", true, "", "d:\\data\\x.txt"},
        {"f:\\x.txt", true, "d:\\data\\y", "d:\\data\\x.txt"},  // the hint admits d:\data\ ...
        {"f:\\x.txt", true, "d:\\elsewhere", "f:\\x.txt"},      // ... and here only d:\, whose
                                                                // replacement does not match
        {"e:\\other", true, "c:\\", "e:\\other"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate(c.name, c.reverse, c.hint), c.result)
            << c.name << (c.reverse ? " reverse" : " forward") << " hint " << c.hint;
    }
}

TEST_F(DriveMappingTest, ANameTranslatedInPlaceIsTranslatedFromItsOwnText) {
    // Both prefixes begin the name; the shorter one comes first in table order, and the
    // longer must still be compared with the untouched name, not with the first result.
    kp_adddrivemapping("d", "e");
    kp_adddrivemapping("d:\\data", "f");
    kp_enabledrivemappings(true);
    std::string hint;
    std::string name = "D:\\Data\\x.txt";
    EXPECT_TRUE(kp_transdrivemapping(name, name, false, hint));
    EXPECT_EQ(name, "f:\\x.txt");
    name = "f:\\x.txt";
    EXPECT_TRUE(kp_transdrivemapping(name, name, true, hint));
    EXPECT_EQ(name, "d:\\data\\x.txt");
}

TEST_F(DriveMappingTest, ReverseWeighsThePrefixLengthNotTheReplacementLength) {
    // Both replacements begin the name; the later entry, with the longer prefix, wins
    // although its replacement is the shorter one.
    kp_adddrivemapping("y", "x:\\long");
    kp_adddrivemapping("z:\\share", "x");
    kp_enabledrivemappings(true);
    EXPECT_EQ(translate("x:\\long\\f", true), "z:\\share\\long\\f");
}

TEST_F(DriveMappingTest, EqualPrefixLengthsGoToTheFirstInByteOrder) {
    // "D:\" orders before "d:\" and both match without case; the first stays.
    kp_adddrivemapping("d", "e");
    kp_adddrivemapping("D", "g");
    kp_enabledrivemappings(true);
    EXPECT_EQ(translate("d:\\x", false), "g:\\x");
}

TEST_F(DriveMappingTest, OffOrEmptyLeavesNamesAlone) {
    EXPECT_FALSE(kp_isdrivemappingsenabled());
    kp_enabledrivemappings(true);
    EXPECT_EQ(translate("d:\\x", false), "d:\\x");  // empty table
    kp_adddrivemapping("d", "e");
    kp_enabledrivemappings(false);
    EXPECT_EQ(translate("d:\\x", false), "d:\\x");
    EXPECT_EQ(translate("e:\\x", true), "e:\\x");
}

TEST_F(DriveMappingTest, AddingRefusesEmptyFormsAndKeepsTheFirstReplacement) {
    kp_adddrivemapping("c", ":");  // replacement ":\" holds only a colon and a backslash
    kp_adddrivemapping("", "e");
    kp_adddrivemapping("::", "e");
    kp_adddrivemapping("d", "e");
    kp_adddrivemapping("d", "f");  // the prefix is there: "e:\" stays
    kp_adddrivemapping("d:\\", "g");
    kp_enabledrivemappings(true);
    EXPECT_EQ(translate("c:\\x", false), "c:\\x");
    EXPECT_EQ(translate("d:\\x", false), "e:\\x");
}

TEST_F(DriveMappingTest, ClearingTurnsTheSwitchOffAndAddingDoesNotTurnItOn) {
    kp_enabledrivemappings(true);
    kp_adddrivemapping("d", "e");
    kp_cleardrivemappings();
    EXPECT_FALSE(kp_isdrivemappingsenabled());
    kp_adddrivemapping("d", "e");
    EXPECT_FALSE(kp_isdrivemappingsenabled());
    kp_enabledrivemappings(true);
    EXPECT_EQ(translate("d:\\x", false), "e:\\x");
}

}  // namespace
