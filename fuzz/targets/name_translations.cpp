// The name-translation text a plug-in's backup object hands back when it is given the job:
// blank-terminated tokens taken two at a time as a name and its value, added to the request's
// table until an empty name, an empty value or a repeated name stops it with message 8377.
//
// Input: the text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "diag/i18n_error.h"
#include "fuzz/fuzz_support.h"
#include "plugins/name_translations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> table;
    bool refused = false;
    try {
        Plugins::addNameTranslations(text, table, "context");
    } catch (const VI18NError& error) {
        refused = true;
        qk::fuzz::check(const_cast<VI18NError&>(error).IsError(), "an empty error", text);
    }
    std::size_t blanks = 0;
    for (char c : text) blanks += c == ' ' ? 1 : 0;
    // Every pair takes at least two tokens; each token but the last ends in a blank.
    qk::fuzz::check(table.size() * 2 <= blanks + 1, "more pairs than tokens", text);
    for (const auto& [name, value] : table) {
        qk::fuzz::check(!name.empty() && !value.empty(), "an empty name or value kept", text);
        qk::fuzz::check(name.find(' ') == std::string::npos &&
                            value.find(' ') == std::string::npos,
                        "a blank inside a token", text);
    }
    if (!refused && !text.empty())
        qk::fuzz::check(!table.empty(), "a text accepted without a pair", text);
    return 0;
}
