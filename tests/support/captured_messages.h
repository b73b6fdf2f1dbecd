// Captures the messages logged through I18NMessage::Message::LogMsg while it lives (logging
// switched on, itself the default logger), as their XML texts, and puts the previous
// logging state back afterwards.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "diag/message.h"
#include "diag/message_logger.h"

namespace qk::test {

// How many of the message texts `texts` (XML, as a logger receives them) have this id, module
// code and severity letter and also hold `piece` (a parameter, say).
inline std::size_t count_messages(const std::vector<std::string>& texts, int id,
                                  std::string_view component, char severity,
                                  std::string_view piece = {}) {
    const std::string head = "<M ID=\"" + std::to_string(id) + "\" C=\"" + std::string(component) +
                             "\" S=\"" + severity + "\"";
    return static_cast<std::size_t>(
        std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
            return text.starts_with(head) && text.find(piece) != std::string::npos;
        }));
}

class CapturedMessages : public I18NMessage::Logger {
  public:
    CapturedMessages()
        : Logger(I18NMessage::SeverityDebug),
          previous_(I18NMessage::Message::s_defaultLogger),
          wasEnabled_(s_loggingEnabled) {
        I18NMessage::Message::s_defaultLogger = this;
        s_loggingEnabled = true;
    }
    ~CapturedMessages() override {
        I18NMessage::Message::s_defaultLogger = previous_;
        s_loggingEnabled = wasEnabled_;
    }
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    int Log(std::string* text, const I18NMessage::MessageSeverity) override {
        texts.push_back(*text);
        return 1;
    }

    // How many messages of this id, module code and severity letter were logged whose
    // text also holds `piece` (a parameter, say).
    std::size_t count(int id, std::string_view component, char severity,
                      std::string_view piece = {}) const {
        return count_messages(texts, id, component, severity, piece);
    }

    std::vector<std::string> texts;

  private:
    I18NMessage::Logger* previous_;
    bool wasEnabled_;
};

}  // namespace qk::test
