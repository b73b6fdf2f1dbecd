// Names in every name space: the family scans, the writers, conversion between name spaces
// and the part operations by part code. A name parsed, written and parsed again keeps its
// parts, and writing is stable: the written form of the reparsed name is the same text
// (a node of access words without a node name aside, which no text form can keep).
//
// Input: one byte choosing the name space, one byte choosing a part code and a target name
// space, then the name text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/name_space_choice.h"
#include "names/name_formats.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"

namespace {

using qk::fuzz::check;
using qk::fuzz::name_space_of;

// The parts of a parsed name, elements separated by a byte no element holds in the seeds.
std::string parts_of(const namblk& dsc, std::string_view text) {
    std::string out;
    for (int part = 0; part < NAM_PART_COUNT; ++part) {
        out += '[';
        for (int i = 0; i < dsc.parts[part].count; ++i) {
            if (i > 0) out += '|';
            out += qk::names::element_text(dsc.parts[part], i, text.data());
        }
        out += ']';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int ns = name_space_of(in.byte());
    const std::uint8_t choice = in.byte();
    const std::string text(in.rest());

    auto dsc = std::make_unique<namblk>();
    if (!qk::names::parse_name(text, ns, 0, *dsc)) return 0;
    const std::string parts = parts_of(*dsc, text);

    // A node of access words without a node name ("\"user pw\"::f") cannot be written back:
    // its descriptor holds the words alone, and a writer puts the first where the name goes.
    // The node's first element then does not start the text.
    const prtblk& node = dsc->parts[NAM_NODE];
    const bool unnamedNode = ns != NAM_NS_MIXED && node.count > 0 && node.elements[0].offset != 0;

    std::string written;
    if (qk::names::render_name(written, ns, *dsc, text.c_str(), false) >= 0 && !unnamedNode) {
        auto again = std::make_unique<namblk>();
        check(qk::names::parse_name(written, ns, 0, *again), "a written name does not parse",
              written);
        const std::string reparsedParts = parts_of(*again, written);
        check(reparsedParts == parts, "parts changed by writing and parsing again",
              parts + " -> " + written + " -> " + reparsedParts);
        std::string rewritten;
        check(qk::names::render_name(rewritten, ns, *again, written.c_str(), false) >= 0,
              "a reparsed name cannot be written", written);
        check(rewritten == written, "writing is not stable", written + " -> " + rewritten);
    }

    // The NUL-terminated entry points see the text up to its first NUL.
    const char* ctext = text.c_str();
    const int targetNs = name_space_of(choice >> 4);
    std::string converted;
    qk::names::parse_name(ctext, ns, 0, *dsc);
    _fmtconv(converted, targetNs, ctext, dsc.get());

    const int code = 1 + choice % NAM_CODE_LAST_PART;
    std::string part;
    nam_fmtextr(part, code, ctext, ns);
    std::string name = ctext;
    nam_fmtincl(name, code, "new", ns);
    name = ctext;
    nam_fmtincl(name, code, nullptr, ns);
    name = ctext;
    nam_fmtremv(name, code, nullptr, ns);
    return 0;
}
