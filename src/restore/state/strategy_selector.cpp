// The default thread models of a restore and a backup.
#include "restore/state/strategy_selector.h"

namespace csl {

StrategySelector::RstThreadModel StrategySelector::getDefaultRestoreMode(const rstreq*) {
    return RstCombined;
}

StrategySelector::BckThreadModel StrategySelector::getDefaultBackupMode(const bckreq*) {
    return BckCombined;
}

}  // namespace csl
