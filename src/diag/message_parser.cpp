// I18NMessage::MessageParser: the XML text form of a message read back through gSOAP's
// DOM reader.
#include "diag/message_parser.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "diag/dom_sibling_iterator.h"
#include "diag/message_trace.h"

namespace I18NMessage {

namespace {

const char* const gl_TraceSourceFile = __FILE__;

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
            std::istringstream in(xml);
            in >> document;
            if (m_parser->error == SOAP_OK) message.reset(ParseMessage(document));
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
        for (soap_dom_attribute* a = element.atts; a != nullptr; a = a->next) {
            if (is_namespace_declaration(a->name)) continue;
            if (Message::attr_type == gsoap_dom::local_name(a->name))
                parameter->m_type = static_cast<ParameterType>(std::atoi(text_of(a->text).c_str()));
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
