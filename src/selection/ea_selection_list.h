// Extended-attribute selection lists: the attribute names a job deals with, written in the
// job parameters as one text of comma-separated names ("*" selects every attribute), parsed
// by EASelectionListParser into an EASelectionList that answers whether a name is selected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One attribute name of a list, with the selection type it was given.
class EASelectionItem {
public:
    // Kept by every item; the list's decision does not look at it. The parameter reader
    // gives 2.
    using SelectionType = std::int32_t;

    EASelectionItem(SelectionType type, const std::string& selection);
    virtual ~EASelectionItem() = default;
    EASelectionItem(const EASelectionItem&) = default;
    EASelectionItem& operator=(const EASelectionItem&) = default;

    SelectionType GetType() const { return m_type; }
    // The name as written in the parameter text, quotes removed.
    std::string GetSelection() const { return m_selection; }

private:
    SelectionType m_type;
    std::string m_selection;
};

class EASelectionList {
public:
    EASelectionList() = default;
    virtual ~EASelectionList() = default;
    EASelectionList(const EASelectionList&) = default;
    EASelectionList& operator=(const EASelectionList&) = default;

    // True when every attribute is selected, or when an item equals the name, the ASCII
    // letters compared without regard to case.
    bool IsSelected(const std::string& name) const;

    const std::vector<EASelectionItem>& Items() const { return m_items; }
    bool SelectsAll() const { return m_selectAll; }

private:
    friend class EASelectionListParser;

    std::vector<EASelectionItem> m_items;  // in the order of the text
    bool m_selectAll = false;
};

class EASelectionListParser {
public:
    static inline const std::string WILD_SELECTION_STRING{"*"};

    // Replaces the list's items with the names of the text, each with `type`. A name "*"
    // selects every attribute (and is kept as an item too). The select-all flag is only
    // ever set here, never cleared: a list once decoded with "*" keeps selecting all. True.
    static bool decode(const std::string& text, EASelectionItem::SelectionType type,
                       EASelectionList& list);

    // The names of the text: blanks and commas before a name are skipped, a comma ends it
    // (also inside quotes; blanks inside and after it stay), and a name holding two or more
    // double quotes is cut to the text between the first and the last one. Names that are
    // empty after that cut are kept.
    static std::vector<std::string> parseString(const std::string& text);
};
