// Letter case of the ASCII letters A to Z alone, whatever the locale: for names and keys that
// must compare the same on every host. Bytes outside A-Z and a-z are compared as they are.
#pragma once

#include <algorithm>
#include <string_view>

namespace qk {

constexpr bool ascii_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when the texts differ at most in the case of ASCII letters.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// True when `text` begins with `prefix`, ASCII letters compared without case.
constexpr bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return prefix.size() <= text.size() && ascii_iequal(text.substr(0, prefix.size()), prefix);
}

}  // namespace qk
