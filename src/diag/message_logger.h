// Loggers of messages, and the count of the messages logged. Logger decides whether a message is written (logging switched on,
// severity at least the minimum); FileLogger writes it to the job log of the job-log
// options attached to it, through the job layer. One process-wide FileLogger exists from
// start-up; the job layer attaches a job's log options to it, switches logging on and makes
// it the default logger of Message::LogMsg.
#pragma once

#include <cstdint>
#include <string>

#include "diag/message.h"

struct logopt;  // the job-log options; the job layer defines them

namespace I18NMessage {

class Logger {
public:
    Logger();  // minimum Info
    explicit Logger(const MessageSeverity minimum);
    Logger(const Logger&) = default;
    Logger& operator=(const Logger&) = default;
    virtual ~Logger();

    // 1 when logging is on and the severity is at least the minimum (compared as signed
    // numbers), else 0. The base writes nothing.
    virtual int Log(std::string* text, const MessageSeverity severity);

    MessageSeverity m_minSeverity;

    // Whether messages are written at all; false at start, switched by the job layer.
    static inline bool s_loggingEnabled = false;
};

class FileLogger : public Logger {
public:
    FileLogger();  // minimum Info, no log options
    explicit FileLogger(const MessageSeverity minimum);

    // When the base gives 0, writes nothing and returns 1. Otherwise writes the text to the
    // job log of the attached options (none: the process's open job log, or the console)
    // and returns the job layer's result: 1 written, 0 when the log file was not writable.
    int Log(std::string* text, const MessageSeverity severity) override;

    // Attaches job-log options (not owned), replacing any earlier ones.
    void AttachLogFile(logopt* options);
    // Returns the attached options and detaches them.
    logopt* DetachLogFile();
    logopt* GetLogFile() const { return m_logOptions; }

    // The process-wide file logger (minimum Info, no options until the job layer attaches
    // some); made on first use and destroyed at exit.
    static FileLogger* GetGlobalLogger();

private:
    logopt* m_logOptions = nullptr;
};

// Logs the message through `logger` and returns its result; without a logger nothing is
// logged and the result is 0.
int log_if_set(Logger* logger, Message& message);

// ---- the count of logged messages ---------------------------------------------------------
//
// The message system counts the messages logged at each severity itself, whatever logger
// takes their texts (the job log, a caller's own, or none at all): a job that tells its
// outcome from the errors it reported reads it here, so that the outcome does not depend on
// where the texts went.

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
