// I18NMessage::Parameter: a typed variable part of a message. The value is formatted into
// text once, when the parameter is built, and kept with a type number that tells the
// translation how to present it; the XML form of messages writes both. DBParameter holds
// the id of another message whose text is put in at translation, MessageParameter a whole
// nested message. A NameParameter holds a file name: its text is kept whole (no blank is
// trimmed from it) and is shown to a person in the escaped form of diag/name_text.h.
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
    // text, and the closing tag. A text is trimmed of white space at both ends unless it is a
    // name. A name, or a text that XML cannot carry as it is (diag::fits_xml: a control byte,
    // a byte that is not UTF-8), is written in the escaped form of diag/name_text.h (a blank
    // it starts with as "\040") and its element marked E="1", so that a reader gets every byte
    // back from well-formed XML; any other text as it is. Either is then XML-escaped.
    std::string GetString() const override;
    // The opening tag; `escaped` adds the mark of a text in the escaped form.
    std::string GetXMLHeader(bool escaped = false) const;
    std::string GetXMLFooter() const;

    // The text a person reads for the value: a name, or a text XML cannot carry (as stored), in
    // its escaped form; any other value as it is.
    std::string ShownValue() const;

    ParameterType m_type;
    std::string m_value;
    std::unique_ptr<Message> m_message;  // owned nested message, or none
    // A file name (or a text read back from the escaped form): kept whole, shown escaped.
    bool m_name = false;
};

// A file name (type 0): see the class comment above.
class NameParameter : public Parameter {
public:
    explicit NameParameter(const std::string& name);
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
