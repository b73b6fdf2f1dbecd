// A medium's bar code parsed from any text: the record holds only parts of the lengths a
// bar code has (4 or 5, 2, 2 to 9 characters, never a "-"), each within its field; the answer
// is 1 only for a complete bar code whose second part is not "ON"; the text form of the record
// fits its 19 bytes, and parsed again into the record it came from gives the same record.
// A complete record also comes back whole from its text alone.
//
// Input: the text (up to its first NUL).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/kp_helpers.h"
#include "fuzz/fuzz_support.h"
#include "session/bar_code.h"

using qk::fuzz::check;

namespace {

template <std::size_t N>
std::string part(const char (&field)[N]) {
    check(std::memchr(field, '\0', N) != nullptr, "a bar-code part has no terminator");
    return field;
}

bool same(const _MMSBarCodeInfo& a, const _MMSBarCodeInfo& b) {
    return part(a.first) == part(b.first) && part(a.second) == part(b.second) &&
           part(a.third) == part(b.third);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    _MMSBarCodeInfo bc;
    const int answer = vtms_str2bc(&bc, text.c_str());
    const std::string first = part(bc.first), second = part(bc.second), third = part(bc.third);
    check(first.empty() || first.size() == 4 || first.size() == 5, "first part of a wrong length", first);
    check(second.empty() || second.size() == 2, "second part of a wrong length", second);
    check(third.empty() || (third.size() >= 2 && third.size() <= 9), "third part of a wrong length", third);
    for (const std::string* p : {&first, &second, &third})
        check(p->find('-') == std::string::npos, "a part holds a separator", *p);
    check(second.empty() || !first.empty(), "a second part without a first");
    check(third.empty() || !second.empty(), "a third part without a second");
    const bool complete = !third.empty();
    check(answer == (complete && kp_stricmp(second.c_str(), "ON") != 0 ? 1 : 0),
          "the answer does not follow the record", text);

    char form[kBarCodeTextSize + 8];
    std::memset(form, 'z', sizeof form);
    const int written = vtms_bc2str(form, &bc);
    check(std::memchr(form, '\0', kBarCodeTextSize) != nullptr, "the text form overruns its 19 bytes");
    check(written == (first.empty() ? 0 : 1), "the text form's answer does not follow the record");

    _MMSBarCodeInfo again = bc;
    (void)vtms_str2bc(&again, form);
    check(same(again, bc), "the text form parsed again changes the record", form);
    if (complete) {
        _MMSBarCodeInfo fresh;
        check(vtms_str2bc(&fresh, form) == answer, "a complete record's text answers otherwise", form);
        check(same(fresh, bc), "a complete record does not come back from its text", form);
    }
    return 0;
}
