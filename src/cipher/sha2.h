// SHA-224, SHA-256, SHA-384 and SHA-512 message digests over caller-owned contexts,
// and the size-selected sha2_ entry points; results are the standard digests.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SHA224_DIGEST_SIZE = 28;
inline constexpr uint32_t SHA256_DIGEST_SIZE = 32;
inline constexpr uint32_t SHA384_DIGEST_SIZE = 48;
inline constexpr uint32_t SHA512_DIGEST_SIZE = 64;
inline constexpr uint32_t SHA256_BLOCK_SIZE = 64;
inline constexpr uint32_t SHA512_BLOCK_SIZE = 128;

// Context of one SHA-224 or SHA-256 computation.
struct sha256_context {
  uint32_t count[2];  // bytes hashed, low word first
  uint32_t hash[8];   // the running state
  uint32_t wbuf[16];  // the 64-byte block being filled, bytes in input order
};

// Context of one SHA-384 or SHA-512 computation.
struct sha512_context {
  uint64_t count[2];  // bytes hashed, low word first
  uint64_t hash[8];   // the running state
  uint64_t wbuf[16];  // the 128-byte block being filled, bytes in input order
};

// Context of the size-selected entry points: the member in use follows sha2_len.
struct sha2_context {
  union {
    sha256_context ctx256;
    sha512_context ctx512;
  } uu;
  uint32_t sha2_len;  // digest length in bytes: 28, 32, 48 or 64
};

void sha224_begin(sha256_context* ctx);
void sha256_begin(sha256_context* ctx);
// Hashes bytes for SHA-224 and SHA-256 alike.
void sha256_hash(const void* data, uint32_t length, sha256_context* ctx);
void sha224_end(unsigned char digest[SHA224_DIGEST_SIZE], sha256_context* ctx);
void sha256_end(unsigned char digest[SHA256_DIGEST_SIZE], sha256_context* ctx);
void sha224(unsigned char digest[SHA224_DIGEST_SIZE], const void* data, uint32_t length);
void sha256(unsigned char digest[SHA256_DIGEST_SIZE], const void* data, uint32_t length);

void sha384_begin(sha512_context* ctx);
void sha512_begin(sha512_context* ctx);
// Hashes bytes for SHA-384 and SHA-512 alike.
void sha512_hash(const void* data, uint32_t length, sha512_context* ctx);
void sha384_end(unsigned char digest[SHA384_DIGEST_SIZE], sha512_context* ctx);
void sha512_end(unsigned char digest[SHA512_DIGEST_SIZE], sha512_context* ctx);
void sha384(unsigned char digest[SHA384_DIGEST_SIZE], const void* data, uint32_t length);
void sha512(unsigned char digest[SHA512_DIGEST_SIZE], const void* data, uint32_t length);

// Begins the digest of `size` bytes or bits (28/224, 32/256, 48/384, 64/512).
// Returns 0 when accepted, 1 for any other size (the context is left untouched).
int sha2_begin(uint32_t size, sha2_context* ctx);
// Hashes bytes for the digest begun; does nothing when no digest was begun.
void sha2_hash(const void* data, uint32_t length, sha2_context* ctx);
// Writes the digest begun (28, 32, 48 or 64 bytes); writes nothing when none was begun.
void sha2_end(unsigned char* digest, sha2_context* ctx);
// The whole digest of one buffer; 0 done, 1 for a size sha2_begin refuses.
int sha2(unsigned char* digest, uint32_t size, const void* data, uint32_t length);

namespace qk::cipher::detail {
// The plain-integer SHA-256 block function over whole blocks, and whether the
// SHA-instruction path is taken; for tests and benchmarks that compare the two paths.
void sha256_blocks_portable(uint32_t hash[8], const unsigned char* data, size_t blocks);
bool sha256_has_instructions();
}  // namespace qk::cipher::detail
