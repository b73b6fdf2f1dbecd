// moccl::Version: parsing and comparison of agent version numbers.
#include "core/moccl/version.h"

#include <cstdlib>
#include <stdexcept>

namespace moccl {

namespace {

std::int32_t decimal(const std::string& text) {
    return static_cast<std::int32_t>(std::atoi(text.c_str()));
}

}  // namespace

Version::Version(const char* text) : Version(std::string(text != nullptr ? text : "")) {}

Version::Version(const std::string& text) {
    const auto dot = text.find('.');
    m_fields[MAJOR] = decimal(text.substr(0, dot));
    if (dot == std::string::npos) return;
    // Minor and patch are the two characters after the dot; both must be there.
    if (dot + 2 >= text.size()) {
        throw std::out_of_range("moccl::Version: no minor and patch digits in \"" + text + "\"");
    }
    m_fields[MINOR] = decimal(text.substr(dot + 1, 1));
    m_fields[PATCH] = decimal(text.substr(dot + 2, 1));
    const auto second = text.find('.', dot + 1);
    m_fields[BUILD] = decimal(second == std::string::npos ? text : text.substr(second + 1));
}

int Version::compare(const Version& other, const granularity& depth) const {
    const int last = depth < MAJOR ? MAJOR : (depth > BUILD ? BUILD : depth);
    for (int i = MAJOR; i <= last; ++i) {
        if (m_fields[i] < other.m_fields[i]) return -1;
        if (m_fields[i] > other.m_fields[i]) return 1;
    }
    return 0;
}

}  // namespace moccl
