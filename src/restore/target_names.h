// Target names of a restore away from the original location: the folder the destination
// name designates, and whether a target name built from a name of the safeset lies in
// it. Names of the safeset come from a backup stream; a target outside the destination is
// not restored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "selection/selection_list.h"

// The folder a destination name writes into (local name space): its device, when
// it names one that is not a wildcard, and its folder levels before the first "." level (the
// level the source's own levels take). Empty when the destination cannot be parsed.
// "/restore/./*.*" gives "/restore/".
std::string rst_destination_root(const std::string& destination);

// What a kernel path walk of the destination's folder `root` meets at its ".." levels: the
// folder each ".." steps back from must be there and be a folder, or the walk ends at it (the
// restore, which makes a missing folder only when a name needs it, cannot step back out of
// one it has yet to make). 0 when each is, else the errno of the first that is not (ENOENT,
// ENOTDIR, EACCES, ...), with the name of the first folder on its way that is missing or no
// folder in `where` (the one to make, or to put right).
int rst_root_walk_error(const std::string& root, std::string& where);

// Where a target name (local name space) lies: in the destination's folder (it has the
// destination's device, none when the destination gives none or a wildcard, since a device
// element makes a local name relative; it begins with the destination's folder levels and has
// no "." or ".." level), outside it, or nowhere the name parser can say: past its bound of
// levels, say, which the parser names (8059).
enum class RstTargetPlace { Inside, Outside, Unreadable };
RstTargetPlace rst_target_place(const std::string& target, const std::string& destination);

// Whether `target` lies in the destination's folder (above). False when either name cannot be
// parsed.
bool rst_target_in_destination(const std::string& target, const std::string& destination);

// The target name a source name would have when the merge cannot make it because it would
// pass the name parser's bound of levels, for the message that refuses it: the destination's
// levels, with the source's levels below the selection's depth at its "." level, then the
// source's file name. Empty when the selection or the destination cannot be parsed.
std::string rst_unbounded_target(const std::string& selection, const std::string& destination,
                                 const std::string& source);

// Whether a level or the file of a local name is "." or ".." (compared by the text between
// separators).
bool rst_has_dot_level(std::string_view name);
// Which of the two the name holds, for the message that refuses it: "..", when a level is
// "..", else "." when one is "."; empty when none is.
std::string_view rst_dot_level(std::string_view name);

// Whether an include selects the whole tree below `folder` ("<folder>/./*" or
// "<folder>/./*.*", the folder named by its text or by the pattern that matches it alone).
bool rst_selects_tree_of(const VSelectionList& selections, const std::string& folder);

// Whether a selection's pattern names `name` by its text or as the pattern that matches it
// alone (its wildcard characters escaped).
bool rst_pattern_names(const std::string& pattern, const std::string& name);

// The folders the include and override patterns of a restore's selections name by their own
// text (local name space, absolute): each pattern's folder levels before its first "." level
// or wildcard level (an escaped wildcard character is the folder name's own); the include of a folder whose whole tree is selected too names no folder
// of its own (the tree's include names that folder). A restore to the original location holds
// them as roots, so that links the system has in them are followed, once. Each folder once, in
// the list's order.
std::vector<std::string> rst_selection_folders(const VSelectionList& selections);

// The job's selections as the end of a restore weighs what matched nothing: an include of a
// folder's whole tree ("<folder>/./*") whose folder's own entry was selected (by the include
// of that folder the request builder adds beside it: the save set of an empty folder holds
// only that) matched; and of two that name one folder by two of its names (a symbolic link on
// the way in one) with the same tree below it, one that matched stands for both, and where
// neither did, the first names it. The list given is not changed.
VSelectionList rst_selections_weighed(const VSelectionList& selections);
