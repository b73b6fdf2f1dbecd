// Building the final form of a raw selection list (filelst arrays, names/raw_selection_list.h):
// each name specification is reduced to the directory it selects, specifications that cover
// each other are merged, a file mask is appended and the list may be sorted. Older vaults
// select the data of a safeset with lists of this form.
//
// The reduction and the merge work on POSIX names in the local name space.
#pragma once

#include <string>

#include "names/raw_selection_list.h"

// Trailing marker bytes that _chopwild appends and nam_makesellst turns into flags.
inline constexpr char kRawMarkerFilesOnly = 1;  // the file part was cut: whole flag false
inline constexpr char kRawMarkerAsIs = 2;       // kept exactly as given: as-is flag true

// Reduces one specification in place to the directory it selects and appends a marker byte
// where one applies: an object produced on the fly or declared as-is by a plug-in is marked
// as-is; a specification with the recursion marker loses it and gets the file part "*"; a
// file in a directory without wildcards is cut to its directory and marked files-only; any
// other is cut to its directory. A specification without "/" stays as it is. The integer is
// not read.
void _chopwild(std::string& spec, int unused);

// Compares one directory level of entry a (`levelA`) with the same level of entry b for
// merge. Without "*" in either: whether b's level matches a's as a pattern. With "*" in
// exactly one, or in both at different places or with different texts around it: true, and
// `out` = "*" (the level must become a wildcard). With "*" in both at the same place and the
// same texts around it (case ignored): true, `out` unchanged.
bool nam_partmatches2(char* levelA, char* levelB, bool ignoreCase, std::string& out);

// True when entry b is covered by entry a, so that b can be dropped. May change a (b's name
// and whole flag) and sets `out` to "*" when a's deepest level must become a wildcard. Entries
// marked as-is never merge. `out` is only ever set, never cleared.
bool merge(filelst* a, filelst* b, std::string& out);

// The sort order of entries: plain byte order of the names, a prefix first.
int _comp(const void* a, const void* b);

// Builds the final raw list in `dst` from `src` (the same array may be both): reduces every
// entry, merges entries that cover each other, closes the gaps, appends the file masks
// ("*.*" for the files of one directory, "./*.*" for a whole tree; none for as-is entries)
// and, with `sort`, sorts the entries by _comp. `dst` must hold as many entries as `src`,
// the ending entry included.
void nam_makesellst(filelst* dst, filelst* src, bool sort);
