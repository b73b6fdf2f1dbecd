// Control-file backups of the stand-in.
#include "oracle/client/standin/controlfile_backup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/database_state.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// Builds a CREATE CONTROLFILE script from the database's views and writes it either to the
// session's trace file or to a path the statement names. Both backup functions get the whole text
// from controlfile_script first and then hand it to write_file, whose error number creation_failed
// turns into an Oracle error stack. They differ in how the file is opened: the trace is appended
// to, while a copy replaces an existing file only with REUSE.
std::string sql_quoted(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += c;
    }
    return out + quote;
}

// append keeps what the file holds, replace empties it on opening, and create_new fails with
// EEXIST if the path exists.
enum class WriteMode { append, replace, create_new };

// Writes `text` to `path`; returns 0 or the system's error number.
int write_file(const std::string& path, std::string_view text, WriteMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mode == WriteMode::append) flags |= O_APPEND;
    if (mode == WriteMode::replace) flags |= O_TRUNC;
    // With O_EXCL the test for an existing file and its creation are one step in the system, so no
    // other process can create the file in between.
    if (mode == WriteMode::create_new) flags |= O_EXCL;
    int fd = ::open(path.c_str(), flags, 0640);
    if (fd < 0) return errno;
    std::size_t done = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done` until all the text is
    // out.
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // A failure that shows up only on closing is reported too, but does not hide an earlier write
    // error.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// EEXIST, which create_new gives for an existing path, gets its own second error. Any other number
// is reported as ORA-27040 with a line for the system's reason, such as "Linux-x86_64 Error: 2: No
// such file or directory".
[[noreturn]] void creation_failed(const std::string& path, int error) {
    if (error == EEXIST) {
        throw ora_error_stack({{1580, "error creating control backup file " + path},
                               {27038, "created file already exists"}});
    }
    otl_exception failure = ora_error_stack({{1580, "error creating control backup file " + path},
                                             {27040, "file create error, unable to create file"}});
    failure.msg +=
        "Linux-x86_64 Error: " + std::to_string(error) + ": " + std::strerror(error) + "\n";
    throw failure;
}

}  // namespace

// Each list is read completely before it is written out, because the last entry must go without a
// comma and only the finished list tells which one that is.
std::string controlfile_script(sqlite3* db) {
    std::string name;
    std::string log_mode = database_log_mode(db);
    {
        SqliteStatement database(db, "SELECT name FROM v$database");
        if (database.step()) name = database.text(0);
    }
    std::string script =
        "-- The following commands will create a new control file and use it\n"
        "-- to open the database.\n"
        "STARTUP NOMOUNT\n"
        "CREATE CONTROLFILE REUSE DATABASE " +
        sql_quoted(name, '"') + " NORESETLOGS  " + log_mode +
        "\n"
        "LOGFILE\n";
    {
        // The inner join drops groups that have no v$logfile row. Sorting by group number puts the
        // members of a group next to each other, which the collecting loop relies on.
        SqliteStatement groups(db,
                               "SELECT l.\"group#\", f.member FROM v$log l"
                               "  JOIN v$logfile f ON f.\"group#\" = l.\"group#\""
                               " ORDER BY l.\"group#\", f.member");
        std::vector<std::pair<std::int64_t, std::vector<std::string>>> members;
        while (groups.step()) {
            // A new entry starts when the group number changes; rows 1, 1, 2 give two entries, the
            // first with two files.
            if (members.empty() || members.back().first != groups.integer(0)) {
                members.emplace_back(groups.integer(0), std::vector<std::string>{});
            }
            members.back().second.push_back(groups.text(1));
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            script += "  GROUP " + std::to_string(members[i].first) + " ";
            const std::vector<std::string>& files = members[i].second;
            // A single member stands directly after the group number, several go in parentheses
            // with commas between them.
            if (files.size() == 1) {
                script += sql_quoted(files[0], '\'');
            } else {
                script += "(\n";
                for (std::size_t k = 0; k < files.size(); ++k) {
                    script +=
                        "    " + sql_quoted(files[k], '\'') + (k + 1 < files.size() ? ",\n" : "\n");
                }
                script += "  )";
            }
            script += i + 1 < members.size() ? ",\n" : "\n";
        }
    }
    script += "DATAFILE\n";
    {
        SqliteStatement files(db, "SELECT name FROM v$datafile ORDER BY \"file#\"");
        std::vector<std::string> names;
        while (files.step()) names.push_back(files.text(0));
        for (std::size_t i = 0; i < names.size(); ++i) {
            script += "  " + sql_quoted(names[i], '\'') + (i + 1 < names.size() ? ",\n" : "\n");
        }
    }
    script += ";\n";
    return script;
}

// Instance name ORCL and spid 4711 give "ORCL_ora_4711.trc"; with traceid X the name is
// "ORCL_ora_4711_X.trc". A NULL and an empty traceid are treated alike, so no underscore is left
// dangling.
std::string session_trace_name(sqlite3* db, const SessionIdentity& session) {
    std::string spid;
    std::optional<std::string> traceid;
    {
        SqliteStatement process(db, "SELECT spid, traceid FROM v$process WHERE addr = ?");
        process.bind(1, session.paddr);
        // The name cannot be formed without the spid, so a session missing from v$process is an
        // error and not a shorter name.
        if (!process.step()) throw SqliteError(SQLITE_ERROR, "the session has no v$process row");
        spid = process.text(0);
        traceid = process.optional_text(1);
    }
    std::string name = instance_name(db) + "_ora_" + spid;
    if (traceid && !traceid->empty()) name += "_" + *traceid;
    return name + ".trc";
}

std::optional<std::string> session_trace_file(sqlite3* db, const SessionIdentity& session) {
    std::optional<std::string> folder = parameter_value(db, "user_dump_dest");
    if (!folder) return std::nullopt;
    return *folder + "/" + session_trace_name(db, session);
}

void backup_controlfile_to_trace(sqlite3* db, const SessionIdentity& session) {
    std::optional<std::string> path = session_trace_file(db, session);
    // Without a trace folder there is nowhere to create the file.
    if (!path) creation_failed(session_trace_name(db, session), ENOENT);
    // The script is complete before the file is opened, so a failing query leaves the trace file
    // untouched. The leading line break and title set this backup off from earlier content.
    std::string text = "\n*** CONTROL FILE BACKUP TO TRACE\n" + controlfile_script(db);
    if (int error = write_file(*path, text, WriteMode::append); error != 0)
        creation_failed(*path, error);
}

void backup_controlfile_copy(sqlite3* db, const ControlfileCopy& statement) {
    // Refused before the script is built, and with its own error, since an empty path would
    // otherwise reach open and come back as a file creation failure.
    if (statement.path.empty()) throw ora_error(2236, "invalid file name");
    std::string text = "-- Control file copy of the stand-in database\n" + controlfile_script(db);
    // Without REUSE an existing file stays as it is, and the EEXIST from write_file becomes
    // ORA-27038.
    int error = write_file(statement.path, text,
                           statement.reuse ? WriteMode::replace : WriteMode::create_new);
    if (error != 0) creation_failed(statement.path, error);
}

}  // namespace qk::oracle_standin
