// MD5 message digest over a caller-owned context. The digest is the standard one,
// byte for byte; the ciphers derive keys from it, so its layout and results are fixed.
#pragma once

#include <cstdint>

// Context of one MD5 computation. Callers read the result from `digest` after MD5Final.
struct MD5_CTX {
  uint32_t count[2];        // bits hashed modulo 2^64, low word first
  uint32_t state[4];        // the running A, B, C, D words
  unsigned char block[64];  // the input block being filled
  unsigned char digest[16]; // the result, written by MD5Final
};

// Starts a computation: count 0 and the standard initial state.
void MD5Init(MD5_CTX* ctx);

// Hashes `length` bytes; any split of the input over calls gives the same digest.
void MD5Update(MD5_CTX* ctx, const void* data, uint32_t length);

// Pads, hashes the bit length and writes the 16-byte digest into ctx->digest.
// The context must be started again before reuse.
void MD5Final(MD5_CTX* ctx);
