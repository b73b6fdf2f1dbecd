// The capture switches of a backup.
#include "restore/state/capture_switches.h"

namespace csl {

bool DoACLs = true;
bool DoPrescanning = true;

}  // namespace csl
