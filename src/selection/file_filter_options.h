// cff::optionsToString: the display text of a file filter's option bits.
#pragma once

#include <string>

namespace cff {

// A display text of a filter's option bits: "Modify Date" (0x01), "Attributes" (0x02) and
// what the names compared hold ("Device, Directory, and Filename" for 0x10, else "Filename
// only" without 0x04 and 0x08, else "Directory and Filename" for 0x04, else "Device and
// Filename"), joined with ", ".
std::string optionsToString(unsigned options);

}  // namespace cff
