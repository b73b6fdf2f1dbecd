// Selection lists from job parameters: a parameter's comma-separated names (each optionally
// with a date filter) into items of a selection list, and a list of extended-attribute
// names into an extended-attribute selection list.
#pragma once

#include "selection/ea_selection_list.h"
#include "selection/selection_item.h"

class VSelectionList;
class VTaskData;

// Adds an item of type `type` for each name of the key's text (read from `document`, or
// through the parameter layers without one). A name a built-in object claims is added by
// the object and sets *claimed; a name a plug-in claims is skipped. With `baseDirs`, a name
// ending in the recursion marker and "*" also adds the folder before the marker. For
// Restore.Include, a name whose whole device part is "*" sets bit 1 of *mask. `asIs` is
// only traced. The number of names added or claimed by objects; 0 for an absent or blank
// value; -1 when the look-up fails.
int prs_list(VSelectionItem::SelType type, VSelectionList* list, int key, bool* claimed,
             unsigned* mask, VTaskData* document, VSORT_ORDER order, bool asIs, bool baseDirs);

// Replaces the list's items with the attribute names of the key's text ("*" selects all);
// the number of items, or -1 when the text cannot be decoded.
int prs_EAList(int key, EASelectionItem::SelectionType type, EASelectionList& list);
