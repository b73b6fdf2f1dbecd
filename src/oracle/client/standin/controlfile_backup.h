// ALTER DATABASE BACKUP CONTROLFILE on a stand-in database: TO TRACE appends the control
// file's creation script to the session's trace file, TO 'path' writes a copy of the control
// file (the same script, as the stand-in has no binary control file).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "oracle/client/standin/alter_statement.h"
#include "oracle/client/standin/session_registry.h"

namespace qk::oracle_standin {

// The CREATE CONTROLFILE script of the database: name, log mode, online log groups with
// their members, datafiles.
std::string controlfile_script(sqlite3* db);

// The name of the session's trace file: instance name "_ora_" spid ["_" traceid] ".trc",
// the spid and traceid of the session's v$process row.
std::string session_trace_name(sqlite3* db, const SessionIdentity& session);

// The session's trace file: user_dump_dest "/" session_trace_name. Nothing when
// user_dump_dest is not set.
std::optional<std::string> session_trace_file(sqlite3* db, const SessionIdentity& session);

// Appends the script to the session's trace file, creating it when needed. Raises
// otl_exception ORA-01580 (with ORA-27040 and the system's reason) when it cannot be written.
void backup_controlfile_to_trace(sqlite3* db, const SessionIdentity& session);

// Writes the copy to `statement.path`; an existing file is replaced only with REUSE, else
// ORA-01580 with ORA-27038. ORA-02236 for an empty path; ORA-01580 with ORA-27040 when the
// file cannot be written.
void backup_controlfile_copy(sqlite3* db, const ControlfileCopy& statement);

}  // namespace qk::oracle_standin
