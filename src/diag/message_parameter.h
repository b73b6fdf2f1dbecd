// I18NMessage::Parameter: a typed variable part of a message. The value is formatted into
// text once, when the parameter is built, and kept with a type number that tells the
// translation how to present it; the XML form of messages writes both. DBParameter holds
// the id of another message whose text is put in at translation, MessageParameter a whole
// nested message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/isotime.h"
#include "diag/string_container.h"

class VBigInt;
class VError;

namespace I18NMessage {

class Message;

// The type number of a parameter, as the XML form writes and reads it. 2 is not assigned.
enum ParameterType : std::int32_t {
    ParamText = 0,       // the text itself
    ParamTime = 1,       // MessageTime::ToString text
    ParamInteger = 3,    // decimal
    ParamFloat = 4,      // as printf's %g writes it
    ParamMessageId = 5,  // decimal id of another message
    ParamMessage = 6,    // empty; the message is m_message
    ParamBigInt = 7,     // unsigned decimal of 64 bits
};

class Parameter : public StringContainer {
public:
    Parameter();  // type 0, empty
    Parameter(ParameterType type, const std::string& value);
    Parameter(const char* text);  // must not be null
    Parameter(const std::string& text);
    Parameter(const int n);
    Parameter(const long n);
    Parameter(const unsigned n);
    Parameter(const unsigned long n);
    Parameter(const double d);
    Parameter(const VBigInt v);
    Parameter(const isotime* t);  // must not be null
    Parameter(const isotime& t);
    // Copies type, text and a deep copy of the nested message.
    Parameter(const Parameter& other);
    Parameter& operator=(const Parameter& other);
    ~Parameter() override;

    // Equal types and byte-equal texts; nested messages are not compared.
    bool operator==(const Parameter& other) const;
    bool operator!=(const Parameter& other) const { return !(*this == other); }

    // Replaces the nested message by a copy of `message` (none: removes it); the type is
    // not changed.
    void MessageValue(Message* message);

    // The parameter's XML element: the opening tag, the nested message's element or the
    // trimmed and escaped text, and the closing tag.
    std::string GetString() const override;
    std::string GetXMLHeader() const;
    std::string GetXMLFooter() const;

    ParameterType m_type;
    std::string m_value;
    std::unique_ptr<Message> m_message;  // owned nested message, or none
};

// The id of another message (type 5).
class DBParameter : public Parameter {
public:
    DBParameter();
    DBParameter(const int id);
    DBParameter(const long id);
};

// A whole nested message (type 6).
class MessageParameter : public Parameter {
public:
    MessageParameter();
    // Owns a copy of `message`; none for a null message.
    MessageParameter(Message* message);
    // The message of an error: a VI18NError's message is copied; a VI18NError without a
    // message turns the parameter into a text parameter holding the error's text; any other
    // error, or none, leaves a message parameter without message.
    MessageParameter(VError* error);
    ~MessageParameter() override;

    // The element around the nested message's full text form (its line feed included);
    // the empty text without a nested message.
    std::string GetString() const override;
};

}  // namespace I18NMessage
