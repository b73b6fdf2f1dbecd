// Conversions between the job layer's two text types: VString, which the task documents'
// older interfaces and file names use, and std::string. Both keep every byte, NULs too.
#pragma once

#include <cstddef>
#include <string>

#include "core/vstring.h"

namespace job {

using ::ToStdString;

inline VString ToVString(const std::string& text) {
    return VString(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace job
