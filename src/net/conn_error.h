// VI18NConnError: the packet layer's error, a VI18NError with a connection error code that
// tells the recovery logic what kind of failure it was.
#pragma once

#include "diag/i18n_error.h"

// Connection error codes.
inline constexpr int PCKHDR_INITIAL_ERRVAL = -65536;  // the default; packet format and store
inline constexpr int kConnSendFailed = -65535;        // a send failed or was short
inline constexpr int kConnReceiveFailed = -65534;     // receive failed, timed out, bad length
inline constexpr int kConnPeerOutsideStore = -65533;  // the vault's last packet is not stored
inline constexpr int kConnClosedByPeer = -65532;      // the vault closed the connection
inline constexpr int kConnGivenUp = 99999;            // reconnection attempts exhausted or stopped
inline constexpr int kConnResendRefused = -1;         // the vault refused to send again

class VI18NConnError : public VI18NError {
public:
    VI18NConnError();  // an empty error
    explicit VI18NConnError(const VI18NError& error);
    VI18NConnError(const VI18NConnError& other);
    VI18NConnError& operator=(const VI18NConnError& other);

    VI18NConnError(long module, int msgId, I18NMessage::MessageSeverity severity);
    VI18NConnError(long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1);
    VI18NConnError(long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    VI18NConnError(long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1, I18NMessage::Parameter p2, I18NMessage::Parameter p3);

    VI18NConnError(int code, long module, int msgId, I18NMessage::MessageSeverity severity);
    VI18NConnError(int code, long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1);
    VI18NConnError(int code, long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1, I18NMessage::Parameter p2);
    VI18NConnError(int code, long module, int msgId, I18NMessage::MessageSeverity severity,
                   I18NMessage::Parameter p1, I18NMessage::Parameter p2, I18NMessage::Parameter p3);

    // The connection error code.
    int getVal() const { return m_code; }

private:
    int m_code = PCKHDR_INITIAL_ERRVAL;
};

// Throws a copy of `error` by value, after the throw trace record (motrace::tTHROW).
[[noreturn]] void throw_conn_error(const char* file, const char* func, unsigned line,
                                   const VI18NConnError& error);
