// Separated-value lists: parsing any text with any separator, and the round trip of fields
// through to_str and parse.
//
// Input: a selector byte, a separator text ended by a NUL, then the list text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/moccl/fsv_list.h"
#include "core/moccl/string_utils.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

namespace {

std::string joined(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) out += "[" + f + "]";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string separator(in.until('\0'));
    const std::string text(in.rest());

    moccl::FSVList list(separator);
    list.parse(text, choice & 1);
    const std::vector<std::string> fields = list.to_list();

    // Written with quotes, the fields read back as they were (an empty last field is the
    // one a written list cannot show unless every field is quoted).
    if (separator.find('"') != std::string::npos) return 0;
    const bool quoteAll = true;
    const std::string written = list.to_str(quoteAll);
    moccl::FSVList again(separator);
    again.parse(written, false);
    check(again.to_list() == fields, "fields changed through to_str and parse",
          joined(fields) + " -> " + written + " -> " + joined(again.to_list()));

    // One field at a time, with the options the list leaves unused.
    unsigned pos = 0;
    std::string field;
    for (int guard = 0; pos != moccl::FSVList::npos && guard <= static_cast<int>(text.size()) + 1;
         ++guard) {
        const unsigned before = pos;
        moccl::FSVList::DequoteStringCSV(pos, text, field, nullptr, nullptr, '"',
                                         separator.empty() ? "," : separator.c_str(),
                                         choice & 2 ? '\\' : 0, choice & 4 ? ";" : nullptr,
                                         choice & 8);
        check(pos == moccl::FSVList::npos || pos > before, "DequoteStringCSV made no progress",
              text);
    }

    // The other tokenizers of texts from settings.
    std::vector<std::string> out;
    moccl::string::tokenizeQuotedString(text, out);
    moccl::string::split(text, ',', out);
    std::map<std::string, std::string> values;
    moccl::string::unixshellstring_get_keyed_values(text.c_str(), values);
    std::string xml = text;
    moccl::string::xml_unescape(xml);
    moccl::string::xml_to_utf8(xml);
    return 0;
}
