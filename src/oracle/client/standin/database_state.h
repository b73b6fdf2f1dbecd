// Reads and advances the instance-wide state that the stand-in's ALTER statements consult:
// the open mode, the log mode, the system change number, the instance name and the
// initialisation parameters. A database missing its v$database or v$instance row raises
// SqliteError, since no Oracle instance lacks them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qk::oracle_standin {

// The database is open read-only (open mode "READ ONLY", with or without a suffix such as
// " WITH APPLY").
bool database_read_only(sqlite3* db);

// The log mode text of v$database ("ARCHIVELOG", "NOARCHIVELOG").
std::string database_log_mode(sqlite3* db);

// Returns the current system change number and advances it by one.
std::int64_t take_scn(sqlite3* db);

std::string instance_name(sqlite3* db);

// The value of an initialisation parameter; nothing when it is absent or NULL.
std::optional<std::string> parameter_value(sqlite3* db, std::string_view name);

}  // namespace qk::oracle_standin
