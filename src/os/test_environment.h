// Test helper: sets or unsets one variable of the real process environment for the life
// of an object and puts the previous state back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qk::test {

class ScopedVariable {
public:
    // A null `value` unsets the variable.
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
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace qk::test
