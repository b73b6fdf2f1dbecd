// csl::BandwidthSettings: the throttling configuration of a job, carried by value in
// requests, connection definitions and safeset sessions: a transfer rate that all jobs on
// the computer share, in force inside a daily time window on chosen days of the week.
#pragma once

#include <cstdint>

#include "core/isotime.h"

namespace csl {

struct BandwidthSettings {
    // Switches throttling on with a rate of `usage` bytes per second shared by all jobs,
    // inside the window that begins at `start` (a date and a local time of day) and lasts
    // `duration` seconds on the days whose bits are set in `dow` (bit n: day n as dat_dow
    // numbers them, 0 Sunday). A rate of 0 switches throttling off and keeps the rest.
    void enable(std::uint64_t usage, const isotime& start, std::uint64_t duration,
                std::uint32_t dow);

    bool disabled = true;  // the first byte: throttling is off
    std::uint64_t usage = 0;
    isotime start = NULL_ISOTIME;
    std::uint64_t duration = 0;
    std::uint32_t dow = 0;
};

}  // namespace csl
