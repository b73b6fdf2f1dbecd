// The packet layer's error with its connection code.
#include "net/conn_error.h"

#include "diag/motrace.h"

using I18NMessage::MessageSeverity;
using I18NMessage::Parameter;

// Builds, copies and throws errors that pair a catalogue message with a connection code. The
// message, severity and parameters go to the VI18NError base; only m_code is kept here.
// Constructors that take no code leave it at PCKHDR_INITIAL_ERRVAL through the member's
// initializer.
VI18NConnError::VI18NConnError() = default;

// A VI18NConnError that arrives through a VI18NError reference lands here too, and its code then
// falls back to the default.
VI18NConnError::VI18NConnError(const VI18NError& error) : VI18NError(error) {}

// The base has to be named here, or it would be default-constructed and the copy would lose its
// message.
VI18NConnError::VI18NConnError(const VI18NConnError& other)
    : VI18NError(other), m_code(other.m_code) {}

VI18NConnError& VI18NConnError::operator=(const VI18NConnError& other) {
    // The base part must be assigned explicitly; otherwise the old message would stay beside the
    // new code.
    VI18NError::operator=(other);
    m_code = other.m_code;
    return *this;
}

VI18NConnError::VI18NConnError(long module, int msgId, MessageSeverity severity)
    : VI18NError(module, msgId, severity) {}

VI18NConnError::VI18NConnError(long module, int msgId, MessageSeverity severity, Parameter p1)
    : VI18NError(module, msgId, severity, p1) {}

VI18NConnError::VI18NConnError(long module, int msgId, MessageSeverity severity, Parameter p1,
                               Parameter p2)
    : VI18NError(module, msgId, severity, p1, p2) {}

VI18NConnError::VI18NConnError(long module, int msgId, MessageSeverity severity, Parameter p1,
                               Parameter p2, Parameter p3)
    : VI18NError(module, msgId, severity, p1, p2, p3) {}

// The code comes first, which moves the severity to fourth place; in the forms without a code it
// is third.
VI18NConnError::VI18NConnError(int code, long module, int msgId, MessageSeverity severity)
    : VI18NError(module, msgId, severity), m_code(code) {}

VI18NConnError::VI18NConnError(int code, long module, int msgId, MessageSeverity severity,
                               Parameter p1)
    : VI18NError(module, msgId, severity, p1), m_code(code) {}

VI18NConnError::VI18NConnError(int code, long module, int msgId, MessageSeverity severity,
                               Parameter p1, Parameter p2)
    : VI18NError(module, msgId, severity, p1, p2), m_code(code) {}

VI18NConnError::VI18NConnError(int code, long module, int msgId, MessageSeverity severity,
                               Parameter p1, Parameter p2, Parameter p3)
    : VI18NError(module, msgId, severity, p1, p2, p3), m_code(code) {}

// The caller passes its own file, function and line, since taking them here would make every trace
// record name this function.
void throw_conn_error(const char* file, const char* func, unsigned line, const VI18NConnError& error) {
    throw csl::MoTrace::TraceObject(file, func, line, error);
}
