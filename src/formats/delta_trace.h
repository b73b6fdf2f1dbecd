// One trace record of the delta files (signature file, rich attributes, hash index) under the
// delta switch: the caller's text after its source place.
#pragma once

#include <string_view>

#include "diag/motrace.h"
#include "diag/traceswitches.h"

inline void dta_trace(const char* file, const char* function, unsigned line,
                      std::string_view text) {
    if (!motrace::tDTA) return;
    csl::MoTrace trace(1);
    trace.Message(file, function, line) << text;
}
