// The default thread model of a restore.
#include "restore/state/strategy_selector.h"

namespace csl {

StrategySelector::RstThreadModel StrategySelector::getDefaultRestoreMode(const rstreq*) {
    return RstCombined;
}

}  // namespace csl
