// Integer and text helpers of the utility module.
#include "core/text_helpers.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/precondition.h"

// Turns an int into decimal text and decimal or hexadecimal text into an int, trims blanks, and
// replaces listed characters in a string. The helpers keep no state between calls. They treat an
// unsupported base differently: writing a number throws, while reading one returns 0 with the flag
// false.
VString Kp_itoa(int value, int base) {
    qk::require(base == 10, "base == 10");
    // The longest result, "-2147483648", takes 11 characters and a NUL.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return VString(digits);
}

int Kp_atoi(VString text, int base, bool* flag) {
    bool valid = true;
    auto fail = [&] {
        if (flag != nullptr) *flag = false;
        return 0;
    };
    text.TrimRight();
    text.TrimLeft();
    const char* p = text;
    int length = text.GetLength();

    if (base == 10) {
        for (int i = 0; i < length; ++i) {
            char ch = p[i];
            if (ch == '-' && i == 0) continue;
            if (ch < '0' || ch > '9') return fail();
            if (ch != '0') valid = false;  // only a zero keeps the flag
        }
        // atoi's result is undefined outside int's range: such a text is no valid number.
        // "" and "-" stay 0, as atoi gives them.
        int value = 0;
        if (std::from_chars(p, p + length, value).ec == std::errc::result_out_of_range)
            return fail();
        if (flag != nullptr) *flag = valid;
        return value;
    }
    if (base == 16) {
        std::uint32_t value = 0;
        for (int i = 0; i < length; ++i) {
            char ch = p[i];
            std::uint32_t digit;
            if (ch >= '0' && ch <= '9') {
                digit = static_cast<std::uint32_t>(ch - '0');
            } else if (ch >= 'a' && ch <= 'f') {
                digit = static_cast<std::uint32_t>(ch - 'a' + 10);
            } else if (ch >= 'A' && ch <= 'F') {
                digit = static_cast<std::uint32_t>(ch - 'A' + 10);
            } else {
                return fail();
            }
            // Unsigned arithmetic wraps without undefined behaviour: "1F" gives 1 * 16 + 15 = 31,
            // while "100000001" loses its top digit and gives 1.
            value = value * 16 + digit;
        }
        if (flag != nullptr) *flag = true;
        return static_cast<int>(value);
    }
    return fail();
}

void trim(std::string& text) {
    std::string::size_type first = text.find_first_not_of(' ');
    // Without this branch first would be npos, and substr would throw.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::string::size_type last = text.find_last_not_of(' ');
    // For "  a b  " first is 2 and last is 4, so 3 characters are kept.
    text = text.substr(first, last - first + 1);
}

std::string charReplace(std::string& text, const std::string& chars,
                        const std::string* replacements) {
    qk::require(chars.empty() || replacements != nullptr, "replacements != 0");
    // The replacements are checked before the text is touched, so a refused call leaves it
    // unchanged.
    for (std::string::size_type j = 0; j < chars.size(); ++j) {
        const std::string& r = replacements[j];
        qk::require(r.size() < 2 || r.find_first_of(chars, 1) == std::string::npos,
                    "no replacement holds a listed character after its first");
    }
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // The size is tested again here because an empty replacement at the last position shortens
        // the text to i characters, which leaves no character at i to compare.
        for (std::string::size_type j = 0; j < chars.size() && i < text.size(); ++j) {
            if (text[i] == chars[j]) text.replace(i, 1, replacements[j]);
        }
    }
    return text;
}
