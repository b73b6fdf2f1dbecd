// VSelectionItem: construction, precedence and type texts.
#include "names/select/selection_item.h"

VSelectionItem::VSelectionItem(SelType type, const VFileName& name, unsigned qualifier,
                               bool isUserAdded)
    : m_selType(type), m_selName(name), m_qualifier(qualifier), m_isUserAdded(isUserAdded) {}

// An override outranks any other type before names are compared; otherwise the more specific name
// wins. On a tie an exclusion yields to an inclusion: include >= exclude is true, exclude >=
// include is false.
bool VSelectionItem::operator>=(VSelectionItem& other) {
    if (m_selType == SelOverride && other.m_selType != SelOverride) return true;
    const int c = m_selName.CompareIfSpecificAs(other.m_selName);
    if (c != 0) return c > 0;
    if (m_selType == SelExclude) return other.m_selType == SelExclude;
    return true;
}

// Returns string literals, so the caller frees nothing.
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
