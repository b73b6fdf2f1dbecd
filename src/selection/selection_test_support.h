// Helpers of the selection tests: lists written as compact tables of items, and the texts of
// a list's items and of raw arrays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "names/raw_selection_list.h"
#include "selection/selection_list.h"

namespace qk::test {

using SelType = VSelectionItem::SelType;
inline constexpr SelType INC = VSelectionItem::SelInclude;
inline constexpr SelType EXC = VSelectionItem::SelExclude;
inline constexpr SelType OVR = VSelectionItem::SelOverride;

struct ItemSpec {
    SelType type;
    std::string pattern;
    unsigned qualifier = 0;
    bool userAdded = true;
};

inline VSelectionItem make_item(const ItemSpec& spec) {
    return VSelectionItem(spec.type, VFileName(spec.pattern, VFileName::kLocalNameSpace, false),
                          spec.qualifier, spec.userAdded);
}

// A list holding the items in this order (appended, no merging).
inline VSelectionList make_list(const std::vector<ItemSpec>& items) {
    VSelectionList list;
    for (const ItemSpec& item : items) list.Add(make_item(item), VSORT_APPEND, false);
    return list;
}

// The items as "INC /a/*" texts, in list order.
inline std::vector<std::string> describe(const VSelectionList& list) {
    std::vector<std::string> out;
    for (const VSelectionItem& item : list.GetItems()) {
        out.push_back(std::string(VSelectionItem::TypeText(item.GetSelType())) + " " +
                      static_cast<const char*>(item.GetSelName().GetName()));
    }
    return out;
}

// The names of a raw array up to its ending entry; "(whole)" or "(files)" and "(as-is)"
// follow a name when `flags` is set.
inline std::vector<std::string> names_of(const filelst* list, bool flags = false) {
    std::vector<std::string> out;
    for (; !list->name.empty(); ++list) {
        std::string text = list->name;
        if (flags) {
            text += list->whole ? " (whole)" : " (files)";
            if (list->asIs) text += " (as-is)";
        }
        out.push_back(text);
    }
    return out;
}

// A raw array of the given names, with its ending entry, as the receiver of MakeRawLists
// owns it.
inline std::unique_ptr<filelst[]> raw_list(const std::vector<std::string>& names) {
    auto array = std::make_unique<filelst[]>(names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) array[i].name = names[i];
    return array;
}

}  // namespace qk::test
