// VSelectionList: the ordered include, exclude and override patterns of a job, and the
// questions asked of them. The order of the items matters: it decides insertion places, which
// of two equally deep patterns is weighed in a decision (the first), and the order of raw lists
// and dumps.
//
// - Building (selection_list.cpp): Add with smart merge and ordering, Insert, Remove, the raw
//   name-spec arrays that older vaults receive, the dump into the job log and the report of
//   user selections that matched nothing.
// - The decision (selection_decision.cpp): whether a name takes part, which pattern covers a
//   name, whether an override covers it.
// - Directories (directory_traversal.cpp): whether the file-system search must descend into a
//   directory, and the parent directories that a restore adds as includes.
//
// A list and its names are used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "formats/full_path_record.h"
#include "names/raw_selection_list.h"
#include "selection/selection_item.h"
#include "names/vfilename.h"

// Bit of the `adv` argument of IsSelected: the question is whether a directory must be
// walked to reach selected names.
inline constexpr int ADV_SEL_OPT_DIRECTORY_TRAVERSE = 1;

class VSelectionList {
  public:
    VSelectionList() = default;

    // ---- Building --------------------------------------------------------------------------

    // Adds a copy of the item unless its pattern is empty. With `bSmartMerge`, items of the
    // same type that the new pattern covers are erased, and the new item is dropped when an
    // item of its type covers it; between exclude items this holds only when the qualifiers
    // are equal or the covering item's is VSelectionItem::kAnyQualifier. The item is then
    // placed by `eSortOrder`. The first item of an empty list is always appended.
    void Add(VSelectionItem selItem, VSORT_ORDER eSortOrder, bool bSmartMerge);
    // Inserts a copy before the item at `iPos` (from 0); any position outside the list
    // appends. No merging.
    void Insert(int iPos, VSelectionItem selItem);
    // Erases the first item whose pattern text equals the given item's, byte for byte; the
    // types are not compared. Nothing happens when none is equal.
    void Remove(VSelectionItem selItem);
    // Builds raw name-spec arrays of n + 1 entries, the last ending the list, allocated with
    // array new; the caller owns and frees (delete[]) every array stored through an argument.
    // Any argument may be null and is then neither read nor written; an array whose count is
    // 0 is not made and its pointer is left as it was. Without `ovrRaw`, override items count
    // as includes. `incMerged` and `ovrMerged` receive the final forms (nam_makesellst), the
    // includes sorted, the overrides in list order.
    void MakeRawLists(filelst** incMerged, filelst** incRaw, filelst** excRaw, filelst** ovrRaw,
                      filelst** ovrMerged);
    // Logs the list to the job log (messages 4720, 4721 per item, 4722) and the trace.
    void DumpList(const std::string& title);
    // Reports every user-added include item that matched nothing (message 4115), the first
    // report followed once by note 4705 when `bOnceNote`. True when the list holds such items
    // and none of them matched: the job found nothing of what it was asked for. Then, with
    // `nothingFails`, each report is an error, the reason the job fails; else a warning.
    bool CheckSelectionCounts(bool bOnceNote, bool nothingFails = false);
    // Forgets which items matched, for a list that serves another job: what the next job
    // reports is what matched in it.
    void ResetSelectionCounts();

    // ---- The decision ----------------------------------------------------------------------

    // Whether `fname` takes part. Matching include and override patterns select and matching
    // exclude patterns deselect; when both kinds match, the deeper wins, a file pattern
    // against a directory-wide one as fixed in the weighing, ties to the exclude unless the
    // traverse mode gives them to the include. Special objects are matched by object kind or
    // by the plug-in that owns them; with `bRawObject` a textual match suffices. `adv` holds
    // ADV_SEL_OPT_DIRECTORY_TRAVERSE or 0; `deviceIsObject` makes the name an object even
    // when IsObject does not recognise it; `directory` says the name is a directory. Every
    // item that matched is marked. When the name is selected and `pType` is given, it
    // receives the type of the item that decided (include or override).
    bool IsSelected(VFileName fname, VSelectionItem::SelType* pType, bool bRawObject, int adv,
                    bool deviceIsObject, bool directory);
    // Decides each name of a full-path record and erases the names not selected; true when
    // at least one remains.
    bool IsSelected(full_pth& flp, bool deviceIsObject);
    // The pattern of the last include or override item, in list order, that `fname`
    // matches; an empty name when none does.
    VFileName GetMatchedSelection(VFileName fname);
    // True when an override item matches `fname`.
    bool IsOverrideFile(VFileName fname);

    // ---- Directories -----------------------------------------------------------------------

    // True when some include or override pattern lies at or below `dir`; a pattern with the
    // recursion marker is taken as the directory where its recursion starts.
    bool hasSelection(const std::string& dir);
    // True when the file-system search must descend into `dir` (translated back through the
    // drive mapping first): when a pattern lies below it, or else when the traverse-mode
    // decision selects the directory's contents.
    bool directoryTraverseNeeded(const std::string& dir);
    // Adds, for every directory on the way to an include pattern, an include item (qualifier
    // 0, not user-added), each directory once, in ascending order, placed by precedence
    // without merging. Override, exclude and object patterns add nothing. Calling it twice
    // adds the directories twice.
    void AddParentDirectories();

    // ---- Access ----------------------------------------------------------------------------

    const std::vector<VSelectionItem>& GetItems() const { return m_items; }
    std::size_t GetSize() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }

  private:
    std::vector<VSelectionItem> m_items;
};
