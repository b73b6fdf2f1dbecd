// A connection to an Oracle server: attach to the server named by an Easy Connect string,
// begin a session, execute statements directly, log off. Statements that return rows are
// read through otl_stream. Every failure is raised as otl_exception.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "oracle/client/otl_backend.h"
#include "oracle/client/otl_exception.h"

// Session modes of session_begin.
inline constexpr int otl_session_default = 0;
inline constexpr int otl_session_sysdba = 2;

class otl_connect {
  public:
    otl_connect() = default;
    // Logs off when still attached; errors on that way are dropped.
    ~otl_connect();
    otl_connect(const otl_connect&) = delete;
    otl_connect& operator=(const otl_connect&) = delete;

    // Attaches to the server named by `tnsname` (//host[:port]/service). Raises the server's
    // error (ORA-12541, ORA-12514, ...), or ORA-24309 when a server is attached already.
    void server_attach(std::string_view tnsname);

    // Begins the session of `user` in `session_mode` (otl_session_default or
    // otl_session_sysdba). `auto_commit` 0 leaves transactions to the caller. Raises
    // ORA-24327 without an attached server, ORA-24313 when a session is open already, and
    // the server's refusal (ORA-01017, ORA-01031, ...). The password is not kept.
    void session_begin(std::string_view user, std::string_view password, int auto_commit,
                       int session_mode);

    // Ends the session when one was begun, detaches from the server and frees everything
    // the connection held, in that order; the connection can attach again afterwards.
    // Raises ORA-03114 when no server is attached, and the error of a failed session end
    // (after detaching anyway).
    void logoff();

    // Executes a statement that returns no rows (ALTER ...) in the open session; returns
    // the rows it processed. Raises ORA-03114 without a session, and the statement's error
    // with the statement in stm_text.
    std::int64_t direct_exec(std::string_view sql);

  private:
    friend class otl_stream;

    // The back end's connection of the open session; raises ORA-03114 when there is none.
    otl_conn& session();

    std::unique_ptr<otl_conn> server_;
    bool session_begun_ = false;
};
