// Wildcard matching and ordering of names: the element matchers, the glob of directory
// levels and whole-name matching and ordering in every name space. A text without wildcards
// or escapes matches itself, "*" matches any element, ordering is antisymmetric for plain
// texts, and a text's literal pattern matches it, without wildcards, and stands for it.
//
// Input: a name-space byte, a flags byte, then the pattern and the name separated by a NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/name_space_choice.h"
#include "names/name_matching.h"
#include "names/name_spaces.h"

namespace {

using qk::fuzz::check;
using qk::fuzz::name_space_of;

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t nsByte = in.byte();
    const int patternNs = name_space_of(nsByte);
    const int nameNs = name_space_of(nsByte >> 4);
    const unsigned flags = in.byte();
    const std::string pattern(in.until('\0'));
    const std::string name(in.rest());
    const int pl = static_cast<int>(pattern.size());
    const int nl = static_cast<int>(name.size());
    const bool ignoreCase = flags & 1;

    nam_wildcmp(pattern.data(), pl, patternNs, name.data(), nl, nameNs);
    const int forward = nam_rawcmp(pattern.data(), pl, patternNs, name.data(), nl, nameNs);
    const int backward = nam_rawcmp(name.data(), nl, nameNs, pattern.data(), pl, patternNs);
    check(sign(forward) == -sign(backward), "nam_rawcmp is not antisymmetric", pattern + "|" + name);
    check(nam_rawcmp(name.data(), nl, nameNs, name.data(), nl, nameNs) == 0,
          "nam_rawcmp of a text with itself", name);

    const bool plain = name.find_first_of("*?") == std::string::npos && !qk::names::has_escape(name);
    const char* cname = name.c_str();
    const char* cpattern = pattern.c_str();
    const bool nul = name.find('\0') != std::string::npos;
    if (plain && !nul) {
        check(nam_wildcmp(name.data(), nl, nameNs, name.data(), nl, nameNs) == 0,
              "nam_wildcmp: a plain element does not match itself", name);
        check(nam_partmatches(cname, cname, ignoreCase),
              "nam_partmatches: a plain text does not match itself", name);
        check(nam_partmatches(cname, "*", ignoreCase), "nam_partmatches: * does not match", name);
    }
    nam_partmatches(cname, cpattern, ignoreCase);
    if (!nul) {
        const std::string literal = qk::names::literal_pattern(name);
        check(qk::names::unescaped(literal) == name, "literal_pattern: its text is not the name's", name);
        check(!qk::names::has_wildcard(literal), "literal_pattern: a wildcard is left", name);
        check(qk::names::partmatches(name, literal, false), "partmatches: a literal pattern misses its name", name);
        check(nam_wildcmp(literal.data(), static_cast<int>(literal.size()), NAM_NS_NFS, name.data(), nl,
                          NAM_NS_NFS) == 0,
              "nam_wildcmp: a literal pattern misses its name", name);
    }

    nam_fmtmatch(cpattern, patternNs, cname, nameNs, flags & 0x1E);
    nam_fmtcomp(cpattern, patternNs, cname, nameNs, flags & 0x3E);
    return 0;
}
