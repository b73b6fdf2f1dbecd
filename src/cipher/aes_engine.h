// The AES block cipher (16-byte blocks, keys of 16, 24 or 32 bytes): key schedules, single
// blocks, and CBC runs over whole blocks in place. Results are those of the standard on any
// machine; where the processor has AES instructions the CBC runs use them, with identical
// results.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr unsigned AES_BLOCK_SIZE = 16;

// One key schedule: the expanded round keys (as big-endian words) and the round count.
// A round count of 0 marks an empty schedule.
struct aes_ctx {
  uint32_t ks[60];
  uint32_t rounds;
};

// Build the enciphering or deciphering schedule of a key of `length` bytes (16, 24 or 32).
// Return 1, or 0 (schedule marked empty) for any other length.
int aes_enc_key(const unsigned char* key, unsigned length, aes_ctx* ctx);
int aes_dec_key(const unsigned char* key, unsigned length, aes_ctx* ctx);

// Encipher or decipher one block with a schedule of the matching kind; `in` and `out` may
// be the same block.
void aes_enc_blk(const unsigned char in[AES_BLOCK_SIZE], unsigned char out[AES_BLOCK_SIZE],
                 const aes_ctx* ctx);
void aes_dec_blk(const unsigned char in[AES_BLOCK_SIZE], unsigned char out[AES_BLOCK_SIZE],
                 const aes_ctx* ctx);

// CBC over `blocks` whole blocks in place, starting from the vector `iv` (not changed).
void aes_cbc_encrypt(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                     unsigned char* data, size_t blocks);
void aes_cbc_decrypt(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                     unsigned char* data, size_t blocks);

namespace qk::cipher::detail {
// The table-driven CBC runs alone, and whether the AES-instruction path is taken; for tests
// and benchmarks that compare the two paths.
void aes_cbc_encrypt_tables(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                            unsigned char* data, size_t blocks);
void aes_cbc_decrypt_tables(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                            unsigned char* data, size_t blocks);
bool aes_has_instructions();
}  // namespace qk::cipher::detail
