// OraclePlugin::OracleException.
#include "oracle/oracle_exception.h"

#include <utility>

#include "diag/message_parameter.h"

namespace OraclePlugin {

namespace {

// The message of an exception: message 6390 with the caller's message nested in it, the
// Oracle message and an empty third parameter; the caller's message takes the statement and
// the variable text as its last two parameters.
I18NMessage::Message exceptionMessage(I18NMessage::Message context,
                                      const std::string& oracleMessage, const std::string& sqlText,
                                      const std::string& variableText,
                                      OracleException::Severity severity) {
    // The order of the two calls fixes the positions: a context built with "USERS" ends up as
    // "USERS", statement, variable text. Both calls run for empty texts too. `context` is this
    // function's own by-value copy, so appending leaves the caller's message alone.
    context.AddParameter(sqlText);
    context.AddParameter(variableText);
    I18NMessage::MessageParameter nested(&context);
    I18NMessage::Message message(6390, nested, I18NMessage::Parameter(" OERR: " + oracleMessage),
                                 I18NMessage::Parameter(std::string()));
    message.m_component = "ORCL";
    // The severity is set on the outer message 6390 only; the nested message keeps the one it came
    // with.
    message.m_severity = OracleException::toMessageSeverity(severity);
    return message;
}

}  // namespace

// The translatable message is left default-constructed here, so its id stays 0, and the severity
// is held only in m_severity.
OracleException::OracleException(const std::string& message, const std::string& oracleMessage,
                                 const std::string& sqlText, const std::string& variableText,
                                 Severity severity)
    : m_message(message),
      m_severity(severity),
      m_oracleMessage(oracleMessage),
      m_sqlText(sqlText),
      m_variableText(variableText) {}

// `message` is consumed by the move, and m_message is left out of the list, so getExMessage() then
// starts with " OERR: ". The message is built from the constructor's parameters, not from the
// members.
OracleException::OracleException(I18NMessage::Message message, const std::string& oracleMessage,
                                 const std::string& sqlText, const std::string& variableText,
                                 Severity severity)
    : m_severity(severity),
      m_oracleMessage(oracleMessage),
      m_sqlText(sqlText),
      m_variableText(variableText),
      m_i18nMessage(
          exceptionMessage(std::move(message), oracleMessage, sqlText, variableText, severity)) {}

std::string OracleException::getExMessage() const {
    // The Oracle text goes in unchanged. If it ends in a line end, as "ORA-00942: ...\n" does, "
    // SQL: " starts on a new line.
    std::string text = m_message + " OERR: " + m_oracleMessage;
    if (!m_sqlText.empty()) text += " SQL: " + m_sqlText;
    return text;
}

I18NMessage::MessageSeverity OracleException::toMessageSeverity(Severity severity) {
    switch (severity) {
        case eWarning:
            return I18NMessage::SeverityWarning;
        case eError:
            return I18NMessage::SeverityError;
        case eFatal:
            return I18NMessage::SeverityFatal;
    }
    // The switch has no default, so a value outside the enumerators, such as 7 or -1 cast to
    // Severity, falls through to here.
    return I18NMessage::SeverityInfo;
}

}  // namespace OraclePlugin
