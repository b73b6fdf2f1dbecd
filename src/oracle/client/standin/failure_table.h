// Injected failures of a stand-in database (table standin_failures): a statement named there
// fails with the Oracle error given beside it, so that tests reach the error paths of the
// code that sends it.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "oracle/client/otl_exception.h"

namespace qk::oracle_standin {

// The text with each run of blanks, tabs and line ends made one blank, and none at the ends.
std::string collapse_blanks(std::string_view text);

// The error injected for `sql`, if any: "ORA-<code>: <message>\n" with that code.
std::optional<otl_exception> injected_failure(sqlite3* db, std::string_view sql);

}  // namespace qk::oracle_standin
