// The capture switches of a backup.
#include "records/capture_switches.h"

namespace csl {

bool DoACLs = true;
bool DoPrescanning = true;

}  // namespace csl
