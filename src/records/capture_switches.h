// Process-wide switches of a backup that the device channels and the restore driver read:
// whether access-control lists are captured and whether hard links are prescanned. The
// backup request builder sets them; both are on until a job turns them off.
#pragma once

namespace csl {

extern bool DoACLs;
extern bool DoPrescanning;

}  // namespace csl
