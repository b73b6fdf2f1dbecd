// I18NMessage::MessageParser: reads the XML text form of a message back into a new
// message. The parameters are read, the child messages are not. Text that does not yield
// a message gives a fallback message (id 0, severity error, component "NONE") that
// carries the whole text as its one parameter, so a caller always gets a message.
//
// The parser keeps one gSOAP parse context for many texts; what the context allocates
// stays in it until it is ended, so the context is replaced after every 10001 texts.
#pragma once

#include <memory>
#include <string>

#include "diag/gsoap_dom_parser.h"
#include "diag/message.h"

namespace I18NMessage {

class MessageParser {
public:
    // Creates the parse context; a failure to create it propagates.
    MessageParser();
    virtual ~MessageParser();
    MessageParser(const MessageParser&) = delete;
    MessageParser& operator=(const MessageParser&) = delete;

    // A new message for the caller to delete; never none.
    Message* FromString(const std::string& xml);
    Message* FromString(const char* xml);  // must not be null
    // The fallback message for a text that is not a message.
    Message* dummy(const char* xml);

    // One message element ("M") of the DOM, or none.
    static Message* ParseMessage(soap_dom_element& element);
    // One parameter element ("P") of the DOM, or none; the caller owns the result.
    static Parameter* ParseParam(soap_dom_element& element);

    // Ends the parse context and starts a fresh one; the count starts again at 0.
    void recreate_gsoap_xml_parser();
    // Ends and deletes the parse context, if any.
    void delete_gsoap_xml_parser();

    // Texts parsed since the parse context was created.
    int GetParseCount() const { return m_parseCount; }

    // Texts parsed with one context; the parse that goes past it replaces the context.
    static constexpr int kParsesPerContext = 10000;

private:
    int m_parseCount = 0;
    std::unique_ptr<gsoap_dom::parser> m_parser;  // none only while it is being replaced
};

}  // namespace I18NMessage
