// The step codes of the engine callback: which count as defined for the folding (negative
// codes among them), and their trace names.
#include "plugins/override_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OverrideCodes, DefinedCodesAreTheTablesAndTheNegativeOnes) {
    for (int code = -3; code <= 50; ++code) {
        const bool expected = code < 0 || (code >= 0 && code <= 7) ||
                              (code >= 20 && code <= 27) || (code >= 40 && code <= 44);
        EXPECT_EQ(ovr_is_defined(code), expected) << code;
    }
    EXPECT_TRUE(ovr_is_defined(-2147483647 - 1));
    EXPECT_FALSE(ovr_is_defined(2147483647));
    EXPECT_EQ(ovr_low16(0x7FFF0066), 102);
    EXPECT_EQ(ovr_low16(-65434), 102);  // 0xFFFF0066
}

TEST(OverrideCodes, TraceNamesExceptForCodeFour) {
    EXPECT_STREQ(ovr_code_name(0), "TSK_OVR_BCK_INIT");
    EXPECT_STREQ(ovr_code_name(26), "TSK_OVR_RST_NEEDREBOOT");
    EXPECT_STREQ(ovr_code_name(44), "TSK_OVR_GET_ORIG_FILENAME");
    EXPECT_EQ(ovr_code_name(4), nullptr);
    EXPECT_EQ(ovr_code_name(8), nullptr);
    EXPECT_EQ(ovr_code_name(-1), nullptr);
    int named = 0;
    for (int code = -1; code <= 50; ++code) named += ovr_code_name(code) != nullptr;
    EXPECT_EQ(named, 20);  // 21 defined codes less code 4
}

}  // namespace
