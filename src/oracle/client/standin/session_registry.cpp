// Session rows of the stand-in.
#include "oracle/client/standin/session_registry.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "oracle/client/standin/database_state.h"
#include "oracle/client/standin/sqlite_handle.h"

namespace qk::oracle_standin {

namespace {

std::int64_t next_number(sqlite3* db, const char* sql) {
    SqliteStatement query(db, sql);
    query.step();
    return query.integer(0);
}

// Whether the client process `process` (a v$session.process text) has ended. Only a plain
// process number whose process is gone counts: a process of another user still exists
// (EPERM), and a text that is no number is left alone.
bool process_has_ended(const std::string& process) {
    if (process.empty() || process.size() > 9 ||
        process.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    pid_t pid = static_cast<pid_t>(std::stol(process));
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the rows of client sessions whose process ended without logging off (killed, or
// interrupted during a wait): Oracle's process monitor cleans those up too, and a stale row
// would otherwise stay in the views for good.
void clear_sessions_of_ended_processes(sqlite3* db) {
    std::vector<std::pair<std::int64_t, std::string>> ended;  // sid, paddr
    {
        SqliteStatement sessions(db,
                                 "SELECT sid, paddr, process FROM v$session"
                                 " WHERE type = 'USER' AND process IS NOT NULL");
        while (sessions.step()) {
            if (process_has_ended(sessions.text(2))) {
                ended.emplace_back(sessions.integer(0), sessions.text(1));
            }
        }
    }
    for (const auto& [sid, paddr] : ended) {
        SqliteStatement(db, "DELETE FROM v$session WHERE sid = ?").bind(1, sid).run();
        SqliteStatement(db,
                        "DELETE FROM v$process WHERE addr = ? AND background IS NULL"
                        " AND NOT EXISTS (SELECT 1 FROM v$session WHERE paddr = ?)")
            .bind(1, paddr)
            .bind(2, paddr)
            .run();
    }
}

}  // namespace

SessionIdentity register_session(sqlite3* db, const Logon& logon) {
    SqliteTransaction transaction(db);
    clear_sessions_of_ended_processes(db);
    SessionIdentity session;
    session.sid = next_number(db, "SELECT COALESCE(MAX(sid), 0) + 1 FROM v$session");
    std::int64_t pid = next_number(db, "SELECT COALESCE(MAX(pid), 1) + 1 FROM v$process");
    std::int64_t spid = next_number(
        db, "SELECT MAX(COALESCE(MAX(CAST(spid AS INTEGER)), 0) + 1, 4000) FROM v$process");
    session.audsid =
        logon.sysdba ? kSysdbaAudsid
                     : next_number(db,
                                   "SELECT MAX(COALESCE(MAX(audsid), 0) + 1, 100000) FROM v$session"
                                   " WHERE audsid <> 4294967295");
    char address[32];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(0x80000000ULL +
                                                  static_cast<std::uint64_t>(pid) * 0x1000ULL));
    session.paddr = address;
    std::string user = logon.sysdba ? "SYS" : logon.username;
    std::string client = program_invocation_short_name;
    std::optional<std::string> traceid = parameter_value(db, "tracefile_identifier");

    SqliteStatement process(db,
                            "INSERT INTO v$process (addr, pid, spid, username, program, traceid)"
                            " VALUES (?, ?, ?, 'oracle', ?, ?)");
    process.bind(1, session.paddr).bind(2, pid).bind(3, std::to_string(spid));
    process.bind(4, "oracle@standin (TNS V1-V3)");
    if (traceid) {
        process.bind(5, *traceid);
    } else {
        process.bind_null(5);
    }
    process.run();

    SqliteStatement(db,
                    "INSERT INTO v$session (sid, \"serial#\", audsid, paddr, username, status,"
                    " process, program, type) VALUES (?, 1, ?, ?, ?, 'ACTIVE', ?, ?, 'USER')")
        .bind(1, session.sid)
        .bind(2, session.audsid)
        .bind(3, session.paddr)
        .bind(4, user)
        .bind(5, std::to_string(::getpid()))
        .bind(6, client.substr(0, 48))
        .run();
    transaction.commit();
    return session;
}

void unregister_session(sqlite3* db, const SessionIdentity& session) {
    SqliteTransaction transaction(db);
    SqliteStatement(db, "DELETE FROM v$session WHERE sid = ?").bind(1, session.sid).run();
    SqliteStatement(db, "DELETE FROM v$process WHERE addr = ?").bind(1, session.paddr).run();
    transaction.commit();
}

}  // namespace qk::oracle_standin
