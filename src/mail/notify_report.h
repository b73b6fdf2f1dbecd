// The job notification report: at the end of a job the driver hands the notification
// options, the outcome and the totals to notify_sendmail, which decides whether a mail is
// due, builds the subject and body from translated messages and sends it by SMTP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/isotime.h"
#include "mail/notify_options.h"

class VTotals;


// Outcome types the caller passes.
inline constexpr int NOTIFY_NORMAL = 0;
inline constexpr int NOTIFY_CANCELLED = 1;
inline constexpr int NOTIFY_FAILED = 3;

// True when no mail was due or the server accepted it; false when a mail was due and not
// sent (no server or recipients, or the transport failed). Never throws: the report never
// stops the job. The options' password is wiped on return: the report is its last use.
bool notify_sendmail(notopt* options, int type, const std::string& jobKind,
                     const std::string& jobName, VTotals* totals, isotime* start,
                     const std::string& detail, const std::string& extra);

namespace mail {
// The report's "now" (the end time of the job). The default reads the local time; tests
// put a fixed time in (empty puts the default back).
using ReportClock = std::function<void(isotime&)>;
void setReportClock(ReportClock clock);
}  // namespace mail
