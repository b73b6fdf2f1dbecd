// I18NMessage::MessageParser: the XML text form of a message read back through gSOAP's
// DOM reader.
#include "diag/message_parser.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "diag/dom_sibling_iterator.h"
#include "diag/message_trace.h"
#include "diag/name_text.h"

namespace I18NMessage {

namespace {

void trace_entry(const char* func, unsigned line) {
    diag::message_trace_entry(gl_TraceSourceFile, func, line);
}

void trace_exit(const char* func, unsigned line) { diag::message_trace_exit(gl_TraceSourceFile, func, line); }

void trace_exception(const char* func, unsigned line) {
    diag::message_trace(motrace::tMESSAGE || motrace::tEXIT || motrace::tTHROW, gl_TraceSourceFile,
                        func, line, [](std::ostream& out) { out << "Exit on exception"; });
}

bool named(const char* name, const std::string& expected) {
    return expected == gsoap_dom::local_name(name);
}

// Namespace declarations are not attributes of the message.
bool is_namespace_declaration(const char* name) {
    return name != nullptr && std::strncmp(name, "xmlns", 5) == 0 &&
           (name[5] == '\0' || name[5] == ':');
}

std::string text_of(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// ---- attribute syntax ---------------------------------------------------------------------
//
// The DOM reader takes attribute values leniently: C="a"b" gives C the value "a" and
// C="a<b" gives it "a<b". The writer puts values in unescaped, so such a text is a message
// whose values broke its tags, and once decoded it cannot be told from a sound one. The
// start tags are therefore checked in the text itself, by the rules of XML: a value in
// double or single quotes holds no "<", no quote of its kind, and "&" only as the start of
// a character or entity reference; a value is followed by white space, "/>" or ">".

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character that cannot stand in a name.
bool ends_name(char c) {
    return is_blank(c) || c == '=' || c == '>' || c == '/' || c == '<' || c == '"' ||
           c == '\'' || c == '&' || c == ';';
}

// Position after "&name;", "&#digits;" or "&#xhex;" starting at `at` (the "&"), or npos.
std::size_t skip_reference(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    std::size_t first = i;
    if (i < text.size() && text[i] == '#') {
        ++i;
        bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        first = i;
        while (i < text.size() && (hex ? is_hex_digit(text[i]) : is_digit(text[i]))) ++i;
    } else {
        while (i < text.size() && !ends_name(text[i])) ++i;
    }
    if (i == first || i >= text.size() || text[i] != ';') return std::string_view::npos;
    return i + 1;
}

// Checks the attributes of the start tag whose name begins at `at`; sets `at` past the
// tag. False for a value or a separation that XML does not allow, or a tag left open.
// A "<" that no name follows is no tag: true, and `at` stays.
bool check_start_tag(std::string_view text, std::size_t& at) {
    std::size_t i = at;
    while (i < text.size() && !ends_name(text[i])) ++i;
    if (i == at) return true;  // "<" without a name: no tag, the reader judges it
    for (;;) {
        const std::size_t beforeBlanks = i;
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size()) return false;
        if (text[i] == '>') break;
        if (text[i] == '/') {
            if (i + 1 >= text.size() || text[i + 1] != '>') return false;
            ++i;
            break;
        }
        if (i == beforeBlanks) return false;  // attributes are separated by white space
        const std::size_t name = i;
        while (i < text.size() && !ends_name(text[i])) ++i;
        if (i == name) return false;
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') return false;
        ++i;
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
        const char quote = text[i++];
        while (i < text.size() && text[i] != quote) {
            if (text[i] == '<') return false;
            if (text[i] == '&') {
                i = skip_reference(text, i);
                if (i == std::string_view::npos) return false;
            } else {
                ++i;
            }
        }
        if (i >= text.size()) return false;
        ++i;  // the closing quote
    }
    at = i + 1;
    return true;
}

// True when every start tag of the text has well-formed attributes. Comments, character
// data sections, declarations and end tags are skipped; the rest of XML's rules are the
// DOM reader's.
bool attributes_well_formed(std::string_view text) {
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        std::string_view close = ">";
        if (rest.starts_with("<!--")) {
            close = "-->";
        } else if (rest.starts_with("<![CDATA[")) {
            close = "]]>";
        } else if (rest.starts_with("<?")) {
            close = "?>";
        } else if (!rest.starts_with("<!") && !rest.starts_with("</")) {
            ++i;
            if (!check_start_tag(text, i)) return false;
            continue;
        }
        const std::size_t end = text.find(close, i + 1);
        if (end == std::string_view::npos) return true;  // left to the reader
        i = end + close.size();
    }
    return true;
}

}  // namespace

MessageParser::MessageParser()
    : m_parser(std::make_unique<gsoap_dom::parser>(gsoap_dom::kDomTreeUtf8Mode)) {
    soap_begin(m_parser.get());
}

MessageParser::~MessageParser() { delete_gsoap_xml_parser(); }

void MessageParser::delete_gsoap_xml_parser() {
    if (!m_parser) return;
    soap_delete(m_parser.get(), nullptr);
    soap_end(m_parser.get());
    soap_done(m_parser.get());
    m_parser.reset();
}

void MessageParser::recreate_gsoap_xml_parser() {
    delete_gsoap_xml_parser();
    m_parser = std::make_unique<gsoap_dom::parser>(gsoap_dom::kDomTreeUtf8Mode);
    soap_begin(m_parser.get());
    m_parseCount = 0;
}

Message* MessageParser::FromString(const std::string& xml) { return FromString(xml.c_str()); }

Message* MessageParser::FromString(const char* xml) {
    qk::require(xml != nullptr, "xml != 0");
    qk::require(m_parser != nullptr, "m_parser != 0");
    diag::message_trace(diag::message_entry_traced(), gl_TraceSourceFile, "FromString", __LINE__,
                        [&](std::ostream& out) {
                            out << csl::gl_MOTRACE_ENTRY_NAME << " xml[" << xml << "]";
                        });
    std::unique_ptr<Message> message;
    {
        // The DOM lives in the context; it must be gone before the context is replaced.
        soap_dom_element document(m_parser.get());
        soap_begin(m_parser.get());
        ++m_parseCount;
        try {
            if (attributes_well_formed(xml)) {
                std::istringstream in(xml);
                in >> document;
                if (m_parser->error == SOAP_OK) message.reset(ParseMessage(document));
            }
        } catch (...) {
            message.reset();
        }
    }
    if (m_parseCount > kParsesPerContext) recreate_gsoap_xml_parser();
    if (!message) message.reset(dummy(xml));
    trace_exit("FromString", __LINE__);
    return message.release();
}

Message* MessageParser::dummy(const char* xml) {
    auto message = std::make_unique<Message>();
    message->m_severity = SeverityError;
    message->m_id = 0;
    message->m_component = "NONE";
    message->m_parameters.emplace_back(ParamText, std::string(xml != nullptr ? xml : ""));
    return message.release();
}

Message* MessageParser::ParseMessage(soap_dom_element& element) {
    trace_entry("ParseMessage", __LINE__);
    if (!named(element.name, Message::tag_msg)) return nullptr;
    try {
        auto message = std::make_unique<Message>();
        for (soap_dom_attribute* a = element.atts; a != nullptr; a = a->next) {
            if (is_namespace_declaration(a->name)) continue;
            const char* name = gsoap_dom::local_name(a->name);
            const std::string value = text_of(a->text);
            if (Message::attr_id == name) {
                message->m_id = std::atoi(value.c_str());
            } else if (Message::attr_origin == name) {
                message->m_origin = value;
            } else if (Message::attr_component == name) {
                message->m_component = value;
            } else if (Message::attr_severity == name) {
                message->m_severity = Message::FromSeverityChar(value.c_str());
            } else if (Message::attr_function == name) {
                message->m_function = value;
            } else if (Message::attr_username == name) {
                message->m_userName = value;
            } else if (Message::attr_time == name) {
                message->m_time = MessageTime(value);
            }
        }
        if (message->m_id == 0) return nullptr;

        for (gsoap_dom::dom_sibling_iterator child(element.elts); !child.last(); child.next()) {
            if (!named(child.get()->name, Message::tag_params)) continue;
            for (gsoap_dom::dom_sibling_iterator p(child.get()->elts); !p.last(); p.next()) {
                std::unique_ptr<Parameter> parameter(ParseParam(*p.get()));
                if (!parameter) return nullptr;
                message->AddParameter(parameter.get());
            }
        }
        trace_exit("ParseMessage", __LINE__);
        return message.release();
    } catch (...) {
        trace_exception("ParseMessage", __LINE__);
        return nullptr;
    }
}

Parameter* MessageParser::ParseParam(soap_dom_element& element) {
    trace_entry("ParseParam", __LINE__);
    if (!named(element.name, Message::tag_param)) return nullptr;
    try {
        auto parameter = std::make_unique<Parameter>();
        bool escaped = false;
        for (soap_dom_attribute* a = element.atts; a != nullptr; a = a->next) {
            if (is_namespace_declaration(a->name)) continue;
            const char* name = gsoap_dom::local_name(a->name);
            if (Message::attr_type == name)
                parameter->m_type = static_cast<ParameterType>(std::atoi(text_of(a->text).c_str()));
            else if (Message::attr_escaped == name)
                escaped = text_of(a->text) == "1";
        }

        if (parameter->m_type == ParamMessage) {
            soap_dom_element* first = element.elts;
            if (first == nullptr) {
                trace_exit("ParseParam", __LINE__);
                return parameter.release();
            }
            std::unique_ptr<Message> nested(ParseMessage(*first));
            if (!nested || first->next != nullptr) return nullptr;
            trace_exit("ParseParam", __LINE__);
            return std::make_unique<MessageParameter>(nested.get()).release();
        }

        // A name, or a text with bytes XML cannot carry, comes in the escaped form: the
        // reader's decoding gives that form, which gives every byte back, blanks included.
        if (escaped) {
            parameter->m_value = diag::name_from_text(text_of(element.text));
            parameter->m_name = true;
            trace_exit("ParseParam", __LINE__);
            return parameter.release();
        }
        // The reader has decoded character and entity references once already; the text
        // is decoded a second time, as the writer's escaping is undone on top of it.
        std::string value = text_of(element.text);
        moccl::string::xml_unescape(value);
        moccl::string::crop_both(value, moccl::string::WHITESPACE);
        parameter->m_value = value;
        trace_exit("ParseParam", __LINE__);
        return parameter.release();
    } catch (...) {
        trace_exception("ParseParam", __LINE__);
        return nullptr;
    }
}

}  // namespace I18NMessage
