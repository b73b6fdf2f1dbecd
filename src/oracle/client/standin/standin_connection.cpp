// The stand-in back end behind otl_connect and otl_stream.
#include "oracle/client/standin/standin_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <variant>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/accounts.h"
#include "oracle/client/standin/alter_statement.h"
#include "oracle/client/standin/archive_log.h"
#include "oracle/client/standin/client_charset.h"
#include "oracle/client/standin/controlfile_backup.h"
#include "oracle/client/standin/failure_table.h"
#include "oracle/client/standin/logon_problem.h"
#include "oracle/client/standin/select_cursor.h"
#include "oracle/client/standin/service_locator.h"
#include "oracle/client/standin/sql_lexer.h"
#include "oracle/client/standin/tablespace_backup.h"

namespace qk::oracle_standin {

namespace {

// Carries out logons and statements against one SQLite file and reports failures as Oracle errors.
// otl_server_attach finds the file and builds the connection, session_begin then records a
// session, and run serves both direct_exec and open_cursor by sending a statement to the SELECT
// code or to one of the ALTER actions. The database handle, the session and context_ are shared by
// these steps. A SqliteError is converted before it leaves the connection, through internal_error
// or, during logon, as ORA-01034.
otl_exception internal_error(const SqliteError& error) {
    return ora_error(
        600, std::string("internal error code, arguments: [standin], [") + error.what() + "]");
}

// The cursor of a statement without select list.
class NoRowsCursor : public otl_cur {
  public:
    // Lets open_cursor return an object rather than null after a statement that has only effects.
    std::span<const otl_column_desc> columns() const override { return {}; }
    std::vector<otl_row> fetch(int) override { return {}; }
};

}  // namespace

StandinConnection::StandinConnection(const std::filesystem::path& database)
    : database_(database) {
    try {
        db_ = open_database(database);
        // The functions are given the address of context_, the same object in which session_begin
        // later stores the audit session id.
        register_oracle_functions(db_.get(), &context_);
    } catch (const SqliteError& error) {
        note_unusable(error);
        throw internal_error(error);
    }
    note_database_found();
}

void StandinConnection::note_unusable(const SqliteError& error) const {
    if (error.code() == SQLITE_READONLY_DIRECTORY) {
        // The file may be written, but not the folder, where SQLite makes the journal of
        // every change (a logon records its session): the folder is at fault.
        std::filesystem::path folder = database_.parent_path();
        // AT_EACCESS tests the effective user, the one file access is judged by, where plain
        // access() would test the real one. If the folder turns out writable, SQLite's own text is
        // used as the reason.
        int denied = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
        note_logon_problem("The stand-in listener folder " + folder.string() +
                           " cannot be used: " +
                           (denied != 0 ? std::generic_category().message(denied)
                                        : std::string(error.what())) +
                           " (the journal of " + database_.filename().string() +
                           " is written there)");
        return;
    }
    note_logon_problem("The stand-in database " + database_.string() +
                       " cannot be used: " + error.what());
}

StandinConnection::~StandinConnection() {
    if (session_ && db_) {
        try {
            unregister_session(db_.get(), *session_);
        } catch (...) {
            // Leaves a stale session row behind; nothing else depends on it.
        }
    }
}

void StandinConnection::session_begin(std::string_view user, std::string_view password,
                                      bool /*auto_commit*/, int session_mode) {
    try {
        // SQLite reads a file lazily, so one that is no database can pass the constructor and fail
        // only at this first query.
        Logon logon = check_logon(db_.get(), user, password, session_mode);
        // session_ is set only once the rows are committed, so session_end and the destructor
        // never try to remove rows that were not added.
        session_ = std::make_shared<const SessionIdentity>(register_session(db_.get(), logon));
        context_.audsid = session_->audsid;
    } catch (const SqliteError& error) {
        // The file holds no usable stand-in database: no instance serves the service.
        note_unusable(error);
        throw ora_error(1034, "ORACLE not available");
    }
}

void StandinConnection::session_end() {
    if (!session_) return;
    SessionIdentity session = *session_;
    // Cleared before the rows are removed: if that fails, the destructor does not try again, and a
    // second session_end returns at once.
    session_.reset();
    try {
        unregister_session(db_.get(), session);
    } catch (const SqliteError& error) {
        throw internal_error(error);
    }
}

void StandinConnection::server_detach() {
    // This drops the session without deleting its rows, and the destructor then finds nothing to
    // remove. session_end has to come first for the rows to go.
    session_.reset();
    db_.reset();
}

std::int64_t StandinConnection::direct_exec(std::string_view sql) {
    // The returned cursor is destroyed at once, so rows of a SELECT sent this way are not fetched.
    run(sql);
    return 0;
}

std::unique_ptr<otl_cur> StandinConnection::open_cursor(std::string_view sql) {
    return run(sql);
}

std::unique_ptr<otl_cur> StandinConnection::run(std::string_view sql) {
    try {
        // Asked before lexing, so a failure can be injected even for text the lexer would refuse.
        if (std::optional<otl_exception> failure = injected_failure(db_.get(), sql)) throw *failure;
        LexedSql lexed = lex_sql(sql);
        // Text made only of blanks and comments gives no tokens, and front() must not be called
        // then.
        if (!lexed.tokens.empty() && is_keyword(lexed.tokens.front(), "SELECT")) {
            return open_select(db_.get(), lexed, session_);
        }
        std::optional<AlterStatement> alter = parse_alter(lexed.tokens);
        if (!alter) throw ora_error(900, "invalid SQL statement");
        if (const auto* backup = std::get_if<TablespaceBackup>(&*alter)) {
            alter_tablespace_backup(db_.get(), *backup);
        } else if (std::holds_alternative<ArchiveLogCurrent>(*alter)) {
            archive_log_current(db_.get());
        } else if (std::holds_alternative<ControlfileToTrace>(*alter)) {
            // The trace needs the session's identity, and session_ is null before session_begin
            // and after session_end.
            if (!session_) throw ora_error(3114, "not connected to ORACLE");
            backup_controlfile_to_trace(db_.get(), *session_);
        } else {
            // Takes whatever the tests above leave. A new alternative of AlterStatement needs its
            // own branch, or std::get throws std::bad_variant_access, which the handler below does
            // not catch.
            backup_controlfile_copy(db_.get(), std::get<ControlfileCopy>(*alter));
        }
        return std::make_unique<NoRowsCursor>();
    } catch (const SqliteError& error) {
        throw internal_error(error);
    }
}

}  // namespace qk::oracle_standin

std::unique_ptr<otl_conn> otl_server_attach(std::string_view tnsname) {
    using namespace qk::oracle_standin;
    ensure_client_charset();
    // getenv gives null for an unset variable, which locate_service accepts and reports. It throws
    // before a connection exists, so a bad alias opens no database; the connection returned below
    // has no session until session_begin.
    std::filesystem::path database = locate_service(tnsname, std::getenv(kStandinRootVariable));
    return std::make_unique<StandinConnection>(database);
}
