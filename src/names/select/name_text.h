// The text of a VString (a name, a part of one) as a std::string, for the selection code
// that compares and rebuilds name texts.
#pragma once

#include <string>

#include "core/vstring.h"

namespace qk::select {

inline std::string text_of(const VString& text) {
    return std::string(static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength()));
}

}  // namespace qk::select
