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

// The numbered names the rename modes gave the names of the entry being restored ("Incoming",
// or a name this restore gave an earlier entry: the entry goes beside what stands there), each
// with the name it stands for. The restore engine fills it as it takes them and empties it as
// an entry begins. A numbered name holds nothing of the entry's when the entry is not restored:
// what is said of such a name is said of the name the user knows.
struct MrgNumberedName {
    std::string numbered;
    std::string name;
};
extern std::vector<MrgNumberedName> mrgNumberedNames;

// The names of mrgVecFileName that the entry being restored could not be given (a hard link
// the system refused there, say): each was said as not restored, after its reason, where it
// failed; the entry's trailer says only the others as restored. The restore engine empties it
// as an entry begins.
extern std::vector<std::string> mrgNamesNotGiven;

// The name `target` (one of mrgVecFileName's) stands for: the name a numbered one was given in
// place of, else `target` itself.
const std::string& mrg_known_name(const std::string& target);
