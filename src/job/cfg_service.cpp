// The operations that the configuration service interface implements for every service.
#include "job/cfg_service.h"

#include <vector>

#include "core/moccl/string_utils.h"
#include "job/parameter_escape.h"
#include "job/parameter_store.h"

namespace Plugins {

namespace {
constexpr char kListEscape = '^';
}

// Asks twice: first with a null buffer for the size, then for the text. A key that is absent at
// the first call returns early and leaves `value` as it was.
int ICfgService::getString(int key, std::string& value) {
    int length = 0;
    int result = getString(key, nullptr, &length);
    if (result < 1) return result;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    // On the second call `length` is an input again and must give the buffer's size.
    length = static_cast<int>(buffer.size());
    result = getString(key, buffer.data(), &length);
    value = buffer.data();
    return result;
}

int ICfgService::setString(int key, const std::string& value, bool toStore) {
    if (toStore) return prs_setstring(key, value);
    return setString(key, value.c_str());
}

// A failed look-up leaves the text empty and so yields an empty list. Splitting comes before the
// quotes are removed, so a comma inside quotes separates too.
std::vector<std::string> ICfgService::getList(int key) {
    using moccl::string;
    std::string text;
    getString(key, text);
    std::vector<std::string> items;
    std::size_t position = 0;
    for (;;) {
        const std::size_t comma = text.find(',', position);
        std::string item = text.substr(
            position, comma == std::string::npos ? std::string::npos : comma - position);
        // The order matters: outer white space hides the quotes, and the quotes hide inner white
        // space. For example, ` " x " ` becomes `x`.
        item =
            string::trim_both(string::trim_both(string::trim_both(item, string::WHITESPACE), "\""),
                              string::WHITESPACE);
        // Decoding comes after the split, so a comma that it produces stays part of the item.
        if (!item.empty()) items.push_back(prs_decode_string(item, kListEscape));
        if (comma == std::string::npos) break;
        position = comma + 1;
    }
    return items;
}

}  // namespace Plugins
