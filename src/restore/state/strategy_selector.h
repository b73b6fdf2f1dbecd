// csl::StrategySelector: the thread model a restore or a backup runs in when its settings leave the
// choice to the system.
#pragma once

#include <cstdint>

struct rstreq;
struct bckreq;

namespace csl {

class StrategySelector {
  public:
    // Thread models of a restore.
    enum RstThreadModel : std::int32_t {
        RstSingle = 0,
        RstCombined = 4,
        RstBlockProcessor = 5,
    };

    // Combined, whatever the request holds.
    static RstThreadModel getDefaultRestoreMode(const rstreq* request);

    // Thread models of a backup.
    enum BckThreadModel : std::int32_t {
        BckSingle = 0,
        BckCombined = 4,
        BckBlockProcessor = 6,
        BckMaximumBlockProcessor = 7,
    };

    // Combined, whatever the request holds.
    static BckThreadModel getDefaultBackupMode(const bckreq* request);
};

}  // namespace csl
