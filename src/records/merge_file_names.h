// mrgVecFileName: the names of every link of the hard-link group of the file being restored,
// as the backup set records them (the group's first name first). The restore engine fills it
// before it creates a regular file; the file-system channel's create operation reads it and
// may append names. Process-wide: one restore runs at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

extern std::vector<std::string> mrgVecFileName;

// How many names the backup set records for the file being restored: every name of its
// hard-link group, whether or not the restore selects or can place it (mrgVecFileName holds
// only those it does). 0 when no record named the file (the names are then mrgVecFileName's).
extern std::size_t mrgRecordedNames;
