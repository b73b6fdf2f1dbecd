// mrgVecFileName: the names of every link of the hard-link group of the file being restored,
// as the backup set records them (the group's first name first). The restore engine fills it
// before it creates a regular file; the file-system channel's create operation reads it and
// may append names. Process-wide: one restore runs at a time.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> mrgVecFileName;
