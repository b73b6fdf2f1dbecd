// Conversions of fetched values into what the caller reads.
#include "oracle/client/otl_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "oracle/client/ora_error.h"

namespace {

// Drops the zero before a decimal point, as Oracle writes numbers: "0.5" -> ".5".
std::string without_leading_zero(std::string text) {
    std::size_t sign = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() > sign + 1 && text[sign] == '0' && text[sign + 1] == '.') text.erase(sign, 1);
    return text;
}

// Strips trailing zeros of a fraction, and the point when nothing follows it.
std::string without_trailing_zeros(std::string text) {
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

int checked_int(double value) {
    double truncated = std::trunc(value);
    if (std::isnan(truncated) || truncated < std::numeric_limits<int>::min() ||
        truncated > std::numeric_limits<int>::max()) {
        throw ora_error(1455, "converting column overflows integer datatype");
    }
    return static_cast<int>(truncated);
}

// Oracle's implicit conversion of text to a number: a decimal number with an optional sign
// and exponent, blanks allowed around it; "inf", "nan" and hexadecimal are not numbers.
double parse_number(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    if (first == std::string_view::npos) throw ora_error(1722, "invalid number");
    std::string_view number = text.substr(first, last + 1 - first);
    bool negative = number.front() == '-';
    if (number.front() == '+' || negative) number.remove_prefix(1);
    if (number.empty() ||
        !(std::isdigit(static_cast<unsigned char>(number.front())) || number.front() == '.')) {
        throw ora_error(1722, "invalid number");
    }
    double value = 0;
    auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
    if (error != std::errc() || stop != number.data() + number.size()) {
        throw ora_error(1722, "invalid number");
    }
    return negative ? -value : value;
}

}  // namespace

std::string oracle_number_text(std::int64_t value) {
    return std::to_string(value);
}

std::string oracle_number_text(double value) {
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    if (value == 0) return "0";
    char buffer[400];
    double magnitude = std::fabs(value);
    if (magnitude >= 1e15) {
        // Integral at this size; Oracle writes every digit rather than an exponent.
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    // Fifteen significant digits, written without an exponent.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    int decimals = std::max(0, 14 - exponent);
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = without_leading_zero(without_trailing_zeros(buffer));
    return text == "-0" ? "0" : text;
}

std::string otl_value_text(const otl_value& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return oracle_number_text(*integer);
    if (const auto* real = std::get_if<double>(&value)) return oracle_number_text(*real);
    return {};
}

int otl_value_int(const otl_value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        if (*integer < std::numeric_limits<int>::min() ||
            *integer > std::numeric_limits<int>::max()) {
            throw ora_error(1455, "converting column overflows integer datatype");
        }
        return static_cast<int>(*integer);
    }
    if (const auto* real = std::get_if<double>(&value)) return checked_int(*real);
    if (const auto* text = std::get_if<std::string>(&value))
        return checked_int(parse_number(*text));
    return 0;
}
