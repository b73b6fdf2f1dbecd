// csl::StrategySelector: the thread model a restore runs in when its settings leave the
// choice to the system.
#pragma once

#include <cstdint>

struct rstreq;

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
};

}  // namespace csl
