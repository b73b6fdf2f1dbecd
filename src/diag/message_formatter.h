// I18NTranslation::MessageFormatterBase and MessageFormatter: the words of a resolved message
// with its parameters put in (the placeholders are described in param_formatter.h), alone or
// as a log line:
//   time component-severity-id text                     ("Mar05 14:07 BSTR-E-04151 ...")
//   time component-severity-id user function text       (when a user or function is set)
// The time is the language's "BriefDate" format, or "%b%d %H:%M"; the id has at least five
// digits. Message 7931 without user and function is its text alone.
//
// A message the resolver left without a text, or with a message-id parameter that has no
// text in the language, is shown as its XML text: this is how a missing language file or a
// missing text shows. Formatting never throws.
#pragma once

#include <string>

namespace I18NMessage {
class Message;
}

namespace I18NTranslation {

class MessageAccess;

class MessageFormatterBase {
  public:
    MessageFormatterBase() = default;
    explicit MessageFormatterBase(I18NMessage::Message* message) : m_message(message) {}
    virtual ~MessageFormatterBase();

    // The resolved text with every placeholder replaced; each parameter fills at most five
    // of its placeholders, a sixth stays as written. Parameter values are put in as they
    // are and never searched for placeholders themselves. No message gives the empty text,
    // and so does an exception.
    virtual std::string Format(const MessageAccess* access);

  protected:
    I18NMessage::Message* m_message = nullptr;  // not owned
};

class MessageFormatter : public MessageFormatterBase {
  public:
    MessageFormatter() = default;
    explicit MessageFormatter(I18NMessage::Message* message) : MessageFormatterBase(message) {}

    // The log line; an exception gives the XML text.
    std::string Format(const MessageAccess* access) override;

    // The id of the message written as its text alone when it has no user and function.
    static constexpr int kBareTextMessageId = 7931;
};

}  // namespace I18NTranslation
