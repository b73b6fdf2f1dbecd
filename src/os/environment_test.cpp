// Tests of the environment look-ups against the real process environment.
#include "os/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets one environment variable for the life of the object and puts the
// previous state back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

constexpr const char* kName = "QK_OS_ENVIRONMENT_TEST";

TEST(Environment, SetVariableGivesItsTextAndLength) {
    ScopedVariable v(kName, "/usr/bin/zsh");
    std::string value = "stale";
    EXPECT_EQ(sys_getvar(kName, value, 0), 12);
    EXPECT_EQ(value, "/usr/bin/zsh");
    // The index is ignored.
    EXPECT_EQ(sys_getvar(kName, value, 7), 12);
    EXPECT_EQ(value, "/usr/bin/zsh");
}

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
