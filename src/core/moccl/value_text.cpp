// Value-text conversion: the character, bool and isotime forms of moccl::to_str and
// moccl::fromStr, and the ISO time parser.
#include "core/moccl/value_text.h"

#include <cstdio>
#include <cstdlib>

namespace moccl {

namespace {

// The ISO text lengths with and without hundredths.
constexpr std::size_t kIsoLength = 28;
constexpr std::size_t kIsoShortLength = 25;
// The shortest text that holds the date and the time of day.
constexpr std::size_t kIsoMinimumLength = 17;

// atoi stops at the first non-digit and yields 0 where no number stands, so bad text is not
// reported here. substr throws std::out_of_range only when pos lies beyond the end; pos equal to
// the size reads as 0.
int decimalAt(const std::string& text, std::size_t pos, std::size_t length) {
    return std::atoi(text.substr(pos, length).c_str());
}

// True when the manipulator leaves a stream in decimal base.
bool isDecimal(Manipulator manipulator) {
    // Applying the manipulator to a scratch stream and reading the base back tests its effect;
    // comparing function pointers would recognise std::dec alone.
    std::ostringstream probe;
    probe << manipulator;
    return (probe.flags() & std::ios_base::basefield) == std::ios_base::dec;
}

// Widening to unsigned makes the stream write a number; an unsigned char would come out as a
// character.
std::string byteValue(unsigned char value, Manipulator manipulator) {
    return to_str(static_cast<unsigned>(value), manipulator);
}

}  // namespace

template <>
std::string to_str<char>(const char& value, Manipulator manipulator) {
    if (isDecimal(manipulator)) {
        // Going through signed char gives -56 for 0xC8 whether or not plain char is signed on the
        // platform.
        return to_str(static_cast<int>(static_cast<signed char>(value)), manipulator);
    }
    return byteValue(static_cast<unsigned char>(value), manipulator);
}

template <>
std::string to_str<signed char>(const signed char& value, Manipulator manipulator) {
    // Without this cast a negative value would sign-extend: 0xC8 would become 4294967240 instead
    // of 200.
    return byteValue(static_cast<unsigned char>(value), manipulator);
}

template <>
std::string to_str<unsigned char>(const unsigned char& value, Manipulator manipulator) {
    return byteValue(value, manipulator);
}

template <>
std::string to_str<bool>(const bool& value, Manipulator) {
    return value ? "true" : "false";
}

template <>
std::string to_str<isotime>(const isotime& value, Manipulator) {
    if (!dat_isvalid(value)) return BAD_TIME;
    const int bias = value.tzbias;
    // The sign is written separately, so the division needs the magnitude: -210 gives 210 and then
    // "-03:30", while dividing -210 itself would put a minus into both parts.
    const int magnitude = bias < 0 ? -bias : bias;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02d%c%02d:%02d", value.year,
                  value.month, value.day, value.hour, value.minute, value.second, value.hundredths,
                  bias < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

template <>
bool fromStr<char>(char& value, const std::string& text) {
    value = text.empty() ? '\0' : text[0];
    return true;
}

template <>
bool fromStr<signed char>(signed char& value, const std::string& text) {
    value = static_cast<signed char>(text.empty() ? '\0' : text[0]);
    return true;
}

template <>
bool fromStr<bool>(bool& value, const std::string& text) {
    if (text == "true") {
        value = true;
    } else if (text == "false") {
        value = false;
    } else {
        return false;
    }
    return true;
}

template <>
bool fromStr<bool>(bool& value, const std::string& text, Manipulator) {
    return fromStr(value, text);
}

template <>
bool fromStr<isotime>(isotime& value, const std::string& text) {
    // Must come before to_isotime, whose read at position 17 throws on a shorter text. Exactly 17
    // characters pass, with second 0.
    if (text.size() < kIsoMinimumLength) return false;
    const isotime parsed = to_isotime(text);
    if (!dat_isvalid(parsed)) return false;
    value = parsed;
    return true;
}

template <>
bool fromStr<isotime>(isotime& value, const std::string& text, Manipulator) {
    return fromStr(value, text);
}

isotime to_isotime(const std::string& text) {
    isotime t{};
    if (text == BAD_TIME || text == BAD_TIME_SHORT) return t;
    // Fields are cut to the record's widths, as nothing is validated here.
    t.year = static_cast<std::int16_t>(decimalAt(text, 0, 4));
    t.month = static_cast<std::uint8_t>(decimalAt(text, 5, 2));
    t.day = static_cast<std::uint8_t>(decimalAt(text, 8, 2));
    t.hour = static_cast<std::uint8_t>(decimalAt(text, 11, 2));
    t.minute = static_cast<std::uint8_t>(decimalAt(text, 14, 2));
    t.second = static_cast<std::uint8_t>(decimalAt(text, 17, 2));

    // 0 means that no zone was found; neither zoned form has its sign there.
    std::size_t signAt = 0;
    if (text.size() == kIsoLength) {
        t.hundredths = static_cast<std::uint8_t>(decimalAt(text, 20, 2));
        signAt = 22;
    } else if (text.size() == kIsoShortLength) {
        signAt = 19;
    }
    if (signAt != 0) {
        const int magnitude = decimalAt(text, signAt + 1, 2) * 60 + decimalAt(text, signAt + 4, 2);
        // Only '-' makes the offset negative; any other character counts as plus.
        const int bias = text[signAt] == '-' ? -magnitude : magnitude;
        // The record holds 12 bits of bias; keep those, as the stored record would.
        const int wrapped = ((bias & 0xFFF) ^ 0x800) - 0x800;
        // The mask and the sign extension give -2048..2047: -210 is masked to 3886, the XOR makes
        // it 1838, and subtracting 2048 restores -210. An offset of +40:00, 2400 minutes, wraps to
        // -1696.
        t.tzbias = static_cast<std::int16_t>(wrapped);
        // A non-zero bias needs the flag, as dat_isvalid rejects a record with bias 60 and flags
        // 0.
        t.flags = t.tzbias != 0 ? 1 : 0;
    }
    return t;
}

}  // namespace moccl
