// Loggers of messages. Logger decides whether a message is written (logging switched on,
// severity at least the minimum); FileLogger writes it to the job log of the job-log
// options attached to it, through the job layer. One process-wide FileLogger exists from
// start-up; the job layer attaches a job's log options to it, switches logging on and makes
// it the default logger of Message::LogMsg.
#pragma once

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

}  // namespace I18NMessage
