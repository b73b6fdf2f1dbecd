// ALTER TABLESPACE ... BEGIN BACKUP / END BACKUP on a stand-in database: sets the v$backup
// status of the tablespace's datafiles, with Oracle's refusals.
#pragma once

#include <sqlite3.h>

#include "oracle/client/standin/alter_statement.h"

namespace qk::oracle_standin {

// Raises otl_exception: ORA-00959 unknown tablespace, ORA-03217 temporary tablespace,
// ORA-16000 database open read-only; for BEGIN ORA-01642 read-only tablespace, ORA-01128
// offline tablespace, ORA-01146 a file already in backup; for END ORA-01142 no file in
// backup. BEGIN sets every datafile of the tablespace ACTIVE with the current change number
// and time; END sets them NOT ACTIVE.
void alter_tablespace_backup(sqlite3* db, const TablespaceBackup& statement);

}  // namespace qk::oracle_standin
