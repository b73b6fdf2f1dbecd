// What the stand-in found wrong with its folder or a database file while a logon was tried.
// The Oracle error a failed logon gives (no listener, ORACLE not available) cannot say which
// file is at fault or why; the tool prints this note beside it. Only real faults are noted:
// a listener folder or a service file that simply does not exist is what the Oracle error
// already says.
#pragma once

#include <string>

namespace qk::oracle_standin {

// Forgets what was noted: a logon starts afresh (OCIInitialize calls it).
void forget_logon_problem();

// Notes one line, unless one is noted already: the first alias tried is the one the user
// typed, so its fault is the one worth telling.
void note_logon_problem(std::string line);

// The line noted since the logon began; empty when the stand-in found no fault.
std::string logon_problem();

}  // namespace qk::oracle_standin
