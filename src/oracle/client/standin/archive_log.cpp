// Log switch with archiving.
#include "oracle/client/standin/archive_log.h"

#include <cctype>
#include <optional>

#include "oracle/client/ora_error.h"
#include "oracle/client/standin/database_state.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

// The archive folder: log_archive_dest_1 as "LOCATION=<folder>", else log_archive_dest.
std::optional<std::string> archive_folder(sqlite3* db) {
    if (std::optional<std::string> dest = parameter_value(db, "log_archive_dest_1")) {
        std::string_view text = *dest;
        constexpr std::string_view kLocation = "LOCATION=";
        // Strictly longer, so "LOCATION=" with no folder behind it does not count and the search
        // goes on to log_archive_dest.
        bool located = text.size() > kLocation.size();
        for (std::size_t i = 0; located && i < kLocation.size(); ++i) {
            // Only the parameter's text is upper-cased, so kLocation itself must stay in capitals;
            // "location=/arch" gives "/arch".
            located = std::toupper(static_cast<unsigned char>(text[i])) == kLocation[i];
        }
        if (located) return std::string(text.substr(kLocation.size()));
    }
    return parameter_value(db, "log_archive_dest");
}

}  // namespace

// An unknown code keeps its percent sign, and its letter is copied on the next round: "%t_%r" with
// thread 2 gives "2_%r". A percent sign at the very end is copied too.
std::string archive_file_name(std::string_view format, std::int64_t thread, std::int64_t sequence) {
    std::string name;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char code = format[i + 1];
            if (code == 't') {
                name += std::to_string(thread);
                ++i;
                continue;
            }
            if (code == 's') {
                name += std::to_string(sequence);
                ++i;
                continue;
            }
            if (code == '%') {
                name += '%';
                ++i;
                continue;
            }
        }
        name += format[i];
    }
    return name;
}

// The refusals and the choice of destination come before the first change to the log views, and
// the commit is the last step, so the archived row and the group changes take effect together.
void archive_log_current(sqlite3* db) {
    SqliteTransaction transaction(db);
    if (database_read_only(db)) throw ora_error(16000, "database open for read-only access");
    if (database_log_mode(db) != "ARCHIVELOG") {
        throw ora_error(258, "manual archiving in NOARCHIVELOG mode must identify log");
    }
    std::int64_t group = 0, thread = 0, sequence = 0, first_change = 0;
    {
        // The values are copied out and the query's scope closed before the updates below change
        // the same v$log rows.
        SqliteStatement current(
            db,
            "SELECT \"group#\", \"thread#\", \"sequence#\", \"first_change#\""
            "  FROM v$log WHERE status = 'CURRENT' ORDER BY \"group#\" LIMIT 1");
        if (!current.step()) throw SqliteError(SQLITE_ERROR, "v$log has no CURRENT group");
        group = current.integer(0);
        thread = current.integer(1);
        sequence = current.integer(2);
        first_change = current.integer(3);
    }

    std::optional<std::string> folder = archive_folder(db);
    if (!folder) {
        throw ora_error(16014, "log " + std::to_string(group) + " sequence# " +
                                   std::to_string(sequence) +
                                   " not archived, no available destinations");
    }
    std::string format = parameter_value(db, "log_archive_format").value_or("%t_%s.arc");
    std::string name = *folder + "/" + archive_file_name(format, thread, sequence);

    // One SCN serves twice, as the end of the archived log and as the start of the new current
    // one, so the change ranges of successive logs join without gap or overlap.
    std::int64_t switch_scn = take_scn(db);
    // The aggregate yields one row even on an empty table, where COALESCE makes the first recid 1.
    // Otherwise the number follows the highest recid, not the row count.
    SqliteStatement(
        db,
        "INSERT INTO v$archived_log (recid, name, dest_id, \"thread#\", \"sequence#\","
        " \"first_change#\", \"next_change#\", completion_time, archived, deleted, status)"
        " SELECT COALESCE(MAX(recid), 0) + 1, ?, 1, ?, ?, ?, ?, datetime('now'),"
        " 'YES', 'NO', 'A' FROM v$archived_log")
        .bind(1, name)
        .bind(2, thread)
        .bind(3, sequence)
        .bind(4, first_change)
        .bind(5, switch_scn)
        .run();

    // Has to run before the next update; in the other order the group just left would turn ACTIVE
    // and then INACTIVE at once.
    SqliteStatement(db, "UPDATE v$log SET status = 'INACTIVE' WHERE status = 'ACTIVE'").run();
    SqliteStatement(db, "UPDATE v$log SET status = 'ACTIVE', archived = 'YES' WHERE \"group#\" = ?")
        .bind(1, group)
        .run();
    std::int64_t next_group = 0;
    {
        // The lowest group number above the current one, else the lowest of all: with groups 1, 2
        // and 3, group 2 is followed by 3 and group 3 by 1.
        SqliteStatement next(
            db,
            "SELECT COALESCE((SELECT MIN(\"group#\") FROM v$log WHERE \"group#\" > ?),"
            "                (SELECT MIN(\"group#\") FROM v$log))");
        next.bind(1, group);
        // The outer SELECT has no FROM clause and so gives exactly one row.
        next.step();
        next_group = next.integer(0);
    }
    // The group is reused for the next sequence number, 43 after 42, and counts as not archived
    // until a later switch leaves it.
    SqliteStatement(db,
                    "UPDATE v$log SET status = 'CURRENT', archived = 'NO', \"sequence#\" = ?,"
                    " \"first_change#\" = ?, first_time = datetime('now') WHERE \"group#\" = ?")
        .bind(1, sequence + 1)
        .bind(2, switch_scn)
        .bind(3, next_group)
        .run();
    transaction.commit();
}

}  // namespace qk::oracle_standin
