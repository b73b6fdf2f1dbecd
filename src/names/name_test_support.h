// Test helpers of the name tests: a parsed name written as readable text, bytes of mixed
// names; the trace fixture that keeps the records written is tests/support/trace_fixture.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_parts.h"
#include "tests/support/trace_fixture.h"

namespace qk::test {

// The four parts of a parsed name as "node | device | path | file", elements joined by
// ",", or "(unparsed)" when the text cannot be parsed.
inline std::string describe_parts(std::string_view text, int nameSpace) {
    namblk dsc;
    if (!qk::names::parse_name(text, nameSpace, 0, dsc)) return "(unparsed)";
    std::string out;
    for (int part = 0; part < NAM_PART_COUNT; ++part) {
        if (part > 0) out += " | ";
        for (int i = 0; i < dsc.parts[part].count; ++i) {
            if (i > 0) out += ',';
            out += qk::names::element_text(dsc.parts[part], i, text.data());
        }
    }
    return out;
}

// Bytes given as a list of values, for mixed-form names.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

}  // namespace qk::test
