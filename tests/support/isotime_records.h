// Date-time records for tests: every field given, the zone flag set exactly when a bias is.
#pragma once

#include <cstdint>

#include "core/isotime.h"

namespace qk::test {

inline isotime make_isotime(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0, int hundredths = 0, int bias = 0) {
    isotime t{};
    t.year = static_cast<std::int16_t>(year);
    t.month = static_cast<std::uint8_t>(month);
    t.day = static_cast<std::uint8_t>(day);
    t.hour = static_cast<std::uint8_t>(hour);
    t.minute = static_cast<std::uint8_t>(minute);
    t.second = static_cast<std::uint8_t>(second);
    t.hundredths = static_cast<std::uint8_t>(hundredths);
    t.tzbias = static_cast<std::int16_t>(bias);
    t.flags = bias != 0 ? 1 : 0;
    return t;
}

}  // namespace qk::test
