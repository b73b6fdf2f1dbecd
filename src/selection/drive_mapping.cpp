// The drive-mapping table and its translation.
#include "selection/drive_mapping.h"

#include <map>
#include <string_view>
#include <utility>

#include "core/ascii_case.h"

namespace {

struct DriveMappings {
    bool enabled = false;
    std::map<std::string, std::string> table;  // prefix -> replacement, plain byte order
};

DriveMappings& mappings() {
    static DriveMappings state;
    return state;
}


bool only_colons_and_backslashes(const std::string& text) {
    return text.find_first_not_of(":\\") == std::string::npos;
}

}  // namespace

bool kp_isdrivemappingsenabled() {
    return mappings().enabled;
}

void kp_enabledrivemappings(bool enable) {
    mappings().enabled = enable;
}

void kp_cleardrivemappings() {
    mappings().enabled = false;
    mappings().table.clear();
}

void rationalizeDriveMapping(std::string& text) {
    if (text.empty()) return;
    if (text.size() == 1 && qk::ascii_is_letter(text[0])) text += ':';
    if (text.back() != '\\') text += '\\';
}

void kp_adddrivemapping(std::string prefix, std::string replacement) {
    rationalizeDriveMapping(prefix);
    rationalizeDriveMapping(replacement);
    if (only_colons_and_backslashes(prefix) || only_colons_and_backslashes(replacement)) return;
    mappings().table.emplace(std::move(prefix), std::move(replacement));
}

bool replaceIfMatchFound(std::string& result, const std::string& name, std::string& match,
                         std::string replacement) {
    if (!qk::ascii_istarts_with(name, match)) return false;
    result = std::move(replacement) + name.substr(match.size());
    return true;
}

bool kp_transdrivemapping(std::string& result, const std::string& name, bool reverse,
                          std::string& hint) {
    const DriveMappings& state = mappings();
    if (!state.enabled || state.table.empty()) {
        result = name;
        return true;
    }
    // Each replacement starts again from the untouched name; the longest prefix wins, the
    // first in table order among prefixes of equal length. The translation is built apart
    // and stored last, so that a caller may translate a name in place (result and name the
    // same string).
    std::string translated = name;
    std::size_t best = 0;
    for (const auto& [prefix, replacement] : state.table) {
        if (prefix.size() <= best) continue;
        std::string from = reverse ? replacement : prefix;
        if (reverse && !hint.empty() && !qk::ascii_istarts_with(hint, prefix)) continue;
        if (replaceIfMatchFound(translated, name, from, reverse ? prefix : replacement))
            best = prefix.size();
    }
    result = std::move(translated);
    return true;
}
