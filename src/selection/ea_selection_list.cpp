// Extended-attribute selection lists: parsing the parameter text and the name decision.
#include "selection/ea_selection_list.h"

#include <algorithm>
#include <string_view>

#include "core/ascii_case.h"
#include "core/moccl/string_utils.h"

// Splits the parameter text into names and answers whether a given name is among them. decode
// fills a list through parseString, and IsSelected then scans its items unless a "*" has set the
// select-all flag.
EASelectionItem::EASelectionItem(SelectionType type, const std::string& selection)
    : m_type(type), m_selection(selection) {}

bool EASelectionList::IsSelected(const std::string& name) const {
    if (m_selectAll) return true;
    for (const EASelectionItem& item : m_items) {
        // The whole name has to match, so "user.*" is no pattern: it matches just a name spelled
        // that way.
        if (qk::ascii_iequal(item.GetSelection(), name)) return true;
    }
    return false;
}

bool EASelectionListParser::decode(const std::string& text, EASelectionItem::SelectionType type,
                                   EASelectionList& list) {
    list.m_items.clear();
    for (const std::string& token : parseString(text)) {
        if (token == WILD_SELECTION_STRING) list.m_selectAll = true;
        list.m_items.emplace_back(type, token);
    }
    return true;
}

std::vector<std::string> EASelectionListParser::parseString(const std::string& text) {
    std::vector<std::string> tokens;
    moccl::string::tokenizeQuotedString(text, tokens);
    return tokens;
}
