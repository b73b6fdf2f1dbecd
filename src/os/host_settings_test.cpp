// Tests of the host-setting getters and setters.
#include "os/host_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "os/test_environment.h"

namespace {

// These tests call the getters and setters directly and check both the result and the caller's
// variable. Each variable starts with a value that differs from the expected one wherever a write
// has to be proved, and keeps its start value where nothing may be written. Setters run before
// getters of the same key, so a stored value would show up.
TEST(HostSettings, NumbersAreTheCallersDefault) {
    // Even a variable of the key's name in the environment does not change the answer.
    qk::test::ScopedVariable hostValue(host_setting::kAgentPortNumber, "1234");
    const struct {
        const char* key;
        unsigned defaultValue;
        int (*get)(const char*, unsigned*, unsigned);
    } cases[] = {
        {host_setting::kAgentPortNumber, host_setting::kAgentPortNumberDefault, sys_getregnum},
        {host_setting::kDTXFillFactor, host_setting::kDTXFillFactorDefault, sys_getregnum},
        {host_setting::kDTXReportStats, host_setting::kDTXReportStatsDefault, sys_getregnum},
        {host_setting::kAgentTcpWindowSize, host_setting::kAgentTcpWindowSizeDefault, sys_getconfignum},
        {host_setting::kBypassSatellite, host_setting::kBypassSatelliteDefault, sys_getconfignum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Two of the defaults are 0, so a zero start could not show that the getter wrote
        // anything.
        unsigned value = 0xDEADBEEF;
        EXPECT_EQ(c.get(c.key, &value, c.defaultValue), 1);
        EXPECT_EQ(value, c.defaultValue);
        EXPECT_EQ(c.get(c.key, nullptr, c.defaultValue), 0);
    }
    // The loop passes each constant as the default and expects it back, so a changed constant
    // would still pass there; these literals pin two of them.
    EXPECT_EQ(host_setting::kAgentPortNumberDefault, 808u);
    EXPECT_EQ(host_setting::kAgentTcpWindowSizeDefault, 524288u);
}

TEST(HostSettings, TextWithEmptyDefaultIsNothingFound) {
    std::string value = "kept";
    EXPECT_EQ(sys_getconfigstr(host_setting::kFromAddressOverride, value, ""), 0);
    EXPECT_EQ(value, "kept");
}

TEST(HostSettings, TextIsTheCallersDefault) {
    std::string value = "old";
    EXPECT_EQ(sys_getconfigstr(host_setting::kClientDataDir, value, "/opt/agent"), 1);
    EXPECT_EQ(value, "/opt/agent");
    // The same object as value and default is left as it is.
    EXPECT_EQ(sys_getconfigstr(host_setting::kClientDataDir, value, value), 1);
    EXPECT_EQ(value, "/opt/agent");
}

TEST(HostSettings, VStringTextsOfBothFamilies) {
    // The declared pointer type selects the VString overload of sys_getconfigstr, since the name
    // alone is ambiguous.
    int (*const getters[])(const char*, VString&, const char*) = {sys_getconfigstr, sys_getregstr};
    for (auto get : getters) {
        VString value("kept");
        EXPECT_EQ(get(host_setting::kAgentPortName, value, nullptr), 0);
        EXPECT_EQ(get(host_setting::kAgentPortName, value, ""), 0);
        // One check covers both calls above: neither the null nor the empty default may touch the
        // text.
        EXPECT_STREQ(value, "kept");
        EXPECT_EQ(get(host_setting::kAgentPortName, value, host_setting::kAgentPortNameDefault), 1);
        EXPECT_STREQ(value, "VSMP");
    }
}

TEST(HostSettings, SettersStoreNothing) {
    EXPECT_EQ(sys_setconfigstr(host_setting::kClientProgramsDir, "/stored"), 1);
    std::string value;
    // The default differs from the text just set, so a setter that stored would give "/stored"
    // here.
    EXPECT_EQ(sys_getconfigstr(host_setting::kClientProgramsDir, value, "/other"), 1);
    EXPECT_EQ(value, "/other");

    EXPECT_EQ(sys_setregnum(host_setting::kAgentPortNumber, 9999), 1);
    EXPECT_EQ(sys_setconfignum(host_setting::kBypassSatellite, 1, true), 1);
    EXPECT_EQ(sys_setregstr(host_setting::kAgentPortName, "OTHER"), 1);
    unsigned port = 0;
    EXPECT_EQ(sys_getregnum(host_setting::kAgentPortNumber, &port, 808), 1);
    EXPECT_EQ(port, 808u);
    // Starting at 7 after a set of 1, the value can become 0 only through the default.
    unsigned bypass = 7;
    EXPECT_EQ(sys_getconfignum(host_setting::kBypassSatellite, &bypass, 0), 1);
    EXPECT_EQ(bypass, 0u);
}

}  // namespace
