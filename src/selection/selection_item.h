// VSelectionItem: one pattern of a selection list, marked include, exclude or override, with
// the tag that smart merging compares between excludes and the flags the decision and the
// end-of-job report use; and VSORT_ORDER, where VSelectionList::Add places a new item.
#pragma once

#include <cstdint>
#include <string>

#include "names/vfilename.h"

class VSelectionList;

class VSelectionItem {
  public:
    // Stored as a 32-bit value; values other than these three name no selection type.
    enum SelType : std::int32_t { SelInclude = 1, SelExclude = 2, SelOverride = 3 };

    // The qualifier that matches any other in smart merging of exclude items.
    static constexpr unsigned kAnyQualifier = 4;

    VSelectionItem(SelType type, const VFileName& name, unsigned qualifier, bool isUserAdded);

    // Precedence of sorted insertion: an override item is above any other; otherwise the
    // more specific pattern (VFileName::CompareIfSpecificAs) is above; between equally
    // specific patterns, an exclude is above only another exclude and any other item is above
    // everything. One-directional: a non-override item is not automatically below an
    // override item.
    bool operator>=(VSelectionItem& other);

    VFileName& GetSelName() { return m_selName; }
    const VFileName& GetSelName() const { return m_selName; }
    SelType GetSelType() const { return m_selType; }
    unsigned GetQualifier() const { return m_qualifier; }
    bool GetWasSelected() const { return m_wasSelected; }
    bool GetIsUserAdded() const { return m_isUserAdded; }

    // "INC", "EXC", "OVR", or "???" for any other value.
    static const char* TypeText(SelType type);

  private:
    friend class VSelectionList;  // the decision marks the items it matched

    // What the decision weighs of a matched pattern: its depth and whether its whole file
    // part is "*" or "*.*". Worked out once per pattern text (the pattern can be changed
    // through GetSelName), not once per decided name.
    struct Weight {
        int depth = 0;
        bool wholeDirectory = false;
    };
    const Weight& PatternWeight();

    SelType m_selType;
    VFileName m_selName;
    unsigned m_qualifier;
    bool m_wasSelected = false;
    bool m_isUserAdded;
    std::string m_weightOf;      // the pattern text m_weight belongs to
    int m_weightNs = -2;         // and its name space; -2: none worked out yet
    Weight m_weight;
};

namespace qk::select {
// True when a pattern's whole file part is "*" or "*.*": it names a whole directory rather
// than files.
bool is_directory_wide(VFileName& pattern);
}  // namespace qk::select

// Where VSelectionList::Add places a new item; any other value appends.
enum VSORT_ORDER : std::int32_t {
    VSORT_APPEND = 0,
    VSORT_ASCENDING = 1,   // before the first item it is not >= to
    VSORT_DESCENDING = 2,  // before the first item it is >= to
};
