// I18NMessage::Logger, FileLogger and log_if_set.
#include "diag/message_logger.h"

#include "diag/job_services.h"
#include "diag/message_trace.h"

namespace I18NMessage {

namespace {
}  // namespace

Logger::Logger() : m_minSeverity(SeverityInfo) {}

Logger::Logger(const MessageSeverity minimum) : m_minSeverity(minimum) {}

Logger::~Logger() = default;

int Logger::Log(std::string* /*text*/, const MessageSeverity severity) {
    return s_loggingEnabled && static_cast<std::int32_t>(severity) >=
                                   static_cast<std::int32_t>(m_minSeverity)
               ? 1
               : 0;
}

FileLogger::FileLogger() = default;

FileLogger::FileLogger(const MessageSeverity minimum) : Logger(minimum) {}

int FileLogger::Log(std::string* text, const MessageSeverity severity) {
    if (Logger::Log(text, severity) == 0) return 1;
    return diag::job_log_show(text, m_logOptions, Message::ToSeverityChar(severity));
}

void FileLogger::AttachLogFile(logopt* options) { m_logOptions = options; }

logopt* FileLogger::DetachLogFile() {
    logopt* options = m_logOptions;
    m_logOptions = nullptr;
    return options;
}

FileLogger* FileLogger::GetGlobalLogger() {
    static FileLogger logger;
    return &logger;
}

int log_if_set(Logger* logger, Message& message) {
    diag::message_trace_entry(gl_TraceSourceFile, "log_if_set", __LINE__);
    if (logger != nullptr) return message.Log(logger);
    diag::message_trace(motrace::tMESSAGE, gl_TraceSourceFile, "log_if_set", __LINE__,
                        [&](std::ostream& out) { out << "Message not logged: " << message.GetString(); });
    diag::message_trace_exit(gl_TraceSourceFile, "log_if_set", __LINE__);
    return 0;
}

}  // namespace I18NMessage
