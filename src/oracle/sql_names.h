// How the connector puts names and values into the statements it sends. Values go into string
// literals with every "'" doubled; names go into statements as identifiers: as written when
// they are ordinary identifiers, so the usual names give the usual statement texts, and as a
// double-quoted identifier otherwise. A name that no identifier can hold is refused, never sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "oracle/client/otl_exception.h"

namespace OraclePlugin::sql {

// The inside of a string literal holding `value`: each "'" doubled.
std::string literal_text(std::string_view value);

// Oracle's reserved words of SQL, which an identifier can only be as a quoted one.
bool is_reserved_word(std::string_view word);

// A name as written in a data dictionary (exact case, as the tablespace names of
// dba_tablespaces): itself when it is an ordinary upper-case identifier (a letter, then
// letters, digits, "_", "$" or "#", at most 128 bytes, not a reserved word), else the name in
// double quotes. Nothing when no identifier can name it: empty, longer than 128 bytes, or
// holding a double quote or a zero byte.
std::optional<std::string> stored_name_identifier(std::string_view name);

// An object name as a caller writes it in SQL ("v$database", "sys.dba_users"): each
// dot-separated part kept as written when it is an ordinary identifier in any case, or already
// in double quotes; any other part is double-quoted as it stands. Nothing when a part cannot
// be an identifier (empty, over 128 bytes, a stray double quote, a zero byte) or there are
// more than two parts.
std::optional<std::string> object_name_reference(std::string_view name);

// A decimal number of digits only, as a sequence number is written into a statement.
bool is_unsigned_number(std::string_view text);

// A name usable as part of a file name: letters, digits, "_", "-", "$" and "#" only (so it can
// neither leave the folder it is put in nor change the statement it is quoted into).
bool is_file_name_word(std::string_view text);

// The refusal of a name or value that no statement may carry, raised like the client's own
// errors (code 0: it never reached the database): "<what> cannot be named in a statement:
// <name>", with the name as variable text.
otl_exception unusable_name(const std::string& what, const std::string& name);

}  // namespace OraclePlugin::sql
