// What the stand-in found wrong with its folder or a database file while a logon was tried.
// The Oracle error a failed logon gives (no listener, ORACLE not available) cannot say which
// file is at fault or why; the tool prints this note beside it. A fault of a folder or a file
// that is there comes first. Without one, a logon whose names all missed is told as such: the
// Oracle error is the last name's, which rarely is the name typed, so the note names every
// name tried and the file each would have been.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qk::oracle_standin {

// Forgets what was noted: a logon starts afresh (OCIInitialize calls it).
void forget_logon_problem();

// Notes one line, unless one is noted already: the first alias tried is the one the user
// typed, so its fault is the one worth telling.
void note_logon_problem(std::string line);

// Notes that `alias` reached no database of `service` (empty when the alias names none):
// `database`, the file it would be, does not exist, or not even its listener folder. A name
// noted already is not noted again.
void note_no_database(std::string_view alias, std::string_view service,
                      const std::filesystem::path& database);

// Notes that an alias reached a database: neither the names that missed before it nor the
// fault of an earlier name made the logon fail, so both are forgotten.
void note_database_found();

// The line noted since the logon began; empty when the stand-in found no fault and every
// logon that missed found a database at a later name.
std::string logon_problem();

}  // namespace qk::oracle_standin
