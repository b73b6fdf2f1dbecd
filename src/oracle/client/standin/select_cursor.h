// SELECT statements sent by the client, run on SQLite: prepared under an authorizer that lets
// them read the Oracle views only (never the stand-in's own accounts and failure tables, nor
// SQLite's internals), with SQLite's errors turned into the Oracle errors Oracle would give.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "oracle/client/otl_backend.h"
#include "oracle/client/standin/sql_lexer.h"

namespace qk::oracle_standin {

// Translates (select_translation.h), prepares and returns the statement's cursor. The cursor
// fetches only while `session` lives; after that it raises ORA-03114.
// Raises otl_exception: ORA-00942 unknown or hidden table, ORA-00904 unknown column or
// function, ORA-00918 ambiguous column, ORA-00909 wrong argument count, ORA-00900 what SQLite
// cannot parse, ORA-00600 anything else.
std::unique_ptr<otl_cur> open_select(sqlite3* db, const LexedSql& statement,
                                     std::weak_ptr<const void> session);

// Element size of a select-list column of the declared type `decltype_text` (null for an
// expression): VARCHAR2(n) and CHAR(n) give n + 1; NUMBER 41 (its longest text, 40
// characters, and the zero); DATE 20; expressions 4001 (the longest text an Oracle
// expression yields, 4000 bytes, and the zero).
int element_size(const char* decltype_text);

}  // namespace qk::oracle_standin
