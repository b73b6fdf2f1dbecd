// Backup mode of tablespaces.
#include "oracle/client/standin/tablespace_backup.h"

#include <cstdint>
#include <string>
#include <vector>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/database_state.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// Moves the datafiles of one tablespace into or out of backup mode within a single transaction.
// The tablespace's own row is read first, then its files with their v$backup status, and the
// refusals are decided from these. Every refusal is thrown before the first write, so a refused
// statement has changed no row. The change number is taken once per accepted statement, and the
// commit comes last.
struct Datafile {
    std::int64_t number;
    std::string name;
    bool in_backup;
};

// The left join keeps a datafile that has no v$backup row, and such a file counts as not in
// backup. The order by file number decides which file an error names.
std::vector<Datafile> datafiles_of(sqlite3* db, const std::string& tablespace) {
    SqliteStatement query(db,
                          "SELECT d.file_id, d.file_name, b.status"
                          "  FROM dba_data_files d LEFT JOIN v$backup b ON b.\"file#\" = d.file_id"
                          " WHERE d.tablespace_name = ? ORDER BY d.file_id");
    query.bind(1, tablespace);
    std::vector<Datafile> files;
    while (query.step()) {
        files.push_back(Datafile{query.integer(0), query.text(1), query.text(2) == "ACTIVE"});
    }
    return files;
}

std::string data_file_text(const Datafile& file) {
    return "data file " + std::to_string(file.number) + ": '" + file.name + "'";
}

}  // namespace

// The order of the checks decides which error wins: on a read-only database a temporary tablespace
// still gets ORA-03217, not ORA-16000.
void alter_tablespace_backup(sqlite3* db, const TablespaceBackup& statement) {
    SqliteTransaction transaction(db);
    std::string status;
    std::string contents;
    {
        SqliteStatement tablespace(
            db, "SELECT status, contents FROM dba_tablespaces WHERE tablespace_name = ?");
        tablespace.bind(1, statement.tablespace);
        if (!tablespace.step()) {
            throw ora_error(959, "tablespace '" + statement.tablespace + "' does not exist");
        }
        status = tablespace.text(0);
        contents = tablespace.text(1);
    }
    if (contents == "TEMPORARY") {
        throw ora_error(3217, "invalid option for alter of TEMPORARY TABLESPACE");
    }
    if (database_read_only(db)) throw ora_error(16000, "database open for read-only access");

    std::vector<Datafile> files = datafiles_of(db, statement.tablespace);
    if (statement.begin) {
        if (status == "READ ONLY") {
            throw ora_error(1642, "begin backup not needed for read only tablespace '" +
                                      statement.tablespace + "'");
        }
        // The error has to name a file, so an offline tablespace without datafiles is not refused
        // here; front() needs a non-empty list.
        if (status == "OFFLINE" && !files.empty()) {
            const Datafile& file = files.front();
            throw ora_error_stack({{1128, "cannot start online backup - file " +
                                              std::to_string(file.number) + " is offline"},
                                   {1110, data_file_text(file)}});
        }
        // All files are checked before any is written, so one active file refuses the whole BEGIN.
        for (const Datafile& file : files) {
            if (file.in_backup) {
                throw ora_error_stack(
                    {{1146, "cannot start online backup - file " + std::to_string(file.number) +
                                " is already in backup"},
                     {1110, data_file_text(file)}});
            }
        }
        // Taken once, outside the loop, so that all files of the tablespace carry the same change
        // number.
        std::int64_t scn = take_scn(db);
        for (const Datafile& file : files) {
            // Inserts the row of a file that has none and otherwise overwrites it; excluded stands
            // for the values the INSERT offered.
            SqliteStatement(db,
                            "INSERT INTO v$backup (\"file#\", status, \"change#\", time)"
                            " VALUES (?, 'ACTIVE', ?, datetime('now'))"
                            " ON CONFLICT (\"file#\") DO UPDATE SET status = 'ACTIVE',"
                            " \"change#\" = excluded.\"change#\", time = excluded.time")
                .bind(1, file.number)
                .bind(2, scn)
                .run();
        }
    } else {
        bool any_in_backup = false;
        // One file in backup is enough for END. Without datafiles the flag stays false, so an
        // empty tablespace is refused too.
        for (const Datafile& file : files) any_in_backup = any_in_backup || file.in_backup;
        if (!any_in_backup) {
            throw ora_error(1142, "cannot end online backup - none of the files are in backup");
        }
        // The number itself is not stored: change# and time keep what BEGIN wrote.
        take_scn(db);
        // Files already out of backup are set again without effect, and a file without a row gets
        // none.
        for (const Datafile& file : files) {
            SqliteStatement(db, "UPDATE v$backup SET status = 'NOT ACTIVE' WHERE \"file#\" = ?")
                .bind(1, file.number)
                .run();
        }
    }
    transaction.commit();
}

}  // namespace qk::oracle_standin
