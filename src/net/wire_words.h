// The 32-bit words of the network layer's wire formats (XDR words, packet headers and
// piggy-back entries, transport, handshake and RPC record length words): most significant
// byte first whatever the host's byte order, read and written byte by byte so that a word
// need not be aligned. Signed values travel as their two's-complement pattern.
#pragma once

#include <cstdint>

#include "cipher/byte_order.h"

namespace qk::net {

inline std::uint32_t get_word(const void* p) { return qk::cipher::load_be32(static_cast<const unsigned char*>(p)); }

inline std::int32_t get_signed_word(const void* p) { return static_cast<std::int32_t>(get_word(p)); }

inline void put_word(void* p, std::uint32_t v) { qk::cipher::store_be32(static_cast<unsigned char*>(p), v); }

}  // namespace qk::net
