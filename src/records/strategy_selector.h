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

    // Single, unless the backup compresses (bit 0x20 of its type word) or enciphers; then
    // by the processors on line: Combined for one, BlockProcessor for two,
    // MaximumBlockProcessor for more.
    static BckThreadModel getDefaultBackupMode(const bckreq* request);
    // The same rule for a request that does (or does not) compress or encipher, on a
    // machine with `processors` processors on line.
    static BckThreadModel defaultBackupModeFor(bool compressesOrEnciphers, int processors);
};

}  // namespace csl
