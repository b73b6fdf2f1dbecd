// The counted byte record that the session-key and password procedures of the management
// protocol carry both ways: on the wire the bytes (count and bytes, at most RPC_MAX_MESSAGE)
// come first, then the result word.
#pragma once

#include <cstdint>

#include "net/xdr.h"

namespace qk::mgmt {

struct rawData {
    std::int32_t result = 0;
    char* data = nullptr;      // the caller's buffer, never allocated by the filter
    std::uint32_t length = 0;  // bytes in use
    // In memory only: the room of `data` for a decode. A record longer than the room is
    // refused, so a reply can never run past the caller's buffer.
    std::uint32_t capacity = 0;
};

// Encodes `length` bytes of `data`, or decodes at most min(capacity, RPC_MAX_MESSAGE) bytes
// into `data` (a null `data` takes none); then the result word.
int xdr_rawData(xdr* x, rawData* r);

}  // namespace qk::mgmt
