// I18NTranslation::MessageArray.
#include "diag/message_array.h"

namespace I18NTranslation {

MessageArray::~MessageArray() = default;

bool MessageArray::add(unsigned short id, const std::string& text) {
    if (m_texts.empty()) m_texts.resize(m_capacity);
    while (id >= m_capacity) reallocate();
    m_texts[id] = text;
    return true;
}

std::string MessageArray::operator[](unsigned short id) const {
    if (id >= m_texts.size()) return std::string();
    return m_texts[id];
}

void MessageArray::clear() {
    // m_capacity is left alone, so growth reached earlier is kept for the next add.
    m_texts.clear();
    m_texts.shrink_to_fit();
}

void MessageArray::reallocate() {
    // For id 12500 add calls this three times: 10000, 11000, 12000, 13000. Without storage only
    // the number grows.
    m_capacity += kGrowth;
    if (!m_texts.empty()) m_texts.resize(m_capacity);
}

}  // namespace I18NTranslation
