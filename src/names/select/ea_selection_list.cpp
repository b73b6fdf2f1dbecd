// Extended-attribute selection lists: parsing the parameter text and the name decision.
#include "names/select/ea_selection_list.h"

#include <algorithm>
#include <string_view>

#include "core/moccl/string_utils.h"

namespace {

char fold_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal when the texts differ at most in the case of the letters a-z, as strcasecmp compares
// in the C locale; bytes outside ASCII are compared as they are, whatever the locale.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

}  // namespace

EASelectionItem::EASelectionItem(SelectionType type, const std::string& selection)
    : m_type(type), m_selection(selection) {}

bool EASelectionList::IsSelected(const std::string& name) const {
    if (m_selectAll) return true;
    for (const EASelectionItem& item : m_items) {
        if (equal_ignoring_ascii_case(item.GetSelection(), name)) return true;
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
