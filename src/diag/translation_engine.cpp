// I18NTranslation::TranslationEngine.
#include "diag/translation_engine.h"

#include "core/precondition.h"
#include "diag/message.h"
#include "diag/message_formatter.h"
#include "diag/message_resolver.h"

namespace I18NTranslation {

TranslationEngine::TranslationEngine() = default;

TranslationEngine::~TranslationEngine() = default;

// The flag is set last, so if reading the folder or choosing the language throws, a new engine
// stays uninitialised and Translate keeps refusing.
void TranslationEngine::Initialize(const std::string& folder, const std::string& language) {
    m_access.Initialize(folder);
    m_access.CurrentLanguage(language);
    m_initialized = true;
}

void TranslationEngine::Initialize(const std::string& folder) {
    m_access.Initialize(folder);
    m_initialized = true;
}

void TranslationEngine::Language(const std::string& language) {
    m_access.CurrentLanguage(language);
}

std::string TranslationEngine::Language() const {
    return m_access.CurrentLanguageTag();
}

std::string TranslationEngine::GetLanguagePath() const {
    return m_access.LanguagePath();
}

void TranslationEngine::SetLanguageByDisplayName(const std::string& name) {
    m_access.SetCurrentLanguageByDisplayName(name);
}

std::string TranslationEngine::GetLanguageDisplayName() const {
    return m_access.GetCurrentLanguageDisplayName();
}

std::vector<LanguageInfo>* TranslationEngine::LanguageInfoList() {
    return m_access.LanguageList();
}

void TranslationEngine::Finalize() {
    m_initialized = false;
}

// Works in three steps on the caller's message: resolve its text, fill in the values of nested
// messages, then format. Each nested message goes through the same steps by recursion.
std::string TranslationEngine::Translate(I18NMessage::Message* message, MsgFormatterType type) {
    qk::require(m_initialized, "m_initialized");
    if (message == nullptr) return std::string();
    // This must come before the loop, because resolving can change the parameters: for a message
    // without a text, the former id is put in front of them.
    MessageResolver(message).Resolve(&m_access);
    for (I18NMessage::Parameter& p : message->m_parameters) {
        if (p.m_type != I18NMessage::ParamMessage) continue;
        // Nested messages are translated as plain text whatever kind the caller wants, so a log
        // line has just one head. A parameter without a message gets an empty value.
        p.m_value =
            p.m_message != nullptr ? Translate(p.m_message.get(), MsgFormatText) : std::string();
    }
    switch (type) {
        case MsgFormatText:
            return MessageFormatterBase(message).Format(&m_access);
        case MsgFormatLogLine:
            return MessageFormatter(message).Format(&m_access);
        // Values outside the enum, such as 7, end here and give the XML text.
        default:
            return message->GetString();
    }
}

}  // namespace I18NTranslation
