// Names a restore writes to: the restore target built from a destination specification
// (nam_fmtmerge) with its character-level merge (nam_wildmrg), an unused numbered name
// (nam_newname), and names shortened for log lines (nam_abbreviate).
#pragma once

#include <string>

#include "names/name_spaces.h"

// The name under which the actual name is restored with the output specification: the
// output's device (unless it begins with "*"), the output's levels with a level "." replaced
// by the actual levels below the selection's depth (nam_selection_depth), and the actual file
// elements merged with the output's (nam_wildmrg). All three texts are in the given name
// space (-1: local). Returns the result's length, or -1, leaving `result` untouched, when a
// text cannot be parsed, or when a level or file element taken from the actual name is "."
// or ".." or holds a separator of another name space: the actual name comes from a backup
// stream, and such elements would place the file outside the restore target.
int nam_fmtmerge(const char* selspec, const char* outspec, const char* actspec, std::string& result,
                 int nameSpace);

// How many leading levels of the actual name the selection's folder levels stand for, which
// a target does not keep: the selection's levels down to the first one that stands for many
// folders, the recursion marker "." or a level holding a wildcard ("*" or "?", not escaped), whose matches
// stay in the target (a selection ending in "." counts its levels less one, as before).
// `selPath` is the path part of the parsed `selspec`.
int nam_selection_depth(const prtblk& selPath, const char* selspec);

// Appends the merge of one pattern element with one actual element to `result`: literal
// pattern characters overwrite the actual name position by position, "?" keeps one actual
// character, "*" keeps the rest of it and literals after a star follow it ("x*" with "abc"
// gives xbc, "*x" gives abcx, "??" gives ab). Returns the number of characters appended.
int nam_wildmrg(std::string& result, const char* pattern, int patternLength, const char* actual,
                int actualLength);

// Creates the first free name of the form base.0001 to base.9999 (O_EXCL, so two callers
// never get the same name), stores it in `result` and returns 1. Returns 0, with `result`
// empty, when all 9999 exist or a name cannot be created (for instance a missing folder).
// The first argument is not read.
int nam_newname(void* unused, const char* base, std::string& result);

// Copies VFileName::Abbreviate of the name (local name space) into `out`, which holds
// maximum + 1 bytes (2049 for a maximum of 0 or less); returns the length copied.
int nam_abbreviate(char* out, const char* name, int maximum, bool pad);
