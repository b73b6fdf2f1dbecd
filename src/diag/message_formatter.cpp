// I18NTranslation::MessageFormatterBase and MessageFormatter.
//
// The log line does not switch the process locale to the language's (a Windows locale name
// such as "German_Germany.1252" names no locale here, and a process-wide switch on every line
// would change the formatting of every other thread): month names are the process locale's.
#include "diag/message_formatter.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "diag/message.h"
#include "diag/message_access.h"
#include "diag/param_formatter.h"

using I18NMessage::Message;
using I18NMessage::Parameter;

namespace I18NTranslation {

namespace {

// How many placeholders of one parameter are filled; later ones stay as written.
constexpr int kFillsPerParameter = 5;
// A parameter number has at most this many digits.
constexpr std::size_t kMaxIndexDigits = 9;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The XML text of the message; the empty text when even that fails.
std::string xml_text(const Message& message) {
    try {
        return message.GetString();
    } catch (...) {
        return std::string();
    }
}

}  // namespace

MessageFormatterBase::~MessageFormatterBase() = default;

std::string MessageFormatterBase::Format(const MessageAccess* access) {
    if (m_message == nullptr) return std::string();
    try {
        if (!m_message->m_resolved) return m_message->GetString();
        const std::vector<Parameter>& params = m_message->m_parameters;
        // A message id the language has no text for: the words would be incomplete.
        for (const Parameter& p : params) {
            if (p.m_type == I18NMessage::ParamMessageId) return m_message->GetString();
        }

        // One pass over the text: each placeholder is replaced where it stands, so a value
        // that looks like a placeholder is never filled in turn.
        const std::string& text = m_message->m_resolvedText;
        std::vector<int> fills(params.size(), 0);
        std::string result;
        std::size_t copied = 0;
        for (std::size_t open = text.find('{'); open != std::string::npos;
             open = text.find('{', open + 1)) {
            std::size_t end = open + 1;
            while (end < text.size() && is_digit(text[end])) ++end;
            const std::size_t digits = end - open - 1;
            if (digits == 0 || digits > kMaxIndexDigits || (digits > 1 && text[open + 1] == '0')) {
                continue;
            }
            const std::size_t close = text.find('}', end);
            if (close == std::string::npos) break;
            const std::size_t index = std::stoul(text.substr(open + 1, digits));
            if (index >= params.size() || fills[index] == kFillsPerParameter) continue;

            const std::string placeholder = text.substr(open, close - open + 1);
            // A value is put in as a person reads it (a name escaped), whatever the format.
            Parameter p = params[index];
            p.m_value = p.ShownValue();
            p.m_name = false;
            const std::unique_ptr<Param_Formatter> formatter = Param_Formatter::CreateFormatter(
                placeholder, static_cast<unsigned>(index), &p, access);
            result.append(text, copied, open - copied);
            result += formatter != nullptr ? formatter->Format(access) : p.m_value;
            copied = close + 1;
            open = close;
            ++fills[index];
        }
        result.append(text, copied, std::string::npos);
        return result;
    } catch (...) {
        return std::string();
    }
}

std::string MessageFormatter::Format(const MessageAccess* access) {
    if (m_message == nullptr) return std::string();
    if (!m_message->m_resolved) return xml_text(*m_message);
    try {
        char id[24];
        std::snprintf(id, sizeof id, "%05ld", static_cast<long>(m_message->m_id));
        std::string timeFormat =
            access != nullptr ? access->GetLanguageDependentFormat("BriefDate") : std::string();
        if (timeFormat.empty()) timeFormat = "%b%d %H:%M";
        // A copy carries no source text, so an invalid time gives the empty text.
        const I18NMessage::MessageTime time(m_message->m_time);
        const std::string text = MessageFormatterBase::Format(access);

        const bool bare = m_message->m_userName.empty() && m_message->m_function.empty();
        if (bare && m_message->m_id == kBareTextMessageId) return text;
        std::string line = time.Format(timeFormat, false) + " " + m_message->m_component + "-" +
                           Message::ToSeverityChar(m_message->m_severity) + "-" + id + " ";
        if (!bare) line += m_message->m_userName + " " + m_message->m_function + " ";
        return line + text;
    } catch (...) {
        return xml_text(*m_message);
    }
}

}  // namespace I18NTranslation
