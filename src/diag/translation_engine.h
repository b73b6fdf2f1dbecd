// I18NTranslation::TranslationEngine: turns one message into text in the current language.
// It owns the language data (MessageAccess): the resolver puts the language's words into the
// message, nested messages are translated first, and a message formatter puts the parameter
// values into the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diag/message_access.h"

namespace I18NMessage {
class Message;
}

namespace I18NTranslation {

// The kind of text wanted from the engine.
enum MsgFormatterType : std::int32_t {
    MsgFormatText = 0,     // the message text with its parameters put in
    MsgFormatLogLine = 1,  // time, component, severity letter and id, then the text
    // any other value: the message's XML text
};

class TranslationEngine {
  public:
    TranslationEngine();
    virtual ~TranslationEngine();
    TranslationEngine(const TranslationEngine&) = delete;
    TranslationEngine& operator=(const TranslationEngine&) = delete;

    // Reads the language folder; the default language, or `language`, becomes current.
    void Initialize(const std::string& folder, const std::string& language);
    void Initialize(const std::string& folder);
    void Language(const std::string& language);
    // The stored current-language tag (lower case once it has been matched).
    std::string Language() const;
    std::string GetLanguagePath() const;
    void SetLanguageByDisplayName(const std::string& name);
    std::string GetLanguageDisplayName() const;
    std::vector<LanguageInfo>* LanguageInfoList();
    // Marks the engine uninitialised; the language data stays.
    void Finalize();
    bool IsInitialized() const { return m_initialized; }

    // The message as text of the given kind; none gives the empty text. The message is
    // changed on the way: its resolved text and flag, its message-id parameters, its nested
    // parameters' values and, for a message without a text, its id and first parameter.
    // The engine must be initialised (a programming error otherwise).
    std::string Translate(I18NMessage::Message* message, MsgFormatterType type);

  private:
    MessageAccess m_access;
    bool m_initialized = false;
};

}  // namespace I18NTranslation
