// The parameter formatters: printf/strftime/Boost.Format, grouped numbers, byte counts and
// right-aligned numbers.
#include "diag/param_formatters.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/moccl/string_utils.h"
#include "core/moccl/value_text.h"
#include "diag/message_parameter.h"
#include "diag/message_time.h"

using I18NMessage::Parameter;

namespace I18NTranslation {

namespace {

// What the one argument of a printf format is.
enum class Argument { Text, Double };

bool is_decimal_digit(char c) {
    return c >= '0' && c <= '9';
}

// True when `format` holds exactly one conversion, one that takes `argument` ("s" for a
// text; "a", "e", "f" or "g" in either case for a double, optionally with "l"), besides any
// number of "%%". Widths and precisions must be written out: "*" would take another
// argument, and a position ("1$") is refused with it. "%n" is refused like any other kind.
bool takes_one(std::string_view format, Argument argument) {
    constexpr std::string_view kFlags = "-+ #0'I";
    constexpr std::string_view kLengths = "hlLqjzt";
    constexpr std::string_view kDoubles = "aAeEfFgG";
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '%') continue;
        while (i < format.size() && kFlags.find(format[i]) != std::string_view::npos) ++i;
        while (i < format.size() && is_decimal_digit(format[i])) ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && is_decimal_digit(format[i])) ++i;
        }
        const std::size_t lengthStart = i;
        while (i < format.size() && kLengths.find(format[i]) != std::string_view::npos) ++i;
        if (i >= format.size()) return false;
        const std::string_view length = format.substr(lengthStart, i - lengthStart);
        const char kind = format[i];
        const bool fits = argument == Argument::Text
                              ? kind == 's' && length.empty()
                              : kDoubles.find(kind) != std::string_view::npos &&
                                    (length.empty() || length == "l");
        if (!fits) return false;
        ++conversions;
    }
    return conversions == 1;
}

// printf of a checked format with its one argument, into a buffer of the size it needs.
template <typename T>
std::string print(const std::string& format, T argument) {
    const int length = std::snprintf(nullptr, 0, format.c_str(), argument);
    if (length < 0) throw std::runtime_error("format cannot be written");
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), argument);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool is_number_type(const Parameter& param) {
    return param.m_type == I18NMessage::ParamInteger || param.m_type == I18NMessage::ParamFloat ||
           param.m_type == I18NMessage::ParamBigInt;
}

// The "|" fields of `format` when `param` holds a number and the format has `count` fields;
// nothing otherwise, and the value is then shown unchanged.
std::optional<std::vector<std::string>> number_fields(const Parameter& param,
                                                      const std::string& format,
                                                      std::size_t count) {
    if (!is_number_type(param)) return std::nullopt;
    std::vector<std::string> fields;
    moccl::string::split(format, '|', fields);
    if (fields.size() != count) return std::nullopt;
    return fields;
}

// Runs the formatting; no parameter gives the empty text, any exception the value text.
template <typename Body>
std::string guarded(const Parameter* param, Body&& body) {
    if (param == nullptr) return std::string();
    try {
        return body();
    } catch (...) {
        return param->m_value;
    }
}

// Inserts `group` between groups of three digits counted from the right.
std::string group_thousands(const std::string& digits, const std::string& group) {
    if (digits.size() < 2 || group.empty()) return digits;
    std::size_t first = digits.size() % 3;
    if (first == 0) first = 3;
    std::string grouped = digits.substr(0, first);
    for (std::size_t pos = first; pos < digits.size(); pos += 3) {
        grouped += group;
        grouped += digits.substr(pos, 3);
    }
    return grouped;
}

}  // namespace

// ---- CPP_Param_Formatter ----------------------------------------------------------------

CPP_Param_Formatter::CPP_Param_Formatter(const std::string& pattern, unsigned index,
                                         const Parameter* /*param*/) {
    m_pattern = pattern;
    m_index = index;
}

std::string CPP_Param_Formatter::Format(const MessageAccess* access) {
    return guarded(m_param, [&] { return Format(OwnFormat(access), m_param); });
}

std::string CPP_Param_Formatter::Format(const std::string& format, const Parameter* param) {
    return guarded(param, [&]() -> std::string {
        const std::string& value = param->m_value;
        switch (param->m_type) {
            case I18NMessage::ParamText:
                if (format.empty()) return std::string();
                if (!takes_one(format, Argument::Text)) return value;
                return print(format, value.c_str());
            case I18NMessage::ParamFloat:
                if (format.empty()) return std::string();
                if (!takes_one(format, Argument::Double)) return value;
                return print(format, std::strtod(value.c_str(), nullptr));
            case I18NMessage::ParamTime:
                // A text that is no time is kept by the time and given back by Format.
                return I18NMessage::MessageTime(value).Format(format, true);
            case I18NMessage::ParamInteger:
            case I18NMessage::ParamBigInt: {
                // The value goes in as its text; a format Boost refuses throws.
                boost::format formatted(format);
                formatted % value.c_str();
                return formatted.str();
            }
            default:
                return value;
        }
    });
}

// ---- Number_Param_Formatter -------------------------------------------------------------

Number_Param_Formatter::Number_Param_Formatter(const std::string& pattern, unsigned index,
                                               const Parameter* /*param*/) {
    m_pattern = pattern;
    m_index = index;
}

std::string Number_Param_Formatter::Format(const MessageAccess* access) {
    return guarded(m_param, [&] { return Format(OwnFormat(access), m_param); });
}

std::string Number_Param_Formatter::Format(const std::string& format,
                                           const Parameter* param) const {
    return guarded(param, [&]() -> std::string {
        const std::string& value = param->m_value;
        const auto fields = number_fields(*param, format, 2);
        if (!fields) return value;
        std::string group = (*fields)[0];
        for (char& c : group) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (group == "SPACE") group = " ";
        const std::string& decimal = (*fields)[1];

        const std::size_t dot = value.find('.');
        const std::string whole = value.substr(0, dot);
        std::string fraction = dot == std::string::npos ? std::string() : value.substr(dot + 1);
        if (fraction.size() > 2) fraction.resize(2);  // cut, not rounded
        const auto digits_only = [](const std::string& part) {
            return std::all_of(part.begin(), part.end(), is_decimal_digit);
        };
        if (!digits_only(whole) || !digits_only(fraction)) return value;  // a sign, an exponent
        const std::string grouped = group_thousands(whole, group);
        if (m_decimal && fraction.empty()) fraction = "0";
        return fraction.empty() ? grouped : grouped + decimal + fraction;
    });
}

// ---- Memory_Param_Formatter -------------------------------------------------------------

std::string Memory_Param_Formatter::Format(const MessageAccess* access) {
    return guarded(m_param, [&] { return Format(OwnFormat(access), m_param); });
}

std::string Memory_Param_Formatter::Format(const std::string& format,
                                           const Parameter* param) const {
    return guarded(param, [&]() -> std::string {
        const std::string& value = param->m_value;
        const auto fields = number_fields(*param, format, 7);
        if (!fields) return value;
        const long long bytes = std::strtoll(value.c_str(), nullptr, 10);
        if ((bytes == 0 && value != "0") || bytes < 0) return value;

        // BYTES, KB, MB, GB, TB: the largest unit the count reaches.
        int unit = 0;
        while (unit < 4 && bytes >= (1LL << (10 * (unit + 1)))) ++unit;
        const double scaled = static_cast<double>(bytes) / static_cast<double>(1LL << (10 * unit));

        Parameter number = *param;
        number.m_value = moccl::to_str<double>(scaled);
        const Number_Param_Formatter formatter(m_pattern, m_index, nullptr);
        return formatter.Format((*fields)[0] + "|" + (*fields)[1], &number) + " " +
               (*fields)[2 + static_cast<std::size_t>(unit)];
    });
}

// ---- NumRight_Param_Formatter -----------------------------------------------------------

std::string NumRight_Param_Formatter::Format(const MessageAccess* access) {
    return guarded(m_param, [&] { return Format(OwnFormat(access), m_param); });
}

std::string NumRight_Param_Formatter::Format(const std::string& format,
                                             const Parameter* param) const {
    return guarded(param, [&]() -> std::string {
        const std::string& value = param->m_value;
        const auto fields = number_fields(*param, format, 3);
        if (!fields) return value;
        const Number_Param_Formatter formatter(m_pattern, m_index, nullptr);
        std::string text = formatter.Format((*fields)[1] + "|" + (*fields)[2], param);
        // A negative width pads nothing.
        const long width = std::strtol((*fields)[0].c_str(), nullptr, 10);
        if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
            text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
        }
        return text;
    });
}

}  // namespace I18NTranslation
