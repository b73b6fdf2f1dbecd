// gsoap_dom::dom_sibling_iterator: walks one level of a DOM tree, from an element to its
// next siblings. It owns nothing.
#pragma once

#include <stdsoap2.h>

namespace gsoap_dom {

class dom_sibling_iterator {
public:
    // Starts at `element`; none is allowed and is the end at once.
    explicit dom_sibling_iterator(soap_dom_element* element) : m_current(element) {}
    ~dom_sibling_iterator() = default;

    // The current element, or none at the end.
    soap_dom_element* get() const { return m_current; }
    // Moves to the next sibling and returns it; at the end it stays at the end.
    soap_dom_element* next() {
        if (m_current != nullptr) m_current = m_current->next;
        return m_current;
    }
    // True at the end.
    bool last() const { return m_current == nullptr; }
    bool operator!=(const dom_sibling_iterator& other) const {
        return m_current != other.m_current;
    }

private:
    soap_dom_element* m_current;
};

}  // namespace gsoap_dom
