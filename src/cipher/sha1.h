// SHA-1 message digest over a caller-owned context; results are the standard digests.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SHA1_DIGEST_SIZE = 20;
inline constexpr uint32_t SHA1_BLOCK_SIZE = 64;

// Context of one SHA-1 computation.
struct sha1_context {
  uint32_t count[2];  // bytes hashed, low word first
  uint32_t hash[5];   // the running state
  uint32_t wbuf[16];  // the 64-byte block being filled, bytes in input order
};

// Starts a computation: count 0 and the standard initial state.
void sha1_begin(sha1_context* ctx);

// Hashes `length` bytes; any split of the input over calls gives the same digest.
void sha1_hash(const void* data, uint32_t length, sha1_context* ctx);

// Pads and writes the 20-byte digest. The context must be begun again before reuse.
void sha1_end(unsigned char digest[SHA1_DIGEST_SIZE], sha1_context* ctx);

// The whole SHA-1 of one buffer.
void sha1(unsigned char digest[SHA1_DIGEST_SIZE], const void* data, uint32_t length);

namespace qk::cipher::detail {
// The plain-integer block function over whole blocks, and whether the SHA-instruction path
// is taken; for tests and benchmarks that compare the two paths.
void sha1_blocks_portable(uint32_t hash[5], const unsigned char* data, size_t blocks);
bool sha1_has_instructions();
}  // namespace qk::cipher::detail
