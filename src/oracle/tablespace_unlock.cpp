// Release of tablespaces left in backup mode.
#include "oracle/tablespace_unlock.h"

#include <string>
#include <vector>

namespace OraclePlugin {

void unlockTablespaces(OracleConnector& connector, std::FILE* out,
                       const std::function<void()>& pause) {
    if (!connector.isAnyTablespaceLocked()) {
        std::fputs("No tablespaces locked.\n", out);
        return;
    }
    std::fputs(kUnlockWarning, out);
    std::fflush(out);
    // An empty std::function would throw std::bad_function_call, so without a pause the release
    // follows at once.
    if (pause) pause();

    std::fputs("Unlocking...", out);
    std::fflush(out);
    for (const std::string& tablespace : connector.getTablespaceList()) {
        // Counts tablespaces visited, not released: five with two locked still print five dots.
        std::fputs(".", out);
        std::fflush(out);
        // END BACKUP on a tablespace not in backup mode fails with ORA-01142, and that exception
        // would end the loop with later ones still locked.
        if (connector.isTablespaceLocked(tablespace)) {
            connector.resetTablespaceBackupMode(tablespace.c_str());
        }
    }
    std::fputs("unlocked.\n", out);
}

}  // namespace OraclePlugin
