// csl::DoACLs: whether the backup side reads files' ACLs. The backup request builder switches
// it on and its parameter checks switch it off again; off until a backup job sets it up.
// Process-wide, set on the job's main thread before the files are read.
#pragma once

namespace csl {

inline bool DoACLs = false;

}  // namespace csl
