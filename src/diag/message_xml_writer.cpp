// The XML text form of messages: the opening tag with its attributes, the parameter list,
// the child-message list and the closing tag, written on one line without declaration or
// indentation.
#include <cstdio>
#include <string>

#include "core/moccl/string_utils.h"
#include "diag/message.h"
#include "diag/message_trace.h"

namespace I18NMessage {

namespace {

// The exit record with what the function built: "EXIT  name[text]".
void trace_exit(const char* func, unsigned line, const char* name, const std::string& built) {
    // The built text is captured by reference and written between square brackets, so an empty
    // text would show as name[].
    diag::message_trace(diag::message_exit_traced(), gl_TraceSourceFile, func, line,
                        [&](std::ostream& out) {
                            out << csl::gl_MOTRACE_EXIT_NAME << "  " << name << "[" << built << "]";
                        });
}

// Attribute values are escaped so that every message gives well-formed XML; values
// without "&", "<", ">" or a double quote are written exactly as stored.
std::string attribute_value(const std::string& value) {
    std::string escaped = value;
    // The order matters: the quote is replaced after xml_escape has dealt with the ampersands. A"B
    // becomes A&quot;B; the other way round, the new ampersand would be escaped again and give
    // A&amp;quot;B.
    moccl::string::xml_escape(escaped);
    moccl::string::replace(escaped, "\"", "&quot;");
    return escaped;
}

// snprintf into a buffer sized to the result.
template <class... Args>
std::string format_tag(const std::string& templ, Args... args) {
    char small[256];
    // snprintf returns the length of the whole text even when it had to cut it, so one call both
    // tries the small buffer and measures the result.
    const int n = std::snprintf(small, sizeof small, templ.c_str(), args...);
    if (n < 0) return std::string();
    // n leaves out the terminating null, so a text of 255 characters still fits the 256 bytes and
    // one of 256 takes the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    // The extra byte is for the null that snprintf writes; the resize below takes it off again.
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), templ.c_str(), args...);
    large.resize(static_cast<std::size_t>(n));
    return large;
}

}  // namespace

// The line feed is added here and not in CreateMessageElement, because elements are also nested
// inside child lists, where it would break the one-line form.
std::string Message::GetString() const { return CreateMessageElement() + "\n"; }

// The pointer stays good until the next call on the same thread, for whichever message, or until
// the thread ends. Copy the text to keep it longer.
const char* Message::GetStringBuffer() const {
    // One buffer per thread, so that messages logged on different threads never share it.
    thread_local std::string buffer;
    buffer = GetString();
    return buffer.c_str();
}

std::string Message::GetStringForMessageParam() const { return CreateMessageElement(); }

// The text order is fixed by the concatenation, but the order in which the parts are built is not,
// so trace records of the parts need not follow it.
std::string Message::CreateMessageElement() const {
    return CreateMessageHeader() + CreateParameterElement() + CreateChildMsgElement() +
           CreateMessageFooter();
}

// The formatting sits in a separate function with many returns, so that a single exit record here
// covers them.
std::string Message::CreateMessageHeader() const {
    diag::message_trace_entry(gl_TraceSourceFile, "CreateMessageHeader", __LINE__);
    const std::string header = FormatMessageHeader();
    trace_exit("CreateMessageHeader", __LINE__, "msgHeader", header);
    return header;
}

// Picks one of eight templates from three flags: origin, component, and user or function. The last
// two share a flag, so setting either writes both attributes: user u without a function gives
// U="u" F="". An empty origin or component is left out of the tag.
std::string Message::FormatMessageHeader() const {
    const bool hasOrigin = !m_origin.empty();
    const bool hasComponent = !m_component.empty();
    const bool hasUserFunction = !m_userName.empty() || !m_function.empty();
    const char severity = ToSeverityChar(m_severity);
    // The escaped copies are named locals because format_tag receives bare pointers into them,
    // which must stay valid through both of its snprintf passes.
    const std::string time = attribute_value(m_time.ToString());
    const std::string origin = attribute_value(m_origin);
    const std::string component = attribute_value(m_component);
    const std::string user = attribute_value(m_userName);
    const std::string function = attribute_value(m_function);
    const int id = m_id;

    // In each branch the arguments must match the placeholders of its template in number, type and
    // order; the template is a run-time string, so a mismatch would be undefined behaviour.
    if (hasUserFunction) {
        if (hasOrigin && hasComponent)
            return format_tag(strHeaderOCSTUF, id, origin.c_str(), component.c_str(), severity,
                              time.c_str(), user.c_str(), function.c_str());
        if (hasOrigin)
            return format_tag(strHeaderOSTUF, id, origin.c_str(), severity, time.c_str(),
                              user.c_str(), function.c_str());
        if (hasComponent)
            return format_tag(strHeaderCSTUF, id, component.c_str(), severity, time.c_str(),
                              user.c_str(), function.c_str());
        return format_tag(strHeaderSTUF, id, severity, time.c_str(), user.c_str(),
                          function.c_str());
    }
    if (hasOrigin && hasComponent)
        return format_tag(strHeaderOCST, id, origin.c_str(), component.c_str(), severity,
                          time.c_str());
    if (hasOrigin) return format_tag(strHeaderOST, id, origin.c_str(), severity, time.c_str());
    if (hasComponent)
        return format_tag(strHeaderCST, id, component.c_str(), severity, time.c_str());
    return format_tag(strHeaderST, id, severity, time.c_str());
}

std::string Message::CreateMessageFooter() const { return tag_msg_close; }

std::string Message::CreateParameterElement() const {
    diag::message_trace_entry(gl_TraceSourceFile, "CreateParameterElement", __LINE__);
    // Without parameters the list is left out altogether instead of being written as an empty pair
    // of tags, and no exit record is made.
    if (m_parameters.empty()) return std::string();
    std::string list = tag_params_open;
    for (const Parameter& parameter : m_parameters) list += parameter.GetString();
    list += tag_params_close;
    trace_exit("CreateParameterElement", __LINE__, "strParam", list);
    return list;
}

std::string Message::CreateChildMsgElement() const {
    diag::message_trace_entry(gl_TraceSourceFile, "CreateChildMsgElement", __LINE__);
    if (m_children.empty()) return std::string();
    std::string list = item_open_xml + tag_messages + item_close_xml;
    // This recurses: a child's element holds its own child list, so the depth of the calls follows
    // the depth of the message tree.
    for (const Message& child : m_children) list += child.CreateMessageElement();
    list += tag_messages_close;
    trace_exit("CreateChildMsgElement", __LINE__, "result", list);
    return list;
}

}  // namespace I18NMessage
