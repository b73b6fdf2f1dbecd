// What the extended-attribute targets share: a stream restored by a back end in pieces of a
// given size, each piece answered with its size (taken) or its negative (refused).
#pragma once

#include <cstddef>
#include <string>

#include "fuzz/fuzz_support.h"
#include "xattr/attribute_base.h"

namespace qk::fuzz {

inline void restore_in_pieces(csl::ExtendedAttribute::Base& attr, const std::string& stream,
                              std::size_t piece, bool give_length) {
    if (give_length) attr.StreamedRestoreLength(stream.size());
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::string part = stream.substr(at, piece);
        const int n = attr.StreamedRestore(part);
        check(n == static_cast<int>(part.size()) || n == -static_cast<int>(part.size()),
              "restore answered neither the size nor its negative");
    }
}

}  // namespace qk::fuzz
