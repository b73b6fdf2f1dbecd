// I18NTranslation::I18NTranslatorBase.
#include "diag/i18n_translator_base.h"

namespace I18NTranslation {

// Wraps one translation engine and keeps the results of the latest translation. Initialize must
// come first, since it gives the engine its language folder; Translate then replaces m_results and
// GetResult joins them without changing them. Most other methods pass straight to the engine, but
// the two that change the language first make it read its folder again.
I18NTranslatorBase::I18NTranslatorBase(const std::string& separator) : m_separator(separator) {}

I18NTranslatorBase::~I18NTranslatorBase() {
    m_engine.Finalize();
}

void I18NTranslatorBase::Initialize(const std::string& folder, const std::string& language) {
    m_engine.Initialize(folder, language);
}

void I18NTranslatorBase::Initialize(const std::string& folder) {
    m_engine.Initialize(folder);
}

void I18NTranslatorBase::Language(const std::string& language) {
    m_engine.Finalize();
    // The path is asked for after Finalize, so this relies on the engine keeping it. The language
    // is chosen last because it has to be looked up among the files just read.
    m_engine.Initialize(m_engine.GetLanguagePath());
    m_engine.Language(language);
}

void I18NTranslatorBase::SetLanguageByDisplayName(const std::string& name) {
    m_engine.Finalize();
    m_engine.Initialize(m_engine.GetLanguagePath());
    m_engine.SetLanguageByDisplayName(name);
}

std::string I18NTranslatorBase::Language() const {
    return m_engine.Language();
}

std::string I18NTranslatorBase::GetLanguageDisplayName() const {
    return m_engine.GetLanguageDisplayName();
}

std::vector<LanguageInfo>* I18NTranslatorBase::LanguageInfoList() {
    return m_engine.LanguageInfoList();
}

std::string I18NTranslatorBase::GetLanguagePath() const {
    return m_engine.GetLanguagePath();
}

void I18NTranslatorBase::Translate(I18NMessage::Message* message, bool textOnly) {
    if (message == nullptr) return;
    m_results.clear();
    m_results.push_back(m_engine.Translate(message, textOnly ? MsgFormatText : MsgFormatLogLine));
}

std::string I18NTranslatorBase::GetResult() const {
    if (m_results.empty()) return std::string();
    if (m_results.size() == 1) return m_results.front();
    std::string joined;
    for (const std::string& result : m_results) joined += result + m_separator;
    // Every result was followed by a separator, so the last one is cut off: "a" and "b" with
    // "\r\n" make 6 characters, of which 4 stay.
    joined.resize(joined.size() - m_separator.size());
    return joined;
}

}  // namespace I18NTranslation
