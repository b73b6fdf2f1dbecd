// The rows a stand-in session shows in v$session and v$process while it lasts, as Oracle's
// sessions do: its server process, its session id for SYS_CONTEXT, and the client process id.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "oracle/client/standin/accounts.h"

namespace qk::oracle_standin {

// Oracle gives every SYSDBA session this audit session id.
inline constexpr std::int64_t kSysdbaAudsid = 4294967295;

struct SessionIdentity {
    std::int64_t sid = 0;
    std::int64_t audsid = 0;  // SYS_CONTEXT('USERENV', 'SESSIONID')
    std::string paddr;        // v$process.addr of the session's server process
};

// Adds the session's v$session row and its server process's v$process row: a new sid, pid,
// spid and address; audsid kSysdbaAudsid for SYSDBA (user SYS), else a new number; process
// the id of this client process; traceid the tracefile_identifier parameter.
SessionIdentity register_session(sqlite3* db, const Logon& logon);

// Removes the rows register_session added.
void unregister_session(sqlite3* db, const SessionIdentity& session);

}  // namespace qk::oracle_standin
