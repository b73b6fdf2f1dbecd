// I18NTranslation::I18NStringTranslator: turns a message, or a message's XML text, into
// text for a person in the current language. One exists per process (Instance); its user
// sets the language folder once with Initialize, then translates and reads GetResult().
// Translating before Initialize is a programming error. The process-wide translator holds
// its input and results between calls and takes no lock: one user at a time.
#pragma once

#include <string>

#include "diag/i18n_translator_base.h"
#include "diag/message.h"

namespace I18NTranslation {

class I18NStringTranslator : public I18NTranslatorBase {
  public:
    ~I18NStringTranslator() override;

    // The process-wide translator, made on first use and destroyed at exit. It has no
    // language data until somebody calls Initialize.
    static I18NStringTranslator* Instance();
    // A new translator; the caller owns and deletes it.
    static I18NStringTranslator* CreateI18NStringTranslator();

    // Translates the XML text in m_input (white space cropped from both ends first) as plain
    // text; nothing when it is empty. A text that is no message reads as a message of id 0
    // whose one parameter is the text.
    void Translate() override;
    using I18NTranslatorBase::Translate;
    // The text of a message with this id and no parameters.
    virtual std::string Translate(int id);
    // Translates an XML text; always true.
    virtual bool GetTranslation(const std::string& xmlText, long& id,
                                I18NMessage::MessageSeverity& severity, std::string& text);

    // The id and severity of the last message translated by Translate() or Translate(int),
    // as they were before the translation.
    long m_messageId = 0;
    I18NMessage::MessageSeverity m_severity = I18NMessage::SeverityInfo;

  private:
    I18NStringTranslator();
};

}  // namespace I18NTranslation
