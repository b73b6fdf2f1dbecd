// I18NTranslation::I18NStringTranslator.
#include "diag/i18n_string_translator.h"

#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/message_parser.h"

namespace I18NTranslation {

// Parses a message's XML text, or builds a message from a bare id, and hands it to the base
// class's engine for the words. The one result goes into m_results, where GetResult finds it,
// while m_messageId and m_severity keep what the message said beforehand. GetTranslation does all
// of this in one call by way of m_input.
I18NStringTranslator::I18NStringTranslator() : I18NTranslatorBase("\r\n") {}

I18NStringTranslator::~I18NStringTranslator() = default;

I18NStringTranslator* I18NStringTranslator::Instance() {
    static I18NStringTranslator translator;
    return &translator;
}

I18NStringTranslator* I18NStringTranslator::CreateI18NStringTranslator() {
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<I18NStringTranslator>(new I18NStringTranslator()).release();
}

void I18NStringTranslator::Translate() {
    if (m_input.empty()) return;
    m_results.clear();
    moccl::string::crop_both(m_input, moccl::string::WHITESPACE);
    I18NMessage::MessageParser parser;
    const std::unique_ptr<I18NMessage::Message> message(parser.FromString(m_input));
    // Copied before the engine runs, because translating may change the message: an id 9999
    // without a text is still reported as 9999.
    m_messageId = message->m_id;
    m_severity = message->m_severity;
    m_results.push_back(m_engine.Translate(message.get(), MsgFormatText));
}

std::string I18NStringTranslator::Translate(int id) {
    I18NMessage::Message message(id);
    m_messageId = message.m_id;
    m_severity = message.m_severity;
    Translate(&message, true);
    return GetResult();
}

bool I18NStringTranslator::GetTranslation(const std::string& xmlText, long& id,
                                          I18NMessage::MessageSeverity& severity,
                                          std::string& text) {
    m_input = xmlText;
    Translate();
    text = GetResult();
    id = m_messageId;
    severity = m_severity;
    return true;
}

}  // namespace I18NTranslation
