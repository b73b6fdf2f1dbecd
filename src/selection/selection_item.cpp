// VSelectionItem: construction, precedence and type texts.
#include "selection/selection_item.h"

#include "core/moccl/filename_helper.h"

// Implements what one item says of itself: its rank against another item for sorted insertion, the
// short text of its type, and a cached weight of its pattern. PatternWeight asks is_directory_wide
// about the file part and works the weight out again only when the pattern has changed.
VSelectionItem::VSelectionItem(SelType type, const VFileName& name, unsigned qualifier,
                               bool isUserAdded)
    : m_selType(type), m_selName(name), m_qualifier(qualifier), m_isUserAdded(isUserAdded) {}

bool VSelectionItem::operator>=(VSelectionItem& other) {
    if (m_selType == SelOverride && other.m_selType != SelOverride) return true;
    const int c = m_selName.CompareIfSpecificAs(other.m_selName);
    if (c != 0) return c > 0;
    if (m_selType == SelExclude) return other.m_selType == SelExclude;
    return true;
}

const char* VSelectionItem::TypeText(SelType type) {
    switch (type) {
        case SelInclude:
            return "INC";
        case SelExclude:
            return "EXC";
        case SelOverride:
            return "OVR";
        default:
            return "???";
    }
}

const VSelectionItem::Weight& VSelectionItem::PatternWeight() {
    const std::string_view text = ToStringView(m_selName.GetName());
    // GetSelName hands out a pattern that can be changed, so both text and name space are
    // compared; text alone would miss a change of name space.
    if (m_weightNs != m_selName.GetNameSpace() || text != m_weightOf) {
        m_weight.depth = m_selName.GetNbOfLevels(nullptr, false);
        m_weight.wholeDirectory = qk::select::is_directory_wide(m_selName);
        m_weightOf.assign(text);
        m_weightNs = m_selName.GetNameSpace();
    }
    return m_weight;
}

bool qk::select::is_directory_wide(VFileName& pattern) {
    const std::string file = ToStdString(pattern.GetPart(NAM_CODE_FILE));
    return file == moccl::FilenameHelper::POSIX_ALL_FILES ||
           file == moccl::FilenameHelper::WIN32_ALL_FILES;
}
