// StringContainer: the base of the objects that have a text form, messages and their
// parameters, which give their XML element through GetString.
#pragma once

#include <string>

class StringContainer {
public:
    StringContainer() = default;
    StringContainer(const StringContainer&) = default;
    StringContainer& operator=(const StringContainer&) = default;
    virtual ~StringContainer() = default;

    // The object's text form.
    virtual std::string GetString() const = 0;
};
