// LogServiceImpl, ConvertError and convertErrorType.
#include "plugins/log_service.h"

#include <string>

#include "diag/i18n_error.h"
#include "diag/message_logger.h"
#include "diag/message_tally.h"
#include "diag/module_table.h"

namespace Plugins {

// Error values start at 1 while message kinds start at 0, so 2 becomes MSG_WARNING; 0 and anything
// above 3 count as fatal.
MsgType convertErrorType(unsigned value) {
    switch (value) {
    case 1: return MSG_INFO;
    case 2: return MSG_WARNING;
    case 3: return MSG_ERROR;
    default: return MSG_FATAL;
    }
}

}  // namespace Plugins

// Returns a heap object that the guards throw as a pointer, so whoever catches it must delete it.
VError* ConvertError(const Plugins::PluginException& e) {
    return new VI18NError(kPluginModule, 6196, I18NMessage::SeverityError,
                          I18NMessage::Parameter(e.text().substr(0, kPluginTextLimit)));
}

void LogServiceImpl::logMessage(const char* text, Plugins::MsgType kind) {
    if (text == nullptr) return;
    // Stays in force for MSG_INFO and for kinds outside the enumeration.
    I18NMessage::MessageSeverity severity = I18NMessage::SeverityInfo;
    switch (kind) {
    case Plugins::MSG_WARNING: severity = I18NMessage::SeverityWarning; break;
    case Plugins::MSG_ERROR: severity = I18NMessage::SeverityError; break;
    case Plugins::MSG_FATAL: severity = I18NMessage::SeverityFatal; break;
    default: break;
    }
    std::string line(text);
    // A plug-in's text goes to the job log directly, not as a message: counted as one.
    I18NMessage::count_logged_message(severity);
    I18NMessage::FileLogger::GetGlobalLogger()->Log(&line, severity);
}

void LogServiceImpl::logMessage(VError* error) {
    if (error == nullptr) return;
    if (auto* i18n = dynamic_cast<VI18NError*>(error)) {
        I18NMessage::Message* message = i18n->GetMessage();
        if (message == nullptr) return;
        // An out-of-range code falls back to 0, keeping the lookup on a plug-in module; code 3
        // gives 203.
        const int index = m_code >= 0 && m_code < Plugins::kPluginCount ? m_code : 0;
        // Changes the caller's error in place, so it keeps this component after the call.
        message->m_component = msg_mod2str(Plugins::kFirstLogCode + index);
        message->Log();
        return;
    }
    // Other errors take the text path: value 2 is logged as a warning, 0 as fatal.
    const std::string text = static_cast<const char*>(error->GetText());
    logMessage(text.c_str(), Plugins::convertErrorType(error->GetErrVal()));
}

// The same logger the text overload writes to; m_code plays no part.
I18NMessage::Logger* LogServiceImpl::GetGlobalLogger() {
    return I18NMessage::FileLogger::GetGlobalLogger();
}
