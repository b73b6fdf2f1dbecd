// VSelectionList: the decision whether a name takes part, its form over a full-path record,
// the covering pattern of a name and the override test.
#include <optional>
#include <string>
#include <string_view>

#include "core/moccl/filename_helper.h"
#include "formats/name_space_attributes.h"
#include "selection/selection_list.h"
#include "selection/selection_trace.h"
#include "plugins/plugin_manager.h"
#include "plugins/special_objects.h"

namespace {

using moccl::FilenameHelper;
using qk::select::trace;
using qk::select::traced;
using qk::select::TraceKind;

using qk::select::is_directory_wide;

bool is_selection_type(VSelectionItem::SelType type) {
    return type == VSelectionItem::SelInclude || type == VSelectionItem::SelExclude ||
           type == VSelectionItem::SelOverride;
}

// Objects matched by kind: an item matches when its own pattern is an object of the same
// kind. The virtual-machine object is matched by its plug-in. Any other object (one that a
// plug-in claims, or one only the caller knows of) is put to the plug-ins as a veto: their
// answer true means the item does not match, so an object nobody claims matches by its text.
struct ObjectKind {
    std::string_view name;
    const char* traceText;
};
constexpr ObjectKind kObjectKinds[] = {
    {kSystemStateObject, "SYSTEM STATE object"},
    {"$RSM$", "RSM object"},
    {"$EVTL$", "EVENTLOG object"},
    {"$TS$", "TS object"},
    {"VSS", "VSS object"},
    {"$NDS$", "NETWARE NDS object"},
    {"$BIN$", "NETWARE BINDERY object"},
    {kCatalogObject, "CATalog object"},
    {"$SMS$", "SMS object"},
};
constexpr std::string_view kVirtualMachineObject = "$VM30$";

void trace_text(const char* text) {
    trace(TraceKind::Detail, "IsSelected", [text](std::ostream& out) { out << text; });
}

// Whether an item matches an object name, by the object's kind.
bool object_kind_matches(const std::string& objName, VFileName& fname, VSelectionItem& item) {
    trace_text("Checking selection for object type");
    VFileName& pattern = item.GetSelName();
    for (const ObjectKind& kind : kObjectKinds) {
        if (objName != kind.name) continue;
        trace_text(kind.traceText);
        std::string itemObject;
        if (!IsObject(pattern, &itemObject, nullptr)) {
            trace_text("No object found. Continuing to next selection item.");
            return false;
        }
        // A system-state pattern whose second level is "." names the on-the-fly form, which
        // is not the stored object.
        const bool match =
            itemObject == objName && (kind.name != kSystemStateObject ||
                                      ToStdString(pattern.GetPathPart(2, false, false, false)) != ".");
        trace_text(match ? "Got a match" : "No object matched");
        return match;
    }
    if (objName == kVirtualMachineObject) {
        trace_text("VMWARE30 object");
        const int mode = item.GetSelType() == VSelectionItem::SelExclude ? 2 : 1;
        const bool match = IPlugins::instance()->isSelectionMatch(fname, pattern, mode);
        trace_text(match ? "Plugin matched object" : "No object matched");
        return match;
    }
    const bool match = !IPlugins::instance()->isSelectionMatch(fname, pattern, 1);
    trace_text(match ? "Plugin matched object" : "No object matched");
    return match;
}

// The deepest pattern of one kind matched so far; among equally deep ones the first stays.
class DepthTracker {
  public:
    void offer(VSelectionItem& item, int depth) {
        if (m_item == nullptr || m_depth < depth) {
            m_item = &item;
            m_depth = depth;
        }
    }
    bool set() const { return m_item != nullptr; }
    int depth() const { return m_depth; }
    VSelectionItem* item() const { return m_item; }
    const char* name() const {
        return m_item != nullptr ? static_cast<const char*>(m_item->GetSelName().GetName()) : "";
    }

  private:
    VSelectionItem* m_item = nullptr;
    int m_depth = 0;
};

}  // namespace

bool VSelectionList::IsSelected(VFileName fname, VSelectionItem::SelType* pType, bool bRawObject,
                                int adv, bool deviceIsObject, bool directory) {
    trace(TraceKind::Enter, "IsSelected", [&](std::ostream& out) {
        out << ' ' << traced("fname.GetName()", fname.GetName()) << ' '
            << traced("bRawObject", bRawObject) << ' ' << traced("adv", adv) << ' '
            << traced("deviceIsObject", deviceIsObject) << ' ' << traced("directory", directory);
    });
    // A name the parser refuses (deeper than its bound of levels, say) is named by the parser
    // as it refuses it; it matches no pattern, and parsed again by each look below it would be
    // named again each time.
    if (fname.Descriptorize() < 1) {
        trace(TraceKind::Exit, "IsSelected",
              [](std::ostream& out) { out << " Returned false: the name cannot be parsed"; });
        return false;
    }
    std::string objName;
    const bool bObject = IsObject(fname, &objName, nullptr) || deviceIsObject;
    trace(TraceKind::Detail, "IsSelected",
          [&](std::ostream& out) { out << "Is an object? " << traced("bObject", bObject); });
    if (m_items.empty()) {
        trace(TraceKind::Exit, "IsSelected", [](std::ostream& out) {
            out << " Returned "
                << "false"
                << " [" << 0 << "]";
        });
        return false;
    }

    const bool traverse = (adv & ADV_SEL_OPT_DIRECTORY_TRAVERSE) != 0;
    DepthTracker inc1;  // directory-wide include or override patterns
    DepthTracker inc2;  // include or override file patterns
    DepthTracker exc1;  // directory-wide exclude patterns
    DepthTracker exc2;  // exclude file patterns
    bool excludeWinsTies = true;
    // The directory as its own contents (its text and a separator), made on first need.
    std::optional<VFileName> contents;

    for (VSelectionItem& item : m_items) {
        if (!is_selection_type(item.m_selType)) continue;  // weighs neither way
        const bool exclude = item.m_selType == VSelectionItem::SelExclude;
        // The pattern and the name are used in place unless a rule rewrites them, so that
        // each is parsed once, not once per item and decision.
        std::optional<VFileName> widened;
        VFileName* selMatch = &item.m_selName;
        bool itemTie = true;
        if (traverse && item.m_selType != VSelectionItem::SelOverride) {
            const std::string text = ToStdString(item.m_selName.GetName());
            bool markerEndsPath = false;
            const bool marker = FilenameHelper::hasRecurseMarker(text, &markerEndsPath);
            if (!exclude) {
                // To reach what an include selects, every directory on the way must be
                // walked: a recursion followed by further levels may lie at any depth below
                // the marker, and any file of the pattern's directory stands for its tree.
                if (marker && !markerEndsPath) {
                    widened.emplace(FilenameHelper::removeRecurseMarker(text),
                                    VFileName::kLocalNameSpace, false);
                    widened->SetPart(NAM_CODE_LAST_LEVEL, FilenameHelper::DOT);
                } else {
                    widened.emplace(item.m_selName);
                }
                widened->SetPart(NAM_CODE_FILE, FilenameHelper::WIN32_ALL_FILES);
                selMatch = &*widened;
            } else if (marker) {
                itemTie = markerEndsPath;
            }
        }

        // A directory tested against a pattern for the contents of wildcard directories is
        // tested as its own contents.
        VFileName* fileMatch = &fname;
        if (directory && !selMatch->getWildDir().empty() && is_directory_wide(*selMatch)) {
            if (!contents) {
                contents.emplace(ToStdString(fname.GetName()) + fname.GetPathSeparator(),
                                 VFileName::kLocalNameSpace, false);
            }
            fileMatch = &*contents;
        }
        trace(TraceKind::Detail, "IsSelected", [&](std::ostream& out) {
            out << "Selection: " << traced("selMatch", selMatch->GetName());
            if (traverse) out << " ADV_SEL_OPT_DIRECTORY_TRAVERSE set";
            out << ' ' << traced("fileMatch.GetName()", fileMatch->GetName()) << ' '
                << traced("fname.GetName()", fname.GetName());
        });

        bool bMatch = false;
        if (fileMatch->Matches(*selMatch, 0)) {
            trace_text("Selection matches. Checking details");
            bMatch = !bObject || bRawObject || object_kind_matches(objName, fname, item);
        } else if (bObject && !bRawObject && objName == kVirtualMachineObject) {
            bMatch = object_kind_matches(objName, fname, item);
        } else if (bObject) {
            bMatch = IPlugins::instance()->isSelectionMatch(fname, item.m_selName, 2);
            trace_text(bMatch ? "Plugin matched. Setting bMatch." : "Plugin did NOT matched.");
        }
        if (!bMatch) {
            trace_text("No match found. Continuing with next selection.");
            continue;
        }

        item.m_wasSelected = true;
        if (excludeWinsTies) excludeWinsTies = itemTie;
        const VSelectionItem::Weight& weight = item.PatternWeight();
        DepthTracker& tracker = exclude ? (weight.wholeDirectory ? exc1 : exc2)
                                        : (weight.wholeDirectory ? inc1 : inc2);
        tracker.offer(item, weight.depth);
        trace(TraceKind::Detail, "IsSelected", [&](std::ostream& out) {
            const std::string fn = ToStdString(item.m_selName.GetPart(NAM_CODE_FILE));
            if (exclude) {
                out << "SelExclude type: " << traced("fn", fn) << ' '
                    << traced("exc1.GetName()", exc1.name()) << ' '
                    << traced("exc2.GetName()", exc2.name());
            } else {
                out << "SelOverride or SelInclude type: " << traced("fn", fn) << ' '
                    << traced("inc1.GetName()", inc1.name()) << ' '
                    << traced("inc2.GetName()", inc2.name());
            }
        });
    }

    // The weighing: the include side and the exclude side are each their deepest file
    // pattern, else their deepest directory-wide pattern.
    const DepthTracker& inc = inc2.set() ? inc2 : inc1;
    const DepthTracker& exc = exc2.set() ? exc2 : exc1;
    bool bSelected = false;
    if (inc.set() && !exc.set()) {
        bSelected = true;
    } else if (inc.set() && exc.set()) {
        const bool incFile = inc2.set();
        const bool excFile = exc2.set();
        if (incFile == excFile)
            bSelected = inc.depth() > exc.depth() || !excludeWinsTies;
        else if (incFile)
            bSelected = inc.depth() >= exc.depth();
    }
    if (bSelected) {
        if (pType != nullptr) *pType = inc.item()->m_selType;
        trace(TraceKind::Detail, "IsSelected", [&](std::ostream& out) {
            out << "We are selected " << traced("bSelected", bSelected);
        });
    }
    trace(TraceKind::Exit, "IsSelected",
          [&](std::ostream& out) { out << ' ' << traced("bSelected", bSelected); });
    return bSelected;
}

bool VSelectionList::IsSelected(full_pth& flp, bool deviceIsObject) {
    trace(TraceKind::Enter, "IsSelected", [&](std::ostream& out) {
        out << ' ' << traced("flp.fnsent.size()", flp.fnsent.size()) << ' '
            << traced("deviceIsObject", deviceIsObject);
    });
    for (auto block = flp.fnsent.begin(); block != flp.fnsent.end();) {
        trace(TraceKind::Detail, "IsSelected",
              [&](std::ostream& out) { out << "Checking selection: " << block->path_name; });
        const int ns = static_cast<int>(block->name_space);
        const VFileName name(block->path_name, ns, false);
        if (IsSelected(name, nullptr, false, 0, deviceIsObject, hdr_isdir(ns, flp.mode)))
            ++block;
        else
            block = flp.fnsent.erase(block);
    }
    const bool result = !flp.fnsent.empty();
    trace(TraceKind::Exit, "IsSelected",
          [&](std::ostream& out) { out << ' ' << traced("result", result); });
    return result;
}

VFileName VSelectionList::GetMatchedSelection(VFileName fname) {
    trace(TraceKind::Enter, "GetMatchedSelection",
          [&](std::ostream& out) { out << ' ' << traced("fname.GetName()", fname.GetName()); });
    VFileName result;
    for (VSelectionItem& item : m_items) {
        if (item.m_selType != VSelectionItem::SelInclude &&
            item.m_selType != VSelectionItem::SelOverride) {
            continue;
        }
        if (fname.Matches(item.m_selName, 0)) result = item.m_selName;
    }
    trace(TraceKind::Exit, "GetMatchedSelection",
          [&](std::ostream& out) { out << ' ' << traced("result.GetName()", result.GetName()); });
    return result;
}

bool VSelectionList::IsOverrideFile(VFileName fname) {
    bool found = false;
    for (VSelectionItem& item : m_items) {
        if (item.m_selType == VSelectionItem::SelOverride && fname.Matches(item.m_selName, 0)) {
            found = true;
            break;
        }
    }
    trace(TraceKind::Exit, "IsOverrideFile",
          [found](std::ostream& out) { out << (found ? " returned true" : " returned false"); });
    return found;
}
