// Tests of moccl::Version.
#include "core/moccl/version.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using moccl::Version;

TEST(VersionTest, ParsesFixedPositions) {
    const Version full("6.73.3141");
    EXPECT_EQ(full.majorNumber(), 6);
    EXPECT_EQ(full.minorNumber(), 7);
    EXPECT_EQ(full.patchNumber(), 3);
    EXPECT_EQ(full.buildNumber(), 3141);

    // Without a second dot the build number is read from the start of the text.
    const Version shortForm(std::string("6.60"));
    EXPECT_EQ(shortForm.majorNumber(), 6);
    EXPECT_EQ(shortForm.minorNumber(), 6);
    EXPECT_EQ(shortForm.patchNumber(), 0);
    EXPECT_EQ(shortForm.buildNumber(), 6);

    const Version wide("12.34.5");
    EXPECT_EQ(wide.majorNumber(), 12);
    EXPECT_EQ(wide.buildNumber(), 5);

    const Version bare("7");
    EXPECT_EQ(bare.majorNumber(), 7);
    EXPECT_EQ(bare.minorNumber(), 0);
    EXPECT_EQ(bare.buildNumber(), 0);
}

TEST(VersionTest, DotAmongLastTwoCharactersThrows) {
    EXPECT_THROW(Version("6."), std::out_of_range);
    EXPECT_THROW(Version("6.7"), std::out_of_range);
    EXPECT_NO_THROW(Version("6.71"));
}

TEST(VersionTest, CompareAtEachDepth) {
    const Version v("6.73.3141");
    EXPECT_EQ(v.compare_patch("6.60"), 1);
    EXPECT_EQ(v.compare_patch("6.71"), 1);
    EXPECT_EQ(Version("6.71.1000").compare_patch("6.71"), 0);
    EXPECT_EQ(Version("5.73.1").compare_major("6.10"), -1);
    EXPECT_EQ(v.compare_major("6.10.1"), 0);
    EXPECT_EQ(v.compare_minor("6.79.1"), 0);
    EXPECT_EQ(v.compare_minor("6.60.1"), 1);
    EXPECT_EQ(v.compare_build("6.73.3142"), -1);
    EXPECT_EQ(v.compare_build(Version("6.73.3141")), 0);
    EXPECT_EQ(v.compare(Version("6.73.3140"), Version::BUILD), 1);
}

// A coarser field decides before a finer one: 7.00 is newer than 6.60 although its minor
// and patch digits are smaller, and 6.60.9 is older than 7.10.1.
TEST(VersionTest, CoarserFieldsDecideFirst) {
    EXPECT_EQ(Version("7.00.1").compare_patch("6.60"), 1);
    EXPECT_EQ(Version("6.60.9").compare_build("7.10.1"), -1);
    EXPECT_EQ(Version("6.81.1").compare_build("6.73.9999"), 1);
    EXPECT_EQ(Version("6.61.1").compare_patch("6.70"), -1);
}

}  // namespace
