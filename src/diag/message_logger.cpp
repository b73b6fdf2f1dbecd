// I18NMessage::Logger, FileLogger and log_if_set.
#include "diag/message_logger.h"

#include "diag/job_services.h"

namespace I18NMessage {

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
    if (logger != nullptr) return message.Log(logger);
    return 0;
}

}  // namespace I18NMessage
