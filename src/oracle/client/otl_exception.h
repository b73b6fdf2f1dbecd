// The error type of the Oracle client layer: the client's error record (Oracle error number
// and message text) plus the statement and the variable it concerns. Every failure of a
// connection, a statement or a stream is raised as an otl_exception, by value.
#pragma once

#include <exception>
#include <string>
#include <utility>

// The client's own error record. `msg` is the text as the Oracle client gives it: it begins
// with the error code ("ORA-01017: ...") and ends with a line end; an error stack has one
// line per error, the first naming `code`.
struct otl_exc {
    int code = 0;     // Oracle error number, 1017 for ORA-01017; 0 in an empty record
    std::string msg;  // "ORA-01017: invalid username/password; logon denied\n"
};

// The back end's connection and cursor (otl_backend.h); the exception type is named after
// the back-end family it comes from.
class otl_conn;
class otl_cur;

template <class Exc, class Conn, class Cur>
class otl_tmpl_exception : public std::exception, public Exc {
  public:
    // An empty error: code 0 and empty texts.
    otl_tmpl_exception() = default;
    otl_tmpl_exception(int code, std::string msg, std::string stm = {}, std::string var = {})
        : Exc{code, std::move(msg)}, stm_text(std::move(stm)), var_info(std::move(var)) {}

    const char* what() const noexcept override { return this->msg.c_str(); }

    std::string stm_text;  // the statement that failed; empty for connection errors
    std::string var_info;  // the variable the error concerns; empty when none
};

using otl_exception = otl_tmpl_exception<otl_exc, otl_conn, otl_cur>;
