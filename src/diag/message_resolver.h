// I18NTranslation::MessageResolver: puts the current language's words into a message: its
// text becomes the resolved text, and message-id parameters become the texts of the ids
// they name. A message whose id has no text is shown through the language's fallback texts:
//   7393  head of the text of a message without a text; the message takes this id, its old
//         id becomes parameter 0 and each old parameter i is listed after the head as
//         " " label i " = {i+1}"
//   7394  that label
//   7395  the text of a message with id 0 (such as one made from text that was not XML)
// Without those texts the message stays unresolved and is shown as its XML text.
#pragma once

#include <string>

namespace I18NMessage {
class Message;
}

namespace I18NTranslation {

class MessageAccess;

class MessageResolver {
  public:
    static constexpr int kNoTextHeadId = 7393;
    static constexpr int kNoTextLabelId = 7394;
    static constexpr int kNoIdTextId = 7395;

    MessageResolver() = default;
    explicit MessageResolver(I18NMessage::Message* message) : m_message(message) {}
    MessageResolver(I18NMessage::Message* message, const std::string& text)
        : m_message(message), m_text(text) {}
    virtual ~MessageResolver();

    // Fills the message's resolved text and flag and its message-id parameters (in the
    // fallback case also its id and first parameter); returns the message, or none without
    // a message or access. Never throws: a failure leaves the changes made so far.
    I18NMessage::Message* Resolve(const MessageAccess* access);

  private:
    I18NMessage::Message* m_message = nullptr;  // not owned
    std::string m_text;                         // kept, read by nothing
};

}  // namespace I18NTranslation
