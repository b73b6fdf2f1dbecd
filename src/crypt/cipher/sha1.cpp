// SHA-1 message digest: the block function and the buffering around it.
#include "crypt/cipher/sha1.h"

#include <bit>
#include <cstring>

#include "crypt/cipher/byte_order.h"

namespace {

using qk::cipher::load_be32;
using qk::cipher::store_be32;

// The SHA-1 block function over one 64-byte block.
void sha1_compile(uint32_t hash[5], const unsigned char* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  // Reaches back 16 words, to w[0] at i = 16, so the block's own words must be loaded first.
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  // t needs the old a and e, so it is computed before the words move down, and they move from e
  // upwards so that none is overwritten before it is copied.
  auto round = [&](uint32_t f, uint32_t k, uint32_t wi) {
    uint32_t t = std::rotl(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  };
  // The expression takes the bit of c where b has a 1 and of d where b has a 0: b = 1100, c =
  // 1010, d = 0110 give 1010.
  for (int i = 0; i < 20; ++i) round(d ^ (b & (c ^ d)), 0x5a827999, w[i]);
  for (int i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ed9eba1, w[i]);
  for (int i = 40; i < 60; ++i) round((b & c) | (d & (b | c)), 0x8f1bbcdc, w[i]);
  for (int i = 60; i < 80; ++i) round(b ^ c ^ d, 0xca62c1d6, w[i]);

  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

unsigned char* block_bytes(sha1_context* ctx) { return reinterpret_cast<unsigned char*>(ctx->wbuf); }

}  // namespace

void sha1_begin(sha1_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->hash[0] = 0x67452301;
  ctx->hash[1] = 0xefcdab89;
  ctx->hash[2] = 0x98badcfe;
  ctx->hash[3] = 0x10325476;
  ctx->hash[4] = 0xc3d2e1f0;
}

void sha1_hash(const void* data, uint32_t length, sha1_context* ctx) {
  auto in = static_cast<const unsigned char*>(data);
  // Must be read before the count grows. The mask is a remainder by 64: after 130 bytes, 2 are
  // waiting in the buffer.
  uint32_t used = ctx->count[0] & (SHA1_BLOCK_SIZE - 1);
  // A sum smaller than its addend has wrapped: 0xFFFFFFF0 + 0x20 leaves 0x10, and the carry goes
  // to the high word.
  if ((ctx->count[0] += length) < length) ++ctx->count[1];

  unsigned char* buf = block_bytes(ctx);
  if (used != 0) {
    uint32_t room = SHA1_BLOCK_SIZE - used;
    // An input that exactly fills the block does not return here: with 60 bytes waiting, 4 more
    // complete it and it is compiled at once, so the buffer never stays full.
    if (length < room) {
      std::memcpy(buf + used, in, length);
      return;
    }
    std::memcpy(buf + used, in, room);
    sha1_compile(ctx->hash, buf);
    in += room;
    length -= room;
  }
  for (; length >= SHA1_BLOCK_SIZE; in += SHA1_BLOCK_SIZE, length -= SHA1_BLOCK_SIZE)
    sha1_compile(ctx->hash, in);
  if (length != 0) std::memcpy(buf, in, length);
}

void sha1_end(unsigned char digest[SHA1_DIGEST_SIZE], sha1_context* ctx) {
  uint32_t used = ctx->count[0] & (SHA1_BLOCK_SIZE - 1);
  unsigned char* buf = block_bytes(ctx);
  buf[used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, the 0x80 brings used to 56 and it
  // fits; with 56, used is 57 and the length goes into a further block.
  if (used > SHA1_BLOCK_SIZE - 8) {
    std::memset(buf + used, 0, SHA1_BLOCK_SIZE - used);
    sha1_compile(ctx->hash, buf);
    used = 0;
  }
  std::memset(buf + used, 0, SHA1_BLOCK_SIZE - 8 - used);
  // The message length in bits, most significant word first.
  store_be32(buf + 56, (ctx->count[1] << 3) | (ctx->count[0] >> 29));
  // The three bits this shift loses are those the word before it took from count[0] >> 29.
  store_be32(buf + 60, ctx->count[0] << 3);
  sha1_compile(ctx->hash, buf);

  for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, ctx->hash[i]);
}

void sha1(unsigned char digest[SHA1_DIGEST_SIZE], const void* data, uint32_t length) {
  sha1_context ctx;
  sha1_begin(&ctx);
  sha1_hash(data, length, &ctx);
  sha1_end(digest, &ctx);
}
