// VSelectionList: adding, inserting and removing items, the raw name-spec arrays, the dump
// and the report of selections that matched nothing.
#include "selection/selection_list.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "diag/message.h"
#include "diag/module_table.h"
#include "selection/raw_selection_build.h"
#include "selection/selection_trace.h"

namespace {

using qk::select::trace;
using qk::select::traced;
using qk::select::TraceKind;

// Keeps the patterns of a job in one ordered vector and turns them into raw arrays, log messages
// and trace records. Add hands a non-empty item to add_item, which first merges it with the items
// of its type and then finds its place with operator>=. MakeRawLists picks items by type filters,
// counting them before it allocates and fills an array. CheckSelectionCounts reads the marks that
// the decision leaves on matched items, so it has to run after the names are decided, and
// ResetSelectionCounts before the list serves another job.
constexpr int kModuleNone = 0;
constexpr int kModuleBackup = 11;
constexpr int kNoMatchesMessage = 4115;
constexpr int kNoMatchesNoteMessage = 4705;
constexpr int kDumpHeadMessage = 4720;
constexpr int kDumpItemMessage = 4721;
constexpr int kDumpTailMessage = 4722;
constexpr int kDumpAbbreviation = 200;

// The number of items whose type is wanted.
template <class Wanted>
std::size_t count_items(const std::vector<VSelectionItem>& items, Wanted wanted) {
    std::size_t n = 0;
    for (const VSelectionItem& item : items) n += wanted(item.GetSelType()) ? 1 : 0;
    return n;
}

// A raw array of the pattern texts of the `count` items whose type is wanted, in list order,
// with the ending entry.
template <class Wanted>
std::unique_ptr<filelst[]> raw_array(const std::vector<VSelectionItem>& items, std::size_t count,
                                     Wanted wanted) {
    // The entries are value-initialized and the loop fills only `count` of them, so the last one
    // stays empty and ends the list. `count` must come from count_items with the same filter, or
    // the loop writes past the end.
    auto array = std::make_unique<filelst[]>(count + 1);
    std::size_t i = 0;
    for (const VSelectionItem& item : items) {
        if (!wanted(item.GetSelType())) continue;
        array[i++].name = ToStdString(item.GetSelName().GetName());
    }
    return array;
}

// The final form of a raw array of `count` entries, in a new array.
std::unique_ptr<filelst[]> merged_array(filelst* raw, std::size_t count, bool sort) {
    // The room is that of the raw array, `count` names and the ending entry; nam_makesellst must
    // not need more.
    auto array = std::make_unique<filelst[]>(count + 1);
    nam_makesellst(array.get(), raw, sort);
    return array;
}

// Adds a copy of an item with a non-empty pattern as VSelectionList::Add describes. An empty
// list takes it whatever the order: there is nothing to merge with or to place it before.
void add_item(std::vector<VSelectionItem>& items, VSelectionItem& item, VSORT_ORDER order,
              bool smartMerge) {
    if (smartMerge) {
        const VSelectionItem::SelType type = item.GetSelType();
        const bool exclude = type == VSelectionItem::SelExclude;
        // The order of the arguments matters: a covering 4 passes over a covered 2, but a covering
        // 0 does not pass over a covered 4. For includes and overrides the qualifiers play no
        // part.
        auto qualifiersAllow = [&](unsigned coveringQualifier, unsigned coveredQualifier) {
            return !exclude || coveringQualifier == VSelectionItem::kAnyQualifier ||
                   coveringQualifier == coveredQualifier;
        };
        for (auto it = items.begin(); it != items.end();) {
            if (it->GetSelType() != type) {
                ++it;
                continue;
            }
            // This direction is tested first, so when two patterns cover each other and the
            // qualifiers allow it, the new item replaces the old one and is placed anew by
            // `order`.
            if (it->GetSelName().Matches(item.GetSelName(), 0) &&
                qualifiersAllow(item.GetQualifier(), it->GetQualifier())) {
                items.erase(it);  // the new pattern covers this item
                // Erasing invalidates `it`, so the scan starts again from the front. Each restart
                // follows an erasure, so the loop ends.
                it = items.begin();
                continue;
            }
            if (item.GetSelName().Matches(it->GetSelName(), 0) &&
                qualifiersAllow(it->GetQualifier(), item.GetQualifier())) {
                // Nothing is inserted, but items erased earlier in this scan stay erased.
                return;  // this item covers the new one
            }
            ++it;
        }
    }

    // The end is the place for VSORT_APPEND, for unknown orders, and when no item stops the search
    // below.
    auto place = items.end();
    if (order == VSORT_ASCENDING || order == VSORT_DESCENDING) {
        const bool before = order == VSORT_DESCENDING;
        for (auto it = items.begin(); it != items.end(); ++it) {
            if ((item >= *it) == before) {
                place = it;
                break;
            }
        }
    }
    items.insert(place, item);
}

}  // namespace

void VSelectionList::Add(VSelectionItem selItem, VSORT_ORDER eSortOrder, bool bSmartMerge) {
    trace(TraceKind::Enter, "Add", [&](std::ostream& out) {
        out << ' ' << traced("selItem.GetSelName()", selItem.GetSelName().GetName()) << ' '
            << traced("selItem.GetIsUserAdded()", selItem.GetIsUserAdded()) << ' '
            << traced("eSortOrder", static_cast<int>(eSortOrder)) << ' '
            << traced("bSmartMerge", bSmartMerge);
    });
    // add_item is a function of its own so that its early return for a covered item still reaches
    // the exit record below, as a skipped empty pattern does.
    if (!selItem.GetSelName().IsEmpty()) add_item(m_items, selItem, eSortOrder, bSmartMerge);
    trace(TraceKind::Exit, "Add", [](std::ostream&) {});
}

void VSelectionList::Insert(int iPos, VSelectionItem selItem) {
    trace(TraceKind::Enter, "Insert", [&](std::ostream& out) {
        out << ' ' << traced("selItem.GetSelName()", selItem.GetSelName().GetName()) << ' '
            << traced("iPos", iPos);
    });
    // The sign is checked before the cast to an unsigned type. With two items, position 1 inserts
    // between them, while 2, 9 and -1 append.
    const bool inside = iPos >= 0 && static_cast<std::size_t>(iPos) < m_items.size();
    m_items.insert(inside ? m_items.begin() + iPos : m_items.end(), selItem);
    trace(TraceKind::Exit, "Insert", [](std::ostream&) {});
}

void VSelectionList::Remove(VSelectionItem selItem) {
    trace(TraceKind::Enter, "Remove", [&](std::ostream& out) {
        out << ' ' << traced("selItem.GetSelName()", selItem.GetSelName().GetName());
    });
    // The text comes from the parameter, which is a copy, so erasing cannot pull it away even when
    // the caller passed an element of this very list.
    const std::string_view text = ToStringView(selItem.GetSelName().GetName());
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (ToStringView(it->GetSelName().GetName()) == text) {
            // The iterator is invalid after erase, so the loop must stop here; one call removes
            // one item at most.
            m_items.erase(it);
            break;
        }
    }
    trace(TraceKind::Exit, "Remove", [](std::ostream&) {});
}

void VSelectionList::MakeRawLists(filelst** incMerged, filelst** incRaw, filelst** excRaw,
                                  filelst** ovrRaw, filelst** ovrMerged) {
    trace(TraceKind::Enter, "MakeRawLists", [](std::ostream&) {});
    using SelType = VSelectionItem::SelType;
    // Without an override array, overrides travel as includes.
    const bool separateOverrides = ovrRaw != nullptr;
    // An item whose type is none of the three passes no filter and so appears in no array.
    auto includes = [separateOverrides](SelType t) {
        return t == VSelectionItem::SelInclude ||
               (!separateOverrides && t == VSelectionItem::SelOverride);
    };
    auto excludes = [](SelType t) { return t == VSelectionItem::SelExclude; };
    auto overrides = [](SelType t) { return t == VSelectionItem::SelOverride; };

    const std::size_t nInc = count_items(m_items, includes);
    if (nInc > 0 && (incMerged != nullptr || incRaw != nullptr)) {
        std::unique_ptr<filelst[]> raw = raw_array(m_items, nInc, includes);
        // The merged form is built from the raw array, so this must come before the raw array is
        // released to the caller. If only the merged form is wanted, the unique_ptr frees the raw
        // one.
        if (incMerged != nullptr) *incMerged = merged_array(raw.get(), nInc, true).release();
        if (incRaw != nullptr) *incRaw = raw.release();
    }
    const std::size_t nExc = count_items(m_items, excludes);
    if (nExc > 0 && excRaw != nullptr) *excRaw = raw_array(m_items, nExc, excludes).release();
    // Without `ovrRaw` the count is 0, which skips the whole block: `ovrMerged` is then not
    // written either, and `*ovrRaw` below needs no null check.
    const std::size_t nOvr = separateOverrides ? count_items(m_items, overrides) : 0;
    if (nOvr > 0) {
        std::unique_ptr<filelst[]> raw = raw_array(m_items, nOvr, overrides);
        if (ovrMerged != nullptr) *ovrMerged = merged_array(raw.get(), nOvr, false).release();
        *ovrRaw = raw.release();
    }
    trace(TraceKind::Exit, "MakeRawLists", [](std::ostream&) {});
}

void VSelectionList::DumpList(const std::string& title) {
    const std::string source = msg_mod2str(kModuleNone);
    I18NMessage::Message::LogMsg(kDumpHeadMessage, source, I18NMessage::SeverityInfo,
                                 I18NMessage::Parameter(title));
    trace(TraceKind::Detail, "DumpList",
          [&](std::ostream& out) { out << "Start of selection list " << title; });
    int number = 0;
    for (VSelectionItem& item : m_items) {
        const char* type = VSelectionItem::TypeText(item.GetSelType());
        // Only the job log gets the shortened pattern, at most 200 characters; the trace record
        // below carries the full text. Items are numbered from 0 in both.
        const VString shown = item.GetSelName().Abbreviate(kDumpAbbreviation, true);
        I18NMessage::Message::LogMsg(kDumpItemMessage, source, I18NMessage::SeverityInfo,
                                     I18NMessage::Parameter(number), I18NMessage::Parameter(type),
                                     I18NMessage::Parameter(static_cast<const char*>(shown)));
        trace(TraceKind::Detail, "DumpList", [&](std::ostream& out) {
            out << "Selection item #" << number << ": " << type << ": "
                << static_cast<const char*>(item.GetSelName().GetName());
        });
        ++number;
    }
    I18NMessage::Message::LogMsg(kDumpTailMessage, source, I18NMessage::SeverityInfo);
    trace(TraceKind::Detail, "DumpList", [](std::ostream& out) { out << "End of selection list"; });
}

void VSelectionList::ResetSelectionCounts() {
    // Reporting does not clear the marks, so without this call a match from an earlier job would
    // hide a missing one in the next.
    for (VSelectionItem& item : m_items) item.m_wasSelected = false;
}

bool VSelectionList::CheckSelectionCounts(bool bOnceNote, bool nothingFails) {
    // Only includes the user added count; excludes, overrides and includes added by the system are
    // neither reported nor weighed in the result.
    const auto asked = [](const VSelectionItem& item) {
        return item.GetSelType() == VSelectionItem::SelInclude && item.GetIsUserAdded();
    };
    // The any_of is needed because none_of is true when there is nothing to test: a list without
    // user includes would otherwise be told as having found nothing.
    const bool nothing = std::any_of(m_items.begin(), m_items.end(), asked) &&
                         std::none_of(m_items.begin(), m_items.end(), [&](const VSelectionItem& item) {
                             return asked(item) && item.GetWasSelected();
                         });
    // Settled before the loop, since it depends on the whole list and all reports of one call
    // share it. `nothingFails` changes only this, not the returned value.
    const auto severity =
        nothing && nothingFails ? I18NMessage::SeverityError : I18NMessage::SeverityWarning;
    bool noted = false;
    for (const VSelectionItem& item : m_items) {
        const char* pattern = item.GetSelName().GetName();
        trace(TraceKind::Detail, "CheckSelectionCounts", [&](std::ostream& out) {
            out << "Selection: " << traced("iter->GetSelName()", pattern) << ' '
                << traced("iter->GetWasSelected()", item.GetWasSelected()) << ' '
                << traced("iter->GetIsUserAdded()", item.GetIsUserAdded());
        });
        // The filter comes after the trace record above, so the trace shows every item, matched or
        // not.
        if (!asked(item) || item.GetWasSelected()) continue;
        I18NMessage::Message::LogMsg(kNoMatchesMessage, msg_mod2str(kModuleBackup), severity,
                                     I18NMessage::Parameter(pattern));
        trace(TraceKind::Detail, "CheckSelectionCounts",
              [&](std::ostream& out) { out << "No matches for selection: " << pattern; });
        // The note waits for a first report, so a list with nothing to report writes no note.
        if (bOnceNote && !noted) {
            I18NMessage::Message::LogMsg(kNoMatchesNoteMessage, msg_mod2str(kModuleBackup),
                                         I18NMessage::SeverityInfo);
            noted = true;
        }
    }
    return nothing;
}
