// OraclePlugin::OracleException: the one error type that leaves the Oracle connector. It
// carries what the caller was doing (a text, or a translatable message), the Oracle client's
// message, the failing statement and the client's variable text; it is thrown and caught by
// value.
#pragma once

#include <cstdint>
#include <string>

#include "diag/message.h"

namespace OraclePlugin {

class OracleException {
  public:
    // Maps to I18NMessage::MessageSeverity: warning, error, fatal; any other value gives
    // information. The connector raises everything with eError.
    enum Severity : std::int32_t { eWarning = 0, eError = 1, eFatal = 2 };

    // The caller's description as text; the translatable form stays empty.
    OracleException(const std::string& message, const std::string& oracleMessage,
                    const std::string& sqlText, const std::string& variableText, Severity severity);
    // The caller's description as a message: m_message stays empty and the translatable
    // form becomes message 6390 of module "ORCL" holding it (see the definition).
    OracleException(I18NMessage::Message message, const std::string& oracleMessage,
                    const std::string& sqlText, const std::string& variableText, Severity severity);

    // m_message, " OERR: ", the Oracle message and, when there is a statement, " SQL: " and
    // the statement.
    std::string getExMessage() const;
    I18NMessage::Message getI18NExMessage() const { return m_i18nMessage; }
    void printException() const {}

    const std::string& message() const { return m_message; }
    Severity severity() const { return m_severity; }
    const std::string& oracleMessage() const { return m_oracleMessage; }
    const std::string& sqlText() const { return m_sqlText; }
    const std::string& variableText() const { return m_variableText; }

    // The message severity of an exception severity.
    static I18NMessage::MessageSeverity toMessageSeverity(Severity severity);

  private:
    std::string m_message;
    Severity m_severity;
    std::string m_oracleMessage;
    std::string m_sqlText;
    std::string m_variableText;
    I18NMessage::Message m_i18nMessage;
};

}  // namespace OraclePlugin
