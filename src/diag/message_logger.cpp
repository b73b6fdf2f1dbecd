// I18NMessage::Logger, FileLogger, log_if_set and the count of logged messages.
#include "diag/message_logger.h"

#include <atomic>

#include "diag/job_services.h"
#include "diag/message_tally.h"
#include "diag/message_trace.h"

namespace I18NMessage {

namespace {

// Pipeline threads log beside the job's own thread.
std::atomic<std::uint64_t> g_logged[SeveritySuccess + 1];

}  // namespace

Logger::Logger() : m_minSeverity(SeverityInfo) {}

Logger::Logger(const MessageSeverity minimum) : m_minSeverity(minimum) {}

Logger::~Logger() = default;

// The base only decides and leaves the text untouched. The switch is static and so applies to all
// loggers at once, while the minimum belongs to each logger.
int Logger::Log(std::string* /*text*/, const MessageSeverity severity) {
    return s_loggingEnabled && static_cast<std::int32_t>(severity) >=
                                   static_cast<std::int32_t>(m_minSeverity)
               ? 1
               : 0;
}

FileLogger::FileLogger() = default;

FileLogger::FileLogger(const MessageSeverity minimum) : Logger(minimum) {}

int FileLogger::Log(std::string* text, const MessageSeverity severity) {
    // A message held back by the switch or the minimum is no failure, so it gives 1 and leaves 0
    // to the job layer's result.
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
    // A local static is initialized once even if several threads make the first call together.
    static FileLogger logger;
    return &logger;
}

int log_if_set(Logger* logger, Message& message) {
    diag::message_trace_entry(gl_TraceSourceFile, "log_if_set", __LINE__);
    if (logger != nullptr) return message.Log(logger);
    // Lost for want of a logger, but still reported.
    count_logged_message(message.m_severity);
    diag::message_trace(motrace::tMESSAGE, gl_TraceSourceFile, "log_if_set", __LINE__,
                        [&](std::ostream& out) { out << "Message not logged: " << message.GetString(); });
    diag::message_trace_exit(gl_TraceSourceFile, "log_if_set", __LINE__);
    return 0;
}

// The counters only grow, so the older snapshot is subtracted from the newer one: 4 earlier and 7
// now give 3.
SeverityCounts SeverityCounts::since(const SeverityCounts& earlier) const {
    SeverityCounts out;
    for (int i = 0; i <= SeveritySuccess; ++i) out.bySeverity[i] = bySeverity[i] - earlier.bySeverity[i];
    return out;
}

void count_logged_message(MessageSeverity severity) {
    const auto index = static_cast<std::int32_t>(severity);
    // The severity is used as an array index, so a number outside 0 to SeveritySuccess is dropped
    // uncounted.
    if (index < 0 || index > SeveritySuccess) return;
    // The atomic addition loses no count between threads; relaxed order suffices because no other
    // data is published through the counter.
    g_logged[index].fetch_add(1, std::memory_order_relaxed);
}

// Each counter is loaded on its own, so while other threads log, the result need not show a single
// instant.
SeverityCounts logged_message_counts() {
    SeverityCounts out;
    for (int i = 0; i <= SeveritySuccess; ++i) out.bySeverity[i] = g_logged[i].load(std::memory_order_relaxed);
    return out;
}

}  // namespace I18NMessage
