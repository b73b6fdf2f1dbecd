// I18NTranslation::I18NStringTranslator: turns a message, or a message's XML text, into
// text for a person. Its user sets the language folder once with Initialize, translates and
// reads GetResult().
//
// This first form loads no language data yet, so every message is shown the way a message
// without a text in the current language is: as its XML text. The language files and the
// formatters take over here without changing the callers.
#pragma once

#include <string>
#include <vector>

namespace I18NMessage {
class Message;
}

namespace I18NTranslation {

class I18NStringTranslator {
public:
    virtual ~I18NStringTranslator();
    I18NStringTranslator(const I18NStringTranslator&) = delete;
    I18NStringTranslator& operator=(const I18NStringTranslator&) = delete;

    // The process-wide translator, made on first use and destroyed at exit.
    static I18NStringTranslator* Instance();
    // A new translator; the caller owns and deletes it.
    static I18NStringTranslator* CreateI18NStringTranslator();

    // The folder of the language files (the programs folder followed by "Languages").
    void Initialize(const std::string& folder);
    void Initialize(const std::string& folder, const std::string& language);
    const std::string& GetLanguagePath() const { return m_folder; }

    // Translates the XML text in m_input (trimmed first); nothing when it is empty.
    virtual void Translate();
    // Translates a message as plain text (`textOnly`) or as a log line; none leaves the
    // previous result.
    virtual void Translate(I18NMessage::Message* message, bool textOnly);
    // The texts of the last translation joined by "\r\n"; empty when there are none.
    std::string GetResult() const;

    // The XML text that Translate() reads; callers assign it directly.
    std::string m_input;

private:
    I18NStringTranslator();

    std::string m_separator = "\r\n";
    std::vector<std::string> m_results;
    std::string m_folder;
    std::string m_language;
    long m_messageId = 0;
    int m_severity = 0;
};

}  // namespace I18NTranslation
