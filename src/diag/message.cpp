// I18NMessage::Message: construction, copying, comparison, parameters, severities and
// logging. The XML text form is in message_xml_writer.cpp.
#include "diag/message.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/big_int.h"
#include "core/precondition.h"
#include "diag/message_logger.h"
#include "diag/message_tally.h"
#include "diag/message_trace.h"
#include "os/message_texts.h"

namespace I18NMessage {

namespace {
// Builds messages, copies and compares them, and hands their XML text to a logger. The
// constructors fill the fields and stamp the time; the static LogMsg forms build a short-lived
// message and pass it to log_if_set with the default logger, while Log picks a logger itself,
// counts the message and sends its text. The default logger is one static pointer shared by the
// process and not owned here, so it must outlive its use. Small conversions at the end map
// severities to letters and legacy codes.
const std::string kNoComponent = "NONE";
}  // namespace

// The default origin is copied at construction, so changing it later does not alter existing
// messages.
Message::Message() : m_origin(s_defaultOrigin), m_time(MessageTime::GetUTCNow()) {}

// The time comes from the source and is not taken anew. The resolved text and flag keep their
// initial values, so the copy has to be resolved again.
Message::Message(const Message& other) : StringContainer(other) { CopyFrom(&other); }

// The effect outlasts this message: the pointer stays the process-wide default until it is
// replaced, and a null one leaves no default.
Message::Message(Logger* logger) : Message() { s_defaultLogger = logger; }

Message::Message(int id, const std::string& component, MessageSeverity severity)
    : m_id(id), m_origin(s_defaultOrigin), m_component(component), m_severity(severity),
      m_time(MessageTime::GetUTCNow()) {}

// Here the first string is the component and the next two are the user name and function. In the
// form with two strings before the severity, the first is the origin instead.
Message::Message(int id, const std::string& component, const std::string& userName,
                 const std::string& function, MessageSeverity severity)
    : m_id(id), m_origin(s_defaultOrigin), m_component(component), m_severity(severity),
      m_time(MessageTime::GetUTCNow()), m_userName(userName), m_function(function) {}

Message::Message(int id, const std::string& origin, const std::string& component,
                 MessageSeverity severity)
    : m_id(id), m_origin(origin), m_component(component), m_severity(severity),
      m_time(MessageTime::GetUTCNow()) {}

// The parameters are taken by value and moved into the list; their order here is their order in
// m_parameters.
Message::Message(int id, const std::string& component, MessageSeverity severity, Parameter p1)
    : m_id(id), m_component(component), m_severity(severity), m_time(MessageTime::GetUTCNow()),
      m_parameters{std::move(p1)} {}

Message::Message(int id, const std::string& component, MessageSeverity severity, Parameter p1,
                 Parameter p2)
    : m_id(id), m_component(component), m_severity(severity), m_time(MessageTime::GetUTCNow()),
      m_parameters{std::move(p1), std::move(p2)} {}

Message::Message(int id, const std::string& component, MessageSeverity severity, Parameter p1,
                 Parameter p2, Parameter p3)
    : m_id(id), m_component(component), m_severity(severity), m_time(MessageTime::GetUTCNow()),
      m_parameters{std::move(p1), std::move(p2), std::move(p3)} {}

// The severity is not set here and keeps its initial value, Info. The shorter forms below delegate
// to this one and so inherit "NONE" as component.
Message::Message(int id)
    : m_id(id), m_component(kNoComponent), m_time(MessageTime::GetUTCNow()) {}

// A delegating constructor cannot initialize members itself, so the parameters are assigned in the
// body, after the target constructor has finished.
Message::Message(int id, Parameter p1) : Message(id) { m_parameters = {std::move(p1)}; }

Message::Message(int id, Parameter p1, Parameter p2) : Message(id) {
    m_parameters = {std::move(p1), std::move(p2)};
}

Message::Message(int id, Parameter p1, Parameter p2, Parameter p3) : Message(id) {
    m_parameters = {std::move(p1), std::move(p2), std::move(p3)};
}

Message::Message(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4) : Message(id) {
    m_parameters = {std::move(p1), std::move(p2), std::move(p3), std::move(p4)};
}

Message::Message(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4, Parameter p5)
    : Message(id) {
    m_parameters = {std::move(p1), std::move(p2), std::move(p3), std::move(p4), std::move(p5)};
}

// An enumerator matches this form exactly, so Message(5, SeverityError) sets the severity and adds
// no parameter.
Message::Message(int id, MessageSeverity severity) : Message(id) { m_severity = severity; }

Message::Message(int id, MessageSeverity severity, Parameter p1) : Message(id, severity) {
    m_parameters = {std::move(p1)};
}

Message::Message(int id, MessageSeverity severity, Parameter p1, Parameter p2)
    : Message(id, severity) {
    m_parameters = {std::move(p1), std::move(p2)};
}

// This form alone leaves the component empty; callers of it rely on that.
Message::Message(int id, MessageSeverity severity, Parameter p1, Parameter p2, Parameter p3)
    : Message(id, severity) {
    // Removes the "NONE" that the delegated constructor has just put there.
    m_component.clear();
    m_parameters = {std::move(p1), std::move(p2), std::move(p3)};
}

Message::Message(int id, MessageSeverity severity, Parameter p1, Parameter p2, Parameter p3,
                 Parameter p4)
    : Message(id, severity) {
    m_parameters = {std::move(p1), std::move(p2), std::move(p3), std::move(p4)};
}

Message::~Message() = default;

// Shared by the copy constructor and the assignment. A new member has to be added here by hand, or
// copies will silently lack it.
void Message::CopyFrom(const Message* source) {
    diag::message_trace_entry(gl_TraceSourceFile, "CopyFrom", __LINE__);
    if (source == nullptr || source == this) return;
    m_id = source->m_id;
    m_origin = source->m_origin;
    m_component = source->m_component;
    m_severity = source->m_severity;
    m_userName = source->m_userName;
    m_function = source->m_function;
    m_time = source->m_time;
    // Element-wise assignment: children present in both are assigned (keeping their
    // resolved texts), missing ones copied, surplus ones destroyed; parameters alike.
    m_children = source->m_children;
    m_parameters = source->m_parameters;
    diag::message_trace_exit(gl_TraceSourceFile, "CopyFrom", __LINE__);
}

Message& Message::operator=(const Message& other) {
    if (this != &other) CopyFrom(&other);
    return *this;
}

// Two reports of the same error made at different times are equal, since the time is left out.
// Parameters are compared in order, so the same values in another order make the messages differ.
bool Message::operator==(const Message& other) const {
    return m_id == other.m_id && m_component == other.m_component &&
           m_severity == other.m_severity && m_userName == other.m_userName &&
           m_function == other.m_function && m_parameters == other.m_parameters;
}

void Message::InsertParameter(unsigned index, Parameter* p) {
    diag::message_trace_entry(gl_TraceSourceFile, "InsertParameter", __LINE__);
    // Has to come before the insertion, which dereferences p.
    qk::require(p != nullptr, "p != 0");
    // An index beyond the end is cut to the size: 9 in a list of two becomes 2, the end position.
    // An iterator formed from the raw index would be undefined.
    const std::size_t at = std::min<std::size_t>(index, m_parameters.size());
    m_parameters.insert(m_parameters.begin() + static_cast<std::ptrdiff_t>(at), *p);
    diag::message_trace_exit(gl_TraceSourceFile, "InsertParameter", __LINE__);
}

// Null is tolerated here, unlike in InsertParameter, which requires a parameter. The caller keeps
// its own object.
void Message::AddParameter(Parameter* p) {
    if (p != nullptr) m_parameters.push_back(*p);
}

void Message::AddParameter(const std::string& text) { m_parameters.emplace_back(text); }

void Message::AddParameter(const char* text) { m_parameters.emplace_back(text); }

void Message::AddParameter(ParameterType type, const char* text) {
    // Checked first because building a std::string from a null pointer is undefined.
    qk::require(text != nullptr, "text != 0");
    m_parameters.emplace_back(type, std::string(text));
}

void Message::AddParameter(int n) { m_parameters.emplace_back(n); }

void Message::AddParameter(long n) { m_parameters.emplace_back(n); }

void Message::AddParameter(double d) { m_parameters.emplace_back(d); }

void Message::AddParameter(const VBigInt& v) { m_parameters.emplace_back(v); }

int Message::Log(Logger* logger) {
    diag::message_trace_entry(gl_TraceSourceFile, "Log", __LINE__);
    // Declared outside the branch so that a logger made here lives through the call below, and is
    // freed even if that call throws.
    std::unique_ptr<Logger> temporary;
    if (logger == nullptr) {
        // The pointer is read once into the local variable, so the rest of this call uses the same
        // logger even if the default is replaced meanwhile.
        logger = s_defaultLogger;
        if (logger != nullptr) {
            diag::message_trace(motrace::tMESSAGE, gl_TraceSourceFile, "Log", __LINE__,
                                [](std::ostream& out) { out << "Logging to default logger"; });
        } else {
            diag::message_trace(motrace::tMESSAGE, gl_TraceSourceFile, "Log", __LINE__,
                                [](std::ostream& out) { out << "Logging to new file logger"; });
            temporary = std::make_unique<FileLogger>();
            logger = temporary.get();
        }
    }
    // Counted here, whatever the logger does with it: a caller's own logger must not change
    // what a job reports of its errors.
    count_logged_message(m_severity);
    // Copied because GetStringBuffer returns a buffer that the thread's next call overwrites, and
    // the logger may itself format a message. The logger also takes a pointer to a string, which
    // this local provides.
    std::string text = GetStringBuffer();
    diag::message_trace(motrace::tMESSAGE, gl_TraceSourceFile, "Log", __LINE__,
                        [&](std::ostream& out) { out << "Logging message: " << " [" << text << "]"; });
    const int result = logger->Log(&text, m_severity);
    // Ends the temporary logger before the exit is traced; in that case the logger pointer must
    // not be used after this. With a logger from outside there is nothing to free.
    temporary.reset();
    diag::message_trace(diag::message_exit_traced(), gl_TraceSourceFile, "Log", __LINE__,
                        [&](std::ostream& out) {
                            out << csl::gl_MOTRACE_EXIT_NAME << "  result[" << result << "]";
                        });
    return result;
}

// Passes on the default logger as it stands at the moment of the call, null included. Unlike Log,
// this path does not create a FileLogger here.
int Message::LogMsg(Message& message) { return log_if_set(s_defaultLogger, message); }

// The message is a local, stamped with the current time and destroyed on return, so a logger must
// not keep a reference to it.
int Message::LogMsg(int id, const std::string& component, MessageSeverity severity) {
    Message message(id, component, severity);
    return log_if_set(s_defaultLogger, message);
}

int Message::LogMsg(int id, const std::string& component, MessageSeverity severity,
                    Parameter p1) {
    Message message(id, component, severity, std::move(p1));
    return log_if_set(s_defaultLogger, message);
}

int Message::LogMsg(int id, const std::string& component, MessageSeverity severity,
                    Parameter p1, Parameter p2) {
    Message message(id, component, severity, std::move(p1), std::move(p2));
    return log_if_set(s_defaultLogger, message);
}

int Message::LogMsg(int id, const std::string& component, MessageSeverity severity,
                    Parameter p1, Parameter p2, Parameter p3) {
    Message message(id, component, severity, std::move(p1), std::move(p2), std::move(p3));
    return log_if_set(s_defaultLogger, message);
}

int Message::LogMsg(int id, const std::string& component, const std::string& userName,
                    const std::string& function, MessageSeverity severity) {
    Message message(id, component, severity);
    // Set before logging, because the XML text is built from the fields as they are at that
    // moment.
    message.m_userName = userName;
    message.m_function = function;
    return log_if_set(s_defaultLogger, message);
}

// The position of the severity tells the overloads apart: LogMsg(5, "A", "B", SeverityError) has
// origin A and component B, while LogMsg(5, "A", SeverityError, p) has component A and one
// parameter.
int Message::LogMsg(int id, const std::string& origin, const std::string& component,
                    MessageSeverity severity) {
    Message message(id, origin, component, severity);
    return log_if_set(s_defaultLogger, message);
}

int Message::LogSysMsg(const std::string& component, unsigned errorNumber) {
    // Zero-filled, so the text is a valid empty string if the call below stores nothing.
    char text[1024] = {};
    sys_getmsg(errorNumber, text, sizeof text, nullptr);
    // The type is given explicitly, which marks the system's text as a ParamText parameter.
    return LogMsg(4101, component, SeverityError, Parameter(ParamText, text));
}

// Starts from the default constructor and sets the id afterwards, because Message(id) would put
// "NONE" into the component and so into the XML. The forms with parameters do the same.
std::string Message::GetXML(int id) {
    Message message;
    message.m_id = id;
    return message.GetString();
}

std::string Message::GetXML(int id, Parameter p1) {
    Message message;
    message.m_id = id;
    message.m_parameters = {std::move(p1)};
    return message.GetString();
}

std::string Message::GetXML(int id, Parameter p1, Parameter p2) {
    Message message;
    message.m_id = id;
    message.m_parameters = {std::move(p1), std::move(p2)};
    return message.GetString();
}

std::string Message::GetXML(int id, Parameter p1, Parameter p2, Parameter p3) {
    Message message;
    message.m_id = id;
    message.m_parameters = {std::move(p1), std::move(p2), std::move(p3)};
    return message.GetString();
}

std::string Message::GetXML(int id, Parameter p1, Parameter p2, Parameter p3, Parameter p4) {
    Message message;
    message.m_id = id;
    message.m_parameters = {std::move(p1), std::move(p2), std::move(p3), std::move(p4)};
    return message.GetString();
}

// The switch has no default label, so a compiler can warn when a new severity is added; values
// outside the enumeration fall through to the last return.
char Message::ToSeverityChar(MessageSeverity severity) {
    switch (severity) {
        case SeverityDebug: return 'D';
        case SeverityInfo: return 'I';
        case SeverityWarning: return 'W';
        case SeverityError: return 'E';
        case SeverityFatal: return 'F';
        case SeveritySuccess: return 'S';
    }
    return 'I';
}

MessageSeverity Message::FromSeverityChar(char letter) {
    switch (letter) {
        case 'D': return SeverityDebug;
        case 'E': return SeverityError;
        case 'F': return SeverityFatal;
        case 'S': return SeveritySuccess;
        case 'W': return SeverityWarning;
        default: return SeverityInfo;
    }
}

// Only the first character counts, so "Error" gives Error. An empty text passes its terminating
// NUL, which the default case turns into Info.
MessageSeverity Message::FromSeverityChar(const char* text) {
    return text == nullptr ? SeverityInfo : FromSeverityChar(text[0]);
}

// Codes outside 1 to 4 are not passed through as numbers: 0 and 5 give Info, although they are the
// values of Debug and Success in the enumeration.
MessageSeverity Message::FromLegacy(int code) {
    switch (code) {
        case 1: return SeverityInfo;
        case 2: return SeverityWarning;
        case 3: return SeverityError;
        case 4: return SeverityFatal;
        default: return SeverityInfo;
    }
}

// A plain cast would not do, since Debug is 0 and Success is 5 and both must give 1. The way back
// is therefore lossy: Debug becomes 1, which FromLegacy reads as Info, while Info, Warning, Error
// and Fatal survive the round trip.
int Message::ToLegacy() const {
    switch (m_severity) {
        case SeverityWarning: return 2;
        case SeverityError: return 3;
        case SeverityFatal: return 4;
        default: return 1;
    }
}

}  // namespace I18NMessage
