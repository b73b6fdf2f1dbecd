// Tests of the environment look-ups against the real process environment.
#include "os/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "os/test_environment.h"

namespace {

using qk::test::ScopedVariable;

constexpr const char* kName = "QK_OS_ENVIRONMENT_TEST";

TEST(Environment, SetVariableGivesItsTextAndLength) {
    ScopedVariable v(kName, "/usr/bin/zsh");
    // The stale text shows that the call replaces `value` instead of appending to it or leaving it
    // alone; "/usr/bin/zsh" has 12 characters.
    std::string value = "stale";
    EXPECT_EQ(sys_getvar(kName, value, 0), 12);
    EXPECT_EQ(value, "/usr/bin/zsh");
    // The index is ignored.
    EXPECT_EQ(sys_getvar(kName, value, 7), 12);
    EXPECT_EQ(value, "/usr/bin/zsh");
}

// An unset variable, an empty one and a null name must give the same outcome. Each block ends the
// life of its `v` before the next case starts.
TEST(Environment, UnsetEmptyOrNullNameGivesTheEmptyText) {
    {
        ScopedVariable v(kName, nullptr);
        std::string value = "stale";
        EXPECT_EQ(sys_getvar(kName, value, 0), 0);
        EXPECT_EQ(value, "");
    }
    {
        ScopedVariable v(kName, "");
        std::string value = "stale";
        EXPECT_EQ(sys_getvar(kName, value, 0), 0);
        EXPECT_EQ(value, "");
    }
    std::string value = "stale";
    EXPECT_EQ(sys_getvar(nullptr, value, 0), 0);
    EXPECT_EQ(value, "");
}

}  // namespace
