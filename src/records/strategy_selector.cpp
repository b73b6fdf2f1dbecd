// The default thread models of a restore and a backup.
#include "records/strategy_selector.h"

#include "os/sysinfo.h"
#include "records/other_requests.h"

namespace csl {

StrategySelector::RstThreadModel StrategySelector::getDefaultRestoreMode(const rstreq*) {
    return RstCombined;
}

StrategySelector::BckThreadModel StrategySelector::getDefaultBackupMode(const bckreq* request) {
    const bool work = (request->backupType & kBackupCompressed) != 0 || request->encopt.algorithm != 0;
    return defaultBackupModeFor(work, csl::Unix::getNumberOfCPU());
}

StrategySelector::BckThreadModel StrategySelector::defaultBackupModeFor(bool compressesOrEnciphers,
                                                                       int processors) {
    // Threads pay off only when there is compression or enciphering to spread over them.
    if (!compressesOrEnciphers) return BckSingle;
    if (processors < 2) return BckCombined;
    return processors == 2 ? BckBlockProcessor : BckMaximumBlockProcessor;
}

}  // namespace csl
