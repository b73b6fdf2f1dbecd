// The Oracle functions the tool's statements call, as SQLite functions on a stand-in
// connection: NVL, NVL2, TO_CHAR (of one argument), SYS_CONTEXT('USERENV', 'SESSIONID'), and
// ora_concat, which carries Oracle's concatenation (see select_translation.h). They follow
// Oracle's rule that empty text is NULL.
#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace qk::oracle_standin {

// What SYS_CONTEXT reads of the session; owned by the connection, outliving `db`'s use.
struct SessionContext {
    std::int64_t audsid = 0;  // SYS_CONTEXT('USERENV', 'SESSIONID')
};

// Registers the functions on `db`. Raises SqliteError when SQLite refuses one.
void register_oracle_functions(sqlite3* db, const SessionContext* session);

}  // namespace qk::oracle_standin
