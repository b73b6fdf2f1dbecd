// Texts of job parameters turned into what their users need: a number, a comma list of
// numbers into a set, and a path into the file-name pattern that selects a folder's files.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace job {

// A decimal integer as atoi reads it (blanks, a sign, digits up to the first other
// character; 0 for none), held to the 32-bit range that the settings had.
std::int32_t ReadDecimal(const std::string& text);
// The same for unsigned settings: up to 4294967295, beyond it 4294967295; a negative number
// gives its 32-bit pattern (from -2147483648 on, held there).
std::uint32_t ReadUnsignedDecimal(const std::string& text);

}  // namespace job

// Adds the numbers of a comma list to the set: each field (blanks and commas between
// fields skipped) read as atoi reads it, so a field that is no number adds 0. Returns the
// set's size afterwards.
int prs_set(const std::string& list, std::set<unsigned>& numbers);

// Rewrites a local path into a pattern of every file ("*.*") in place:
//  - level 0: of every device and folder, whatever the path;
//  - level 1 (or below 0): of the path's folder and everything below it (the path is read
//    as a folder unless its file name is "*"; its own "." levels are dropped, as they name
//    the folder they stand in, and the folder is followed by the one recurse level ".");
//  - level 2 and above: of the path's folders as they are.
// At levels other than 0 a relative path (no leading "/", no device) is taken against the
// working folder of the call, as a file name names every folder from the file system's root:
// "rel" and "./rel" are "<working folder>/rel", never "/rel".
// A part that cannot be set, or a working folder that cannot be named, throws a VI18NError of
// module 45, message 4135, with the path as given, as a VError*; the path is then unchanged.
void _MakeWild(std::string& path, int level);
