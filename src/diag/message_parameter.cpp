// I18NMessage::Parameter, DBParameter and MessageParameter.
#include "diag/message_parameter.h"

#include "core/big_int.h"
#include "core/moccl/string_utils.h"
#include "core/moccl/value_text.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/name_text.h"

namespace I18NMessage {

Parameter::Parameter() : m_type(ParamText) {}

Parameter::Parameter(ParameterType type, const std::string& value) : m_type(type), m_value(value) {}

Parameter::Parameter(const char* text) : m_type(ParamText) {
    // The value is set in the body and not in the initializer list so that this check comes first:
    // a std::string must not be built from a null pointer.
    qk::require(text != nullptr, "text != 0");
    m_value = text;
}

Parameter::Parameter(const std::string& text) : m_type(ParamText), m_value(text) {}

Parameter::Parameter(const int n) : m_type(ParamInteger), m_value(moccl::to_str<int>(n)) {}

Parameter::Parameter(const long n) : m_type(ParamInteger), m_value(moccl::to_str<long>(n)) {}

Parameter::Parameter(const unsigned n)
    : m_type(ParamInteger), m_value(moccl::to_str<unsigned>(n)) {}

Parameter::Parameter(const unsigned long n)
    : m_type(ParamInteger), m_value(moccl::to_str<unsigned long>(n)) {}

Parameter::Parameter(const double d) : m_type(ParamFloat), m_value(moccl::to_str<double>(d)) {}

Parameter::Parameter(const VBigInt v) : m_type(ParamBigInt) {
    // The high half is widened before the shift, since shifting in a narrower type would lose its
    // bits. A high half of 1 and a low half of 5 give 4294967301.
    const unsigned long long value =
        (static_cast<unsigned long long>(v.GetHigh()) << 32) | v.GetLow();
    m_value = moccl::to_str<unsigned long long>(value);
}

Parameter::Parameter(const isotime* t) : m_type(ParamTime) {
    qk::require(t != nullptr, "t != 0");
    m_value = MessageTime(*t).ToString();
}

Parameter::Parameter(const isotime& t) : m_type(ParamTime), m_value(MessageTime(t).ToString()) {}

Parameter::Parameter(const Parameter& other)
    : StringContainer(other),
      m_type(other.m_type),
      m_value(other.m_value),
      m_message(other.m_message ? std::make_unique<Message>(*other.m_message) : nullptr),
      m_name(other.m_name) {}

Parameter& Parameter::operator=(const Parameter& other) {
    if (this == &other) return *this;
    m_type = other.m_type;
    m_value = other.m_value;
    // The new copy is complete before the assignment releases the old nested message.
    m_message = other.m_message ? std::make_unique<Message>(*other.m_message) : nullptr;
    m_name = other.m_name;
    return *this;
}

// Defined here because the header only declares Message, and destroying the unique_ptr needs the
// complete type.
Parameter::~Parameter() = default;

// The name mark is not compared either, so a NameParameter equals a text parameter with the same
// bytes.
bool Parameter::operator==(const Parameter& other) const {
    return m_type == other.m_type && m_value == other.m_value;
}

void Parameter::MessageValue(Message* message) {
    m_message.reset();
    if (message != nullptr) {
        m_message = std::make_unique<Message>();
        *m_message = *message;
    }
}

std::string Parameter::GetXMLHeader(bool escaped) const {
    std::string header = Message::item_open_xml + Message::tag_param + Message::item_space +
                         Message::attr_type + Message::item_equals +
                         moccl::to_str<ParameterType>(m_type);
    // The value of the type attribute is still open at this point. The added piece closes it and
    // leaves its own value open in turn, for the closing piece below to end.
    if (escaped) header += "\" " + Message::attr_escaped + Message::item_equals + "1";
    return header + Message::item_close_xml_quote;
}

std::string Parameter::GetXMLFooter() const { return Message::tag_param_close; }

std::string Parameter::GetString() const {
    // A nested message takes precedence over the text, whatever the type number says.
    if (m_message) return GetXMLHeader() + m_message->GetStringForMessageParam() + GetXMLFooter();
    // The system's own texts may end in a line feed or start with a blank that is no part of
    // what they say; a name's blanks are part of the name.
    std::string content = m_name ? m_value : moccl::string::trim_both(m_value, moccl::string::WHITESPACE);
    // A name counts as escaped even when XML could carry it unchanged, so its element always has
    // the mark. Other text is tested after trimming, since that is what will be written.
    const bool escaped = m_name || !diag::fits_xml(content);
    if (escaped) {
        content = diag::name_to_text(content);
        // The XML reader drops the blanks an element's text starts with; a name's first blank
        // is kept as the escape of its byte, which reads back the same.
        if (!content.empty() && content.front() == ' ') content.replace(0, 1, "\\040");
    }
    // This comes last so that it also covers the output of name_to_text. A reader undoes the two
    // in reverse order: first the XML escapes, then the escaped form.
    moccl::string::xml_escape(content);
    return GetXMLHeader(escaped) + content + GetXMLFooter();
}

// A text shows the same whether it reaches a person straight or read back from its XML.
std::string Parameter::ShownValue() const {
    // Unlike GetString, this tests the untrimmed value, and only for the text type without a
    // nested message; numbers and times pass through unchanged.
    const bool escaped = m_name || (m_type == ParamText && !m_message && !diag::fits_xml(m_value));
    return escaped ? diag::name_to_text(m_value) : m_value;
}

// The mark is set after the base is built, as no base constructor takes it. It makes GetString
// keep blanks at both ends.
NameParameter::NameParameter(const std::string& name) : Parameter(ParamText, name) { m_name = true; }

DBParameter::DBParameter() : Parameter(ParamMessageId, std::string()) {}

// The id is kept as decimal text: 42 becomes "42" with type 5.
DBParameter::DBParameter(const int id) : Parameter(ParamMessageId, moccl::to_str<int>(id)) {}

DBParameter::DBParameter(const long id) : Parameter(ParamMessageId, moccl::to_str<long>(id)) {}

MessageParameter::MessageParameter() : Parameter(ParamMessage, std::string()) {}

MessageParameter::MessageParameter(Message* message) : Parameter(ParamMessage, std::string()) {
    if (message != nullptr) m_message = std::make_unique<Message>(*message);
}

MessageParameter::MessageParameter(VError* error) : Parameter(ParamMessage, std::string()) {
    // A dynamic_cast of a null pointer gives null, so one test covers both a missing error and one
    // of another class.
    auto* i18n = dynamic_cast<VI18NError*>(error);
    if (i18n == nullptr) return;  // none, or an error without a message model
    if (i18n->GetMessage() != nullptr) {
        m_message = std::make_unique<Message>(*i18n->GetMessage());
    } else {
        // The type changes together with the value, because a message parameter keeps its value
        // empty.
        m_type = ParamText;
        m_value = static_cast<const char*>(i18n->GetText());
    }
}

MessageParameter::~MessageParameter() { m_message.reset(); }

// The base writes a nested message through GetStringForMessageParam, this override through
// GetString. A copy made as a plain Parameter therefore uses the base's form.
std::string MessageParameter::GetString() const {
    if (!m_message) return std::string();
    return GetXMLHeader() + m_message->GetString() + GetXMLFooter();
}

}  // namespace I18NMessage
