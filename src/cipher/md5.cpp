// MD5 message digest: the block function and the buffering around it.
#include "cipher/md5.h"

#include <bit>
#include <cstddef>

#include "cipher/byte_order.h"
#include "cipher/digest_blocks.h"

namespace {

using qk::cipher::absorb;
using qk::cipher::load_le32;
using qk::cipher::pad;
using qk::cipher::store_le32;

// Takes each bit from y where x is 1 and from z where x is 0, without a branch: x=0xF0, y=0xAA,
// z=0x55 gives 0x55 ^ (0xF0 & 0xFF) = 0xA5.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The same selection with z as the selector: x where z is 1, y where it is 0.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Only `a` is written; callers rotate the arguments instead of moving the words. Sums wrap modulo
// 2^32, as the algorithm requires.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s,
                 uint32_t t) {
  a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

// The MD5 block function over one 64-byte block.
void Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // The order of steps is fixed: each one reads, as its `b`, the word the step before has just
  // written. This round takes the message words in order.
  step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
  step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
  step<F>(c, d, a, b, x[2], 17, 0x242070db);
  step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
  step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
  step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
  step<F>(c, d, a, b, x[6], 17, 0xa8304613);
  step<F>(b, c, d, a, x[7], 22, 0xfd469501);
  step<F>(a, b, c, d, x[8], 7, 0x698098d8);
  step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
  step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
  step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
  step<F>(a, b, c, d, x[12], 7, 0x6b901122);
  step<F>(d, a, b, c, x[13], 12, 0xfd987193);
  step<F>(c, d, a, b, x[14], 17, 0xa679438e);
  step<F>(b, c, d, a, x[15], 22, 0x49b40821);

  // The word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0, and so on.
  step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
  step<G>(d, a, b, c, x[6], 9, 0xc040b340);
  step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
  step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
  step<G>(d, a, b, c, x[10], 9, 0x02441453);
  step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
  step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
  step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
  step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
  step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
  step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
  step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
  step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // The index starts at 5 and advances by 3 modulo 16.
  step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
  step<H>(d, a, b, c, x[8], 11, 0x8771f681);
  step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
  step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
  step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
  step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
  step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
  step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
  step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
  step<H>(b, c, d, a, x[6], 23, 0x04881d05);
  step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
  step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
  step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

  // The index starts at 0 and advances by 7 modulo 16.
  step<I>(a, b, c, d, x[0], 6, 0xf4292244);
  step<I>(d, a, b, c, x[7], 10, 0x432aff97);
  step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
  step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
  step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
  step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
  step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
  step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  step<I>(c, d, a, b, x[6], 15, 0xa3014314);
  step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
  step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
  step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
  step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

  // After 64 steps, a multiple of four, the roles are back at their own names, so each word is
  // added to its own chaining value.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

// `block` and `digest` stay unset; with a zero count no buffered byte is read before it is
// written.
void MD5Init(MD5_CTX* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* ctx, const void* data, uint32_t length) {
  // Must be read before the count changes. The count is in bits: after 100 bytes it is 800, and
  // (800 >> 3) & 63 = 36 bytes are waiting in the block.
  const uint32_t used = (ctx->count[0] >> 3) & 0x3F;
  const uint32_t bits_low = ctx->count[0] + (length << 3);
  // A sum smaller than its operand means the low word wrapped, so one is carried.
  if (bits_low < ctx->count[0]) ++ctx->count[1];
  // Adds the three bits that `length << 3` drops: 0x20000000 bytes add 0 to the low word and 1 to
  // this one.
  ctx->count[1] += length >> 29;
  ctx->count[0] = bits_low;
  absorb<64>(ctx->block, used, static_cast<const unsigned char*>(data), length,
             [ctx](const unsigned char* in, size_t blocks) {
               for (; blocks != 0; --blocks, in += 64) Transform(ctx->state, in);
             });
}

void MD5Final(MD5_CTX* ctx) {
  // The block count can be ignored because both `pad` and the call below pass exactly one block.
  auto compile = [ctx](const unsigned char* in, size_t) { Transform(ctx->state, in); };
  // With 55 bytes waiting, the 0x80 and the length still fit; with 56, `pad` compiles an extra
  // block first. Padding bypasses MD5Update, so the count remains the message's own length.
  pad<64, 8>(ctx->block, (ctx->count[0] >> 3) & 0x3F, compile);
  store_le32(ctx->block + 56, ctx->count[0]);
  store_le32(ctx->block + 60, ctx->count[1]);
  // Both length words must be in place before this, and the digest is read from the state only
  // afterwards.
  compile(ctx->block, 1);
  for (int i = 0; i < 4; ++i) store_le32(ctx->digest + 4 * i, ctx->state[i]);
}
