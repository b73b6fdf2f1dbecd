// Throttling configuration.
#include "jobtable/bandwidth_settings.h"

#include "diag/motrace.h"

namespace csl {

void BandwidthSettings::enable(std::uint64_t newUsage, const isotime& newStart,
                               std::uint64_t newDuration, std::uint32_t newDow) {
    disabled = newUsage == 0;
    // After enable(1000, ...) a call of enable(0, ...) leaves usage at 1000, so readers must test
    // disabled, not usage, to learn whether throttling is on.
    if (!disabled) {
        usage = newUsage;
        start = newStart;
        duration = newDuration;
        dow = newDow;
    }
    // Runs after the update, for both outcomes, so the record tells the new state.
    if (motrace::tDSK) {
        MoTrace trace(1);
        trace.Message(__FILE__, "enable", __LINE__)
            << (disabled ? "Bandwidth thottling is disabled" : "Bandwidth thottling is enabled");
    }
}

}  // namespace csl
