// The notification options of a request (task keys "Notification.*"): when to mail the job
// report and through which SMTP server. The request builders fill the record from the job's
// parameters; the notification report reads it at the end of the job.
#pragma once

#include <cstdint>
#include <string>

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
