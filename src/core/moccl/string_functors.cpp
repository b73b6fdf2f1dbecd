// Small function objects of the class library.
#include "core/moccl/string_functors.h"

#include <algorithm>

namespace moccl {

// Turns values into text, lower-cases single characters and compares a candidate with a stored
// pattern; when case is ignored, the comparison runs a copy of the candidate through the
// one-character functor.
std::string ToString::operator()(const int value) const { return std::to_string(value); }
std::string ToString::operator()(const unsigned value) const { return std::to_string(value); }
std::string ToString::operator()(const long value) const { return std::to_string(value); }
std::string ToString::operator()(const unsigned long value) const { return std::to_string(value); }
std::string ToString::operator()(const bool value) const { return value ? "true" : "false"; }
std::string ToString::operator()(const std::string& value) const { return value; }

char ToLower::operator()(char c) const {
    return std::use_facet<std::ctype<char>>(m_locale).tolower(c);
}

bool StringMatcher::operator()(const std::string& candidate) const {
    if (m_pattern.empty()) return true;
    if (!m_ignoreCase) return candidate == m_pattern;
    // Lowering maps one char to one char, so a length mismatch settles the answer before a copy is
    // made.
    if (candidate.size() != m_pattern.size()) return false;
    std::string lowered = candidate;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ToLower(m_locale));
    return lowered == m_pattern;
}

}  // namespace moccl
