// Connection state checks of the client, in front of the back end that does the work.
#include "oracle/client/otl_connect.h"

#include <optional>
#include <string>
#include <utility>

#include "oracle/client/ora_error.h"

namespace {

// Tracks a connection by two states: server_ is set while attached, session_begun_ while a session
// is open. The order is attach, begin a session, execute, log off; a call out of turn is refused
// before it reaches the back end. A logoff clears both states, so the object can attach again.
otl_exception not_connected() {
    return ora_error(3114, "not connected to ORACLE");
}

}  // namespace

otl_connect::~otl_connect() {
    if (!server_) return;
    try {
        logoff();
    } catch (...) {
        // A destructor cannot report; the handles are freed either way.
    }
}

void otl_connect::server_attach(std::string_view tnsname) {
    if (server_) throw ora_error(24309, "already connected to a server");
    server_ = otl_server_attach(tnsname);
}

void otl_connect::session_begin(std::string_view user, std::string_view password, int auto_commit,
                                int session_mode) {
    if (!server_) throw ora_error(24327, "need explicit attach before authenticating a user");
    if (session_begun_) throw ora_error(24313, "user already authenticated");
    server_->session_begin(user, password, auto_commit != 0, session_mode);
    // Set after the back end accepts the user, so a refused logon leaves the server attached for
    // another try.
    session_begun_ = true;
}

void otl_connect::logoff() {
    if (!server_) throw not_connected();
    std::optional<otl_exception> failure;
    if (session_begun_) {
        session_begun_ = false;
        try {
            server_->session_end();
        } catch (const otl_exception& error) {
            failure = error;
        }
    }
    try {
        server_->server_detach();
    } catch (const otl_exception& error) {
        // The session's error came first and is the one reported; a detach error counts only
        // without it.
        if (!failure) failure = error;
    }
    server_.reset();
    if (failure) throw std::move(*failure);
}

otl_conn& otl_connect::session() {
    if (!server_ || !session_begun_) throw not_connected();
    return *server_;
}

std::int64_t otl_connect::direct_exec(std::string_view sql) {
    otl_conn& conn = session();
    try {
        return conn.direct_exec(sql);
    } catch (otl_exception& error) {
        // Caught by reference, so the rethrown exception carries the statement.
        error.stm_text = std::string(sql);
        throw;
    }
}
