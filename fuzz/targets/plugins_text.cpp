// The plug-ins text of a task file, as the manager cuts it into plug-in names before loading
// them: one piece per comma-separated part, blanks trimmed, each with the code its name gives.
//
// Input: the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plugins/plugin_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto pieces = Plugins::splitPluginsText(text);
    qk::fuzz::check(pieces.size() == static_cast<std::size_t>(
                                         std::count(text.begin(), text.end(), ',')) + 1,
                    "one piece per comma-separated part", text);
    for (const auto& [piece, code] : pieces) {
        qk::fuzz::check(piece.find(',') == std::string::npos, "a piece holds a comma", text);
        qk::fuzz::check(piece.empty() || (piece.front() != ' ' && piece.back() != ' '),
                        "a piece keeps a blank at an end", text);
        qk::fuzz::check(code >= 0 && code <= Plugins::UNDEFINED, "a code outside the table", text);
        qk::fuzz::check(code == string2code(piece), "the code is not the name's", text);
    }
    return 0;
}
