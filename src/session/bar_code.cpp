// Bar codes between their text form and their record.
#include "session/bar_code.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/kp_helpers.h"

namespace {

constexpr std::size_t kTextMax = 64;

// The parts of the text, separated by runs of "-" (leading and trailing ones make no part).
std::vector<std::string_view> parts_of(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of('-', at);
        if (start == std::string_view::npos) break;
        const std::size_t end = text.find('-', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return parts;
}

bool fits(std::string_view part, std::size_t least, std::size_t most) {
    return part.size() >= least && part.size() <= most;
}

template <std::size_t N>
void store(char (&field)[N], std::string_view part) {
    std::memcpy(field, part.data(), part.size());
    field[part.size()] = '\0';
}

// A part as held in its field: up to its first NUL, never past the field.
template <std::size_t N>
std::string_view held(const char (&field)[N]) {
    return {field, strnlen(field, N - 1)};
}

}  // namespace

int vtms_str2bc(_MMSBarCodeInfo* bc, const char* text) {
    if (bc == nullptr || text == nullptr) return 0;
    const std::string copy(text, strnlen(text, kTextMax));
    const std::vector<std::string_view> parts = parts_of(copy);
    if (parts.size() < 2) return 0;
    if (!fits(parts[0], 4, 5)) return 0;
    store(bc->first, parts[0]);
    if (parts.size() == 2) return 0;
    if (!fits(parts[1], 2, 2)) return 0;
    store(bc->second, parts[1]);
    if (!fits(parts[2], 2, 9)) return 0;
    store(bc->third, parts[2]);
    return kp_stricmp(bc->second, "ON") != 0 ? 1 : 0;
}

int vtms_bc2str(char* text, const _MMSBarCodeInfo* bc) {
    if (text == nullptr || bc == nullptr) return 0;
    std::string out;
    for (std::string_view part : {held(bc->first), held(bc->second), held(bc->third)}) {
        if (part.empty()) continue;
        if (!out.empty()) out += '-';
        out += part;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return out.empty() ? 0 : 1;
}
