// The message system's own count of the messages logged at each severity, kept whatever
// logger takes their texts (the job log, a caller's own, or none at all): a job that tells its
// outcome from the errors it reported reads it here, so that the outcome does not depend on
// where the texts went. (Kept by message_logger.cpp, beside the loggers.)
#pragma once

#include <cstdint>

#include "diag/message.h"

namespace I18NMessage {

// Messages logged, by severity (SeverityDebug to SeveritySuccess).
struct SeverityCounts {
    std::uint64_t bySeverity[SeveritySuccess + 1] = {};

    std::uint64_t warnings() const { return bySeverity[SeverityWarning]; }
    // Error and fatal messages.
    std::uint64_t errors() const { return bySeverity[SeverityError] + bySeverity[SeverityFatal]; }
    // What was logged after `earlier`, a count taken before this one.
    SeverityCounts since(const SeverityCounts& earlier) const;
};

// Counts one message of `severity` (one outside the known severities is not counted). Message
// logging calls it once for every message it hands to a logger or drops for want of one, and
// so does the log service lent to plug-ins for each text a plug-in logs; any thread may.
void count_logged_message(MessageSeverity severity);

// The messages counted since the process started.
SeverityCounts logged_message_counts();

}  // namespace I18NMessage
