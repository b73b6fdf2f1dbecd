// The stand-in back end: a server attachment to the SQLite file of a service, and its
// session. Statements go through the failure table first, then: SELECT runs on SQLite as
// sent (select_cursor.h), the ALTER statements of alter_statement.h act on the views as
// Oracle would, and anything else fails with ORA-00900. Every change the stand-in makes
// commits at once, as Oracle's DDL does, whatever the session's auto-commit setting.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "oracle/client/otl_backend.h"
#include "oracle/client/standin/oracle_functions.h"
#include "oracle/client/standin/session_registry.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

class StandinConnection : public otl_conn {
  public:
    // Opens the database file of an attached service.
    explicit StandinConnection(const std::filesystem::path& database);
    ~StandinConnection() override;
    StandinConnection(const StandinConnection&) = delete;
    StandinConnection& operator=(const StandinConnection&) = delete;

    void session_begin(std::string_view user, std::string_view password, bool auto_commit,
                       int session_mode) override;
    void session_end() override;
    void server_detach() override;
    std::int64_t direct_exec(std::string_view sql) override;
    std::unique_ptr<otl_cur> open_cursor(std::string_view sql) override;

  private:
    // Runs one statement; the cursor of a SELECT, or a cursor without select list.
    std::unique_ptr<otl_cur> run(std::string_view sql);
    // Tells the user why the file cannot serve a logon (logon_problem.h).
    void note_unusable(const SqliteError& error) const;

    std::filesystem::path database_;
    SqliteDb db_;
    SessionContext context_;  // read by SYS_CONTEXT
    // The open session; cursors watch it to stop fetching once it has ended.
    std::shared_ptr<const SessionIdentity> session_;
};

}  // namespace qk::oracle_standin
