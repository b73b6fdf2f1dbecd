// Drive mapping: a process-wide table that maps leading parts of paths (drive letters,
// volume or share names) to replacement prefixes, with an on/off switch, and the
// translation of a name through it by the longest matching prefix, in either direction.
//
// The switch and the table have no lock: callers that change them while other threads
// translate names keep the two apart themselves.
#pragma once

#include <string>

// The switch; off at program start.
bool kp_isdrivemappingsenabled();
void kp_enabledrivemappings(bool enable);
// Turns the switch off and empties the table.
void kp_cleardrivemappings();
// Adds the mapping of `prefix` to `replacement`, both brought to their normal form first.
// Nothing is added when either is empty or holds only colons and backslashes; a prefix
// already in the table keeps its first replacement. Prefixes are kept in plain byte order,
// so prefixes that differ only in case are different entries.
void kp_adddrivemapping(std::string prefix, std::string replacement);
// Writes `name` translated into `result`. Forward, the entry with the longest prefix that
// begins the name (case ignored) replaces that prefix by its replacement; in `reverse`, the
// entry with the longest prefix whose replacement begins the name puts the prefix back, and a
// non-empty `hint` limits the entries to those whose prefix begins the hint. With the switch
// off, an empty table or no entry that applies, `result` is the name. `result` may be `name`
// itself. Always true.
bool kp_transdrivemapping(std::string& result, const std::string& name, bool reverse,
                          std::string& hint);

// The normal form of a prefix or replacement, in place: a single letter gets a colon, then
// any non-empty text that does not end with a backslash gets one.
void rationalizeDriveMapping(std::string& text);
// When `name` begins with `match` (case ignored over the length of `match`), `result`
// becomes `replacement` followed by the rest of the name, and the result is true; otherwise
// false and `result` is unchanged.
bool replaceIfMatchFound(std::string& result, const std::string& name, std::string& match,
                         std::string replacement);
