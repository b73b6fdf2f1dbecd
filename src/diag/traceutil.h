// csl::TraceUtil: the date text of trace line heads and of the trace file's first and
// last lines.
#pragma once

#include <string>

namespace csl {

class TraceUtil {
public:
    // The current local time as the C library's asctime writes it (for example
    // "Thu Dec 31 23:59:59 2009"), without its newline; "Bad Dat 16 01:03:52 1973" when
    // the time cannot be converted.
    static std::string GetDate();
};

}  // namespace csl
