// I18NTranslation::I18NStringTranslator in its first form: no language data, so every
// message reads as its XML text.
#include "diag/i18n_string_translator.h"

#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/message.h"
#include "diag/message_parser.h"

namespace I18NTranslation {

I18NStringTranslator::I18NStringTranslator() = default;

I18NStringTranslator::~I18NStringTranslator() = default;

I18NStringTranslator* I18NStringTranslator::Instance() {
    static I18NStringTranslator translator;
    return &translator;
}

I18NStringTranslator* I18NStringTranslator::CreateI18NStringTranslator() {
    return std::unique_ptr<I18NStringTranslator>(new I18NStringTranslator()).release();
}

void I18NStringTranslator::Initialize(const std::string& folder) { m_folder = folder; }

void I18NStringTranslator::Initialize(const std::string& folder, const std::string& language) {
    m_folder = folder;
    m_language = language;
}

void I18NStringTranslator::Translate() {
    if (m_input.empty()) return;
    m_results.clear();
    moccl::string::crop_both(m_input, moccl::string::WHITESPACE);
    I18NMessage::MessageParser parser;
    std::unique_ptr<I18NMessage::Message> message(parser.FromString(m_input));
    m_messageId = message->m_id;
    m_severity = message->m_severity;
    m_results.push_back(message->GetString());
}

void I18NStringTranslator::Translate(I18NMessage::Message* message, bool /*textOnly*/) {
    if (message == nullptr) return;
    m_results.clear();
    m_results.push_back(message->GetString());
}

std::string I18NStringTranslator::GetResult() const {
    if (m_results.empty()) return std::string();
    if (m_results.size() == 1) return m_results.front();
    std::string joined;
    for (const std::string& result : m_results) joined += result + m_separator;
    joined.resize(joined.size() - m_separator.size());
    return joined;
}

}  // namespace I18NTranslation
