// Value-text conversion through string streams: moccl::to_str and moccl::fromStr for
// characters, integers, bool and the isotime record, the ISO time parser moccl::to_isotime,
// and the texts of an invalid time.
//
// A time travels as "YYYY-MM-DDThh:mm:ss.hh+hh:mm" in the record's own zone (no conversion
// to the machine's zone); the short form lacks the dot and the hundredths.
#pragma once

#include <ios>
#include <sstream>
#include <string>
#include <type_traits>

#include "core/isotime.h"

namespace moccl {

// A standard base manipulator such as std::dec, std::hex or std::oct.
using Manipulator = std::ios_base& (*)(std::ios_base&);

// The texts of a time that is not valid. Inline, so that they exist before any other
// file's static initialiser runs.
inline const std::string BAD_TIME{"0000-00-00T00:00:00.00+00:00"};
inline const std::string BAD_TIME_SHORT{"0000-00-00T00:00:00+00:00"};

// ---- value to text ----------------------------------------------------------------------

// The value as an output stream writes it after the manipulator.
template <typename T>
std::string to_str(const T& value, Manipulator manipulator = std::dec) {
    std::ostringstream out;
    out << manipulator << value;
    return out.str();
}

// With std::dec the signed value (-128..127); in any other base the byte's value 0..255.
template <>
std::string to_str<char>(const char& value, Manipulator manipulator);
// The byte's value 0..255 in the manipulator's base, also with std::dec.
template <>
std::string to_str<signed char>(const signed char& value, Manipulator manipulator);
template <>
std::string to_str<unsigned char>(const unsigned char& value, Manipulator manipulator);
// "true" or "false"; the manipulator is ignored.
template <>
std::string to_str<bool>(const bool& value, Manipulator manipulator);
// The ISO text in the record's own zone, or BAD_TIME for a record that is not a valid
// time; the manipulator is ignored.
template <>
std::string to_str<isotime>(const isotime& value, Manipulator manipulator);

// ---- text to value ----------------------------------------------------------------------

// Reads one number of type U (leading white space skipped, trailing text ignored) in the
// manipulator's base and stores it cut to T. The empty text stores 0. False when no number
// could be read; the value is then left as it was.
template <typename T, typename U>
bool fromStrWithInterimStorage(T& value, const std::string& text, Manipulator manipulator) {
    if (text.empty()) {
        value = 0;
        return true;
    }
    std::istringstream in(text);
    in >> manipulator;
    U interim{};
    in >> interim;
    if (in.fail()) return false;
    value = static_cast<T>(interim);
    return true;
}

namespace detail {
// The type a number is read as: unsigned int for the character types, the unsigned twin
// for the other integers (so "-5" is read modulo 2^n and stored back as -5), the type
// itself otherwise.
template <typename T>
struct FromStrInterim {
    using type = T;
};
template <typename T>
requires std::is_integral_v<T>
struct FromStrInterim<T> {
    using type = std::conditional_t<sizeof(T) == 1, unsigned, std::make_unsigned_t<T>>;
};
}  // namespace detail

template <typename T>
bool fromStr(T& value, const std::string& text, Manipulator manipulator) {
    return fromStrWithInterimStorage<T, typename detail::FromStrInterim<T>::type>(value, text,
                                                                                  manipulator);
}

// Without a manipulator: decimal, except for the forms specialised below.
template <typename T>
bool fromStr(T& value, const std::string& text) {
    return fromStr(value, text, std::dec);
}

// The text's first character, 0 for the empty text; always true.
template <>
bool fromStr<char>(char& value, const std::string& text);
template <>
bool fromStr<signed char>(signed char& value, const std::string& text);
// Exactly "true" or "false"; anything else fails and leaves the value. The manipulator is
// ignored.
template <>
bool fromStr<bool>(bool& value, const std::string& text);
template <>
bool fromStr<bool>(bool& value, const std::string& text, Manipulator manipulator);
// to_isotime of the text; true when that is a valid time, which is then stored. A text too
// short to hold a time fails rather than throwing. The manipulator is ignored.
template <>
bool fromStr<isotime>(isotime& value, const std::string& text);
template <>
bool fromStr<isotime>(isotime& value, const std::string& text, Manipulator manipulator);

// Parses the ISO text at fixed positions, validating nothing: the 28-character form, the
// 25-character form without hundredths, or any other length (no hundredths, no zone).
// BAD_TIME and BAD_TIME_SHORT give the null time. Throws std::out_of_range for a text
// shorter than 17 characters.
isotime to_isotime(const std::string& text);

}  // namespace moccl
