// Writes an Oracle SELECT as the text SQLite runs, changing only what SQLite would read
// differently: names holding "#" (FILE#, TS#) are quoted, and each chain of Oracle's
// concatenation operator, which treats NULL as empty text where SQLite's "||" gives NULL,
// becomes a call of ora_concat (registered by register_oracle_functions). Everything else,
// blanks and comments included, is passed on as sent, so a wrong name or join still fails
// or gives wrong rows as it would on Oracle.
#pragma once

#include <string>

#include "oracle/client/standin/sql_lexer.h"

namespace qk::oracle_standin {

std::string translate_select(const LexedSql& statement);

}  // namespace qk::oracle_standin
