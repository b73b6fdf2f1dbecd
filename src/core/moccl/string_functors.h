// Small function objects of the class library: values as text (ToString), locale-aware
// lower-casing of one character (ToLower) and a stored-pattern equality test (StringMatcher).
#pragma once

#include <locale>
#include <string>
#include <utility>

namespace moccl {

// A number or flag as text, for use with the standard algorithms.
struct ToString {
    std::string operator()(const int value) const;
    std::string operator()(const unsigned value) const;
    std::string operator()(const long value) const;
    std::string operator()(const unsigned long value) const;
    std::string operator()(const bool value) const;  // "true" or "false"
    std::string operator()(const std::string& value) const;
};

// Lower-cases one character through the held locale's character-type facet.
class ToLower {
public:
    explicit ToLower(const std::locale& locale = std::locale::classic()) : m_locale(locale) {}
    char operator()(char c) const;

private:
    std::locale m_locale;
};

// True when a candidate equals the pattern byte for byte (an empty pattern matches every
// text). With ignoreCase only the candidate is lower-cased, so the pattern must already be
// lower case to match anything.
class StringMatcher {
public:
    explicit StringMatcher(std::string pattern, bool ignoreCase = false,
                           const std::locale& locale = std::locale::classic())
        : m_pattern(std::move(pattern)), m_ignoreCase(ignoreCase), m_locale(locale) {}
    bool operator()(const std::string& candidate) const;

private:
    std::string m_pattern;
    bool m_ignoreCase;
    std::locale m_locale;
};

}  // namespace moccl
