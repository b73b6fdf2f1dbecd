// The seam between the client API (otl_connect, otl_stream) and the back end that talks to a
// database: one server attachment with at most one session (otl_conn) and the cursor of one
// open statement (otl_cur). The back end linked into the program defines otl_server_attach;
// this build links the stand-in (standin/), which serves SQLite files. A back end reports
// failures as otl_exception with the Oracle code and text; the API adds the statement text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "oracle/client/otl_value.h"

// One column of a select list.
struct otl_column_desc {
    // Bytes the client sets aside for one value of the column: a text column's longest
    // value plus its terminating zero.
    int elem_size = 0;
};

class otl_cur {
  public:
    virtual ~otl_cur() = default;

    // The select list, one entry per column; empty for a statement that has none.
    virtual std::span<const otl_column_desc> columns() const = 0;

    // Fetches up to `max_rows` (at least 1) further rows. Fewer rows than asked means the
    // data has ended; fetching again then gives none.
    virtual std::vector<otl_row> fetch(int max_rows) = 0;
};

class otl_conn {
  public:
    virtual ~otl_conn() = default;

    // Opens the session; `session_mode` is 0 (default) or 2 (SYSDBA).
    virtual void session_begin(std::string_view user, std::string_view password, bool auto_commit,
                               int session_mode) = 0;
    // Closes the session opened by session_begin.
    virtual void session_end() = 0;
    // Leaves the server; the object is destroyed next, which frees what it holds.
    virtual void server_detach() = 0;

    // Executes a statement that returns no rows; returns the number of rows it processed.
    virtual std::int64_t direct_exec(std::string_view sql) = 0;
    // Parses and executes a statement and returns its cursor, rows not yet fetched.
    virtual std::unique_ptr<otl_cur> open_cursor(std::string_view sql) = 0;
};

// Attaches to the server named by an Easy Connect string (//host[:port]/service).
std::unique_ptr<otl_conn> otl_server_attach(std::string_view tnsname);
