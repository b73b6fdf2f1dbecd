// The job notification report: at the end of a job the driver hands the notification
// options, the outcome and the totals to notify_sendmail, which decides whether a mail is
// due, builds the subject and body from translated messages and sends it by SMTP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/isotime.h"

class VTotals;

// The notification options of a request (task keys "Notification.*").
struct notopt {
    bool mailOnFailure = false;  // after a failed or cancelled job
    bool mailOnError = false;    // after a job that ended with errors
    bool mailOnSuccess = false;  // after a job without errors
    std::string server;          // SMTP server name or address
    std::string recipients;      // recipient list text
    std::string sender;          // empty: the default sender
    std::string userName;
    std::string password;
    std::string domain;          // read into the record, not used by the report
    std::int32_t port = 25;
    bool enableESMTP = true;     // greet with EHLO before HELO
    bool trace = false;          // packet trace into the job log
    std::string authentication;  // override list of mechanism names
};

// Outcome types the caller passes.
inline constexpr int NOTIFY_NORMAL = 0;
inline constexpr int NOTIFY_CANCELLED = 1;
inline constexpr int NOTIFY_FAILED = 3;

// True when no mail was due or the server accepted it; false when a mail was due and not
// sent (no server or recipients, or the transport failed). Never throws: the report never
// stops the job.
bool notify_sendmail(notopt* options, int type, const std::string& jobKind,
                     const std::string& jobName, VTotals* totals, isotime* start,
                     const std::string& detail, const std::string& extra);

namespace mail {
// The report's "now" (the end time of the job). The default reads the local time; tests
// put a fixed time in (empty puts the default back).
using ReportClock = std::function<void(isotime&)>;
void setReportClock(ReportClock clock);
}  // namespace mail
