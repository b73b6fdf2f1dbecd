// I18NTranslation::I18NTranslatorBase: a translation engine for callers that translate one
// message at a time and then read the result. The language folder is set once with
// Initialize; changing the language reads the folder anew.
#pragma once

#include <string>
#include <vector>

#include "diag/translation_engine.h"

namespace I18NMessage {
class Message;
}

namespace I18NTranslation {

class I18NTranslatorBase {
  public:
    explicit I18NTranslatorBase(const std::string& separator);
    // Finalizes the engine.
    virtual ~I18NTranslatorBase();
    I18NTranslatorBase(const I18NTranslatorBase&) = delete;
    I18NTranslatorBase& operator=(const I18NTranslatorBase&) = delete;

    void Initialize(const std::string& folder, const std::string& language);
    void Initialize(const std::string& folder);
    // Reads the language folder again, then makes `language` current.
    void Language(const std::string& language);
    // Reads the language folder again, then makes the language with that display name current.
    void SetLanguageByDisplayName(const std::string& name);
    std::string Language() const;
    std::string GetLanguageDisplayName() const;
    std::vector<LanguageInfo>* LanguageInfoList();
    std::string GetLanguagePath() const;

    // Translates the XML text in m_input.
    virtual void Translate() = 0;
    // Translates a message as its text (`textOnly`) or as a log line into the one result;
    // none leaves the previous results. The message is changed as the engine's Translate says.
    virtual void Translate(I18NMessage::Message* message, bool textOnly);
    // The results joined by the separator; the empty text when there are none.
    std::string GetResult() const;

    // The XML text of a message for Translate(); callers assign it directly.
    std::string m_input;

  protected:
    std::string m_separator;
    std::vector<std::string> m_results;
    TranslationEngine m_engine;
};

}  // namespace I18NTranslation
