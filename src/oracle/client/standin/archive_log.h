// ALTER SYSTEM ARCHIVE LOG CURRENT on a stand-in database: switches the online log and
// records the archived copy of the log it leaves.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qk::oracle_standin {

// Raises otl_exception ORA-16000 on a database open read-only, ORA-00258 in NOARCHIVELOG
// mode, ORA-16014 when no archive destination is set. Otherwise, in one transaction: adds
// a v$archived_log row for the current log (named after log_archive_dest_1 or
// log_archive_dest and log_archive_format), makes ACTIVE logs INACTIVE and the current one
// ACTIVE, and the next group (by group number, wrapping) CURRENT with the next sequence
// number.
void archive_log_current(sqlite3* db);

// The file name log_archive_format gives: %t the thread, %s the sequence, %% a percent sign;
// other characters as they are.
std::string archive_file_name(std::string_view format, std::int64_t thread, std::int64_t sequence);

}  // namespace qk::oracle_standin
