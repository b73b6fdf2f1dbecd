// The messages of a restore as a user reads them: a job run with its messages in the real job
// log, each message read back from the log's XML lines and translated with the shipped
// language file. For the restore's test programs (built with QK_LANGUAGES_DIR).
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/message_parser.h"
#include "diag/translation_engine.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"

namespace qk::test::restore_fixture {

// One message: where from, how severe, its first parameter's value and its text.
struct LoggedMessage {
    int id = 0;
    std::string component;
    char severity = 'I';
    std::string firstParameter;
    std::string text;
};

class ShippedTexts {
  public:
    ShippedTexts() { engine_.Initialize(QK_LANGUAGES_DIR); }

    // A message from its XML text (as a logger receives it).
    LoggedMessage read(const std::string& xml) {
        I18NMessage::MessageParser parser;
        std::unique_ptr<I18NMessage::Message> m(parser.FromString(xml));
        LoggedMessage l;
        l.id = m->m_id;
        l.component = m->m_component;
        l.severity = I18NMessage::Message::ToSeverityChar(m->m_severity);
        if (!m->m_parameters.empty()) l.firstParameter = m->m_parameters.front().m_value;
        l.text = engine_.Translate(m.get(), I18NTranslation::MsgFormatText);
        return l;
    }

    // Every message of a job log file, in order.
    std::vector<LoggedMessage> readLog(const std::string& path) {
        std::vector<LoggedMessage> out;
        std::istringstream lines(read_file(path));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("<M ", 0) == 0) out.push_back(read(line));
        return out;
    }

  private:
    I18NTranslation::TranslationEngine engine_;
};

// The "E" and "F" messages of a job as "<component> <id> <severity>: <text>".
inline std::vector<std::string> failure_lines(const std::vector<LoggedMessage>& logged) {
    std::vector<std::string> out;
    for (const LoggedMessage& l : logged)
        if (l.severity == 'E' || l.severity == 'F')
            out.push_back(l.component + " " + std::to_string(l.id) + " " + l.severity + ": " + l.text);
    return out;
}

// Runs the filled request `r`, whose target is `folder`, as a job of its own (the job log's
// counts start from nothing) with its messages in the real job log, files and totals
// detailed; the log's messages go to `logged`. The exit code.
inline int restore_with_job_log(rstreq& r, const std::string& folder, ShippedTexts& texts,
                                std::vector<LoggedMessage>& logged) {
    r.log.detail = 0x1 | 0x4;
    r.log.toFile = 1;
    // A folder of its own: the log takes a time-stamped name beside the one asked for.
    const std::string logFolder = folder + "-log";
    std::filesystem::create_directories(logFolder);
    kp_strcpy(r.log.path, (logFolder + "/restore.log").c_str(), sizeof r.log.path);

    I18NMessage::Logger* const before = I18NMessage::Message::s_defaultLogger;
    const bool wasEnabled = I18NMessage::Logger::s_loggingEnabled;
    I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    I18NMessage::Logger::s_loggingEnabled = true;
    const int exitCode = rst_safeset(&r);
    I18NMessage::Message::s_defaultLogger = before;
    I18NMessage::Logger::s_loggingEnabled = wasEnabled;
    // The log was moved to a name with its time stamp, which the request holds.
    logged = texts.readLog(r.log.path);
    return exitCode;
}

}  // namespace qk::test::restore_fixture
