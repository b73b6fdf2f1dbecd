// The restore state bits.
#include "records/restore_state.h"

#include "job/parameter_store.h"

bool selFirst = true;
bool selLast = true;

std::uint32_t getRestoreState() {
    std::uint32_t state = 0;
    if (prmCfg.empty()) {
        state = kRestoreStateFirstConfiguration | kRestoreStateLastConfiguration;
    } else {
        // With three files and both selection flags set, indexes 0, 1 and 2 give 13, 12 and 14; a
        // single file at index 0 sets both configuration bits.
        if (prmCfgI == 0) state |= kRestoreStateFirstConfiguration;
        if (prmCfgI + 1 == prmCfg.size()) state |= kRestoreStateLastConfiguration;
    }
    if (selFirst) state |= kRestoreStateFirstSelection;
    if (selLast) state |= kRestoreStateLastSelection;
    return state;
}
