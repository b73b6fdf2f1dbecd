// The check tool's release of tablespaces that a backup left in backup mode: a warning, a
// pause in which the user can still interrupt the program, then END BACKUP for every
// tablespace that is still in backup mode.
#pragma once

#include <cstdio>
#include <functional>

#include "oracle/oracle_connector.h"

namespace OraclePlugin {

// The warning printed before the pause.
inline constexpr const char* kUnlockWarning =
    "                    ***WARNING***\n\n"
    "Unlocking all tablespaces. This is very dangerous if a backup is in progress.\n"
    "Please ensure that no backup is ongoing. Press Ctrl-C or Ctrl-Break to\n"
    "cancel.\n\n"
    "The unlock will occur in 30 seconds...\n";

// Seconds the tool waits after the warning.
inline constexpr unsigned kUnlockDelaySeconds = 30;

// When no datafile is in backup mode, prints "No tablespaces locked.\n" and returns at once.
// Otherwise prints the warning, calls `pause` (the tool passes a 30-second sleep), prints
// "Unlocking...", then for each tablespace of a fresh list a "." and, when it is in backup
// mode, ends that mode (resetTablespaceBackupMode), and finally "unlocked.\n". Output is
// flushed before the pause and after each dot. Oracle errors leave as OracleException.
void unlockTablespaces(OracleConnector& connector, std::FILE* out,
                       const std::function<void()>& pause);

}  // namespace OraclePlugin
