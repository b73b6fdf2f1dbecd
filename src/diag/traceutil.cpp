// The date text of trace records. Records come from many threads, so the re-entrant forms
// of the C library's conversions are used; they give the same text.
#include "diag/traceutil.h"

#include <ctime>

namespace csl {

std::string TraceUtil::GetDate() {
    static constexpr char kBadDate[] = "Bad Dat 16 01:03:52 1973";
    try {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        char text[64];  // asctime_r needs 26 bytes for any year it accepts
        if (localtime_r(&now, &local) == nullptr || asctime_r(&local, text) == nullptr)
            return kBadDate;
        std::string date(text);
        if (!date.empty() && date.back() == '\n') date.pop_back();
        return date.empty() ? std::string(kBadDate) : date;
    } catch (...) {
        return kBadDate;
    }
}

}  // namespace csl
