// SHA-2 message digests: the 32-bit (SHA-224/256) block function, with the processor's SHA
// instructions where it has them, the 64-bit (SHA-384/512) one from libcrypto, the padding
// and output, and the size-selected entry points.
#include "cipher/sha2.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cipher/cpu_features.h"
#include "cipher/byte_order.h"
#include "cipher/digest_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QK_SHA2_HAVE_X86 1
#endif

namespace {

using qk::cipher::absorb;
using qk::cipher::load_be32;
using qk::cipher::pad;
using qk::cipher::store_be32;
using qk::cipher::store_be64;

constexpr uint32_t k256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t i224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                              0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t i256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t i384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                              0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                              0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t i512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                              0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                              0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

uint32_t big_sigma0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
uint32_t big_sigma1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
uint32_t small_sigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
uint32_t small_sigma1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// Round I of the SHA-256 block function, every index a constant once unrolled. The eight
// working words stay in place and their roles rotate (a is v[-I mod 8], b the next, ...), and
// the message schedule is a ring of 16 words extended as the rounds need it (a full array
// invites the compiler to vectorise the extension, which stalls on its own stores).
template <int I>
inline void step(uint32_t (&v)[8], uint32_t (&w)[16]) {
  const uint32_t a = v[(0 - I) & 7], b = v[(1 - I) & 7], c = v[(2 - I) & 7];
  const uint32_t e = v[(4 - I) & 7], f = v[(5 - I) & 7], g = v[(6 - I) & 7];
  uint32_t& d = v[(3 - I) & 7];
  uint32_t& h = v[(7 - I) & 7];
  if constexpr (I >= 16) {
    w[I & 15] += small_sigma1(w[(I - 2) & 15]) + w[(I - 7) & 15] + small_sigma0(w[(I - 15) & 15]);
  }
  const uint32_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + k256[I] + w[I & 15];
  const uint32_t t2 = big_sigma0(a) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;
}

template <int... I>
inline void all_rounds(uint32_t (&v)[8], uint32_t (&w)[16], std::integer_sequence<int, I...>) {
  (step<I>(v, w), ...);
}

// The SHA-256 block function over one 64-byte block, in plain integer code.
void sha256_compile_portable(uint32_t hash[8], const unsigned char* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = hash[i];
  all_rounds(v, w, std::make_integer_sequence<int, 64>{});
  // 64 rounds are a multiple of 8: the roles are back where they started.
  for (int i = 0; i < 8; ++i) hash[i] += v[i];
}

#ifdef QK_SHA2_HAVE_X86

// The SHA-256 state in the two registers the round instruction works on: ABEF and CDGH
// (most significant lane first).
struct NiState {
  __m128i abef;
  __m128i cdgh;
};

// Group G: message words 4G to 4G+3 (loaded for G < 4, else scheduled from the ring of the
// last four groups: W[i] = s1(W[i-2]) + W[i-7] + s0(W[i-15]) + W[i-16]) and rounds 4G to 4G+3.
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ni_group(NiState& s, __m128i msg[4],
                                                                        const unsigned char* data,
                                                                        __m128i byte_swap) {
  __m128i& m = msg[G & 3];
  if constexpr (G < 4) {
    m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), byte_swap);
  } else {
    const __m128i& prev = msg[(G + 3) & 3];  // W[i-4..i-1]
    const __m128i w7 = _mm_alignr_epi8(prev, msg[(G + 2) & 3], 4);  // W[i-7..i-4]
    m = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m, msg[(G + 1) & 3]), w7), prev);
  }
  __m128i wk = _mm_add_epi32(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k256 + 4 * G)));
  s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0E);
  s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, wk);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ni_block(NiState& s, __m128i msg[4],
                                                                        const unsigned char* data,
                                                                        __m128i byte_swap,
                                                                        std::integer_sequence<int, G...>) {
  (ni_group<G>(s, msg, data, byte_swap), ...);
}

// The SHA-256 block function over whole blocks with the processor's SHA instructions.
__attribute__((target("sha,sse4.1"))) void sha256_blocks_ni(uint32_t hash[8], const unsigned char* data,
                                                           size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // hash[0..3] is DCBA and hash[4..7] HGFE in lane order; regroup into ABEF and CDGH.
  const __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash + 4)), 0x1B);
  NiState s{_mm_alignr_epi8(cdab, efgh, 8), _mm_blend_epi16(efgh, cdab, 0xF0)};
  __m128i msg[4];
  for (; blocks != 0; --blocks, data += SHA256_BLOCK_SIZE) {
    const NiState saved = s;
    ni_block(s, msg, data, byte_swap, std::make_integer_sequence<int, 16>{});
    s.abef = _mm_add_epi32(s.abef, saved.abef);
    s.cdgh = _mm_add_epi32(s.cdgh, saved.cdgh);
  }
  const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif  // QK_SHA2_HAVE_X86

// The SHA-256 block function over whole blocks, with the SHA instructions where the
// processor has them (identical results).
void sha256_compile(uint32_t hash[8], const unsigned char* data, size_t blocks) {
#ifdef QK_SHA2_HAVE_X86
  if (qk::cpu::has_sha_instructions()) return sha256_blocks_ni(hash, data, blocks);
#endif
  qk::cipher::detail::sha256_blocks_portable(hash, data, blocks);
}

// The SHA-512 block function over whole blocks: libcrypto's, which takes the processor's
// vector instructions for the message schedule (no common processor has SHA-512 rounds,
// and plain integer code runs at half its speed). Its context serves only to carry the
// state in and out: on whole blocks from an empty buffer, the update runs the block
// function over each of them and keeps nothing back.
// (libcrypto marks its low-level digest interface deprecated; it is the one that exposes
// the state.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void sha512_compile(uint64_t hash[8], const unsigned char* data, size_t blocks) {
  SHA512_CTX c;
  SHA512_Init(&c);
  std::memcpy(c.h, hash, sizeof c.h);
  SHA512_Update(&c, data, blocks * SHA512_BLOCK_SIZE);
  std::memcpy(hash, c.h, sizeof c.h);
  OPENSSL_cleanse(&c, sizeof c);
}
#pragma GCC diagnostic pop

template <typename Ctx>
unsigned char* block_bytes(Ctx* ctx) {
  return reinterpret_cast<unsigned char*>(ctx->wbuf);
}

// Padding and output for SHA-224 and SHA-256: writes the leading `hlen` bytes of the state.
void sha_end1(unsigned char* digest, sha256_context* ctx, uint32_t hlen) {
  unsigned char* buf = block_bytes(ctx);
  auto compile = [ctx](const unsigned char* in, size_t blocks) { sha256_compile(ctx->hash, in, blocks); };
  pad<SHA256_BLOCK_SIZE, 8>(buf, ctx->count[0] & (SHA256_BLOCK_SIZE - 1), compile);
  store_be32(buf + 56, (ctx->count[1] << 3) | (ctx->count[0] >> 29));
  store_be32(buf + 60, ctx->count[0] << 3);
  compile(buf, 1);

  unsigned char out[SHA256_DIGEST_SIZE];
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->hash[i]);
  std::memcpy(digest, out, hlen);
}

// Padding and output for SHA-384 and SHA-512: writes the leading `hlen` bytes of the state.
void sha_end2(unsigned char* digest, sha512_context* ctx, uint32_t hlen) {
  unsigned char* buf = block_bytes(ctx);
  auto compile = [ctx](const unsigned char* in, size_t blocks) { sha512_compile(ctx->hash, in, blocks); };
  pad<SHA512_BLOCK_SIZE, 16>(buf, static_cast<size_t>(ctx->count[0] & (SHA512_BLOCK_SIZE - 1)), compile);
  // The 128-bit message length in bits.
  store_be64(buf + 112, (ctx->count[1] << 3) | (ctx->count[0] >> 61));
  store_be64(buf + 120, ctx->count[0] << 3);
  compile(buf, 1);

  unsigned char out[SHA512_DIGEST_SIZE];
  for (int i = 0; i < 8; ++i) store_be64(out + 8 * i, ctx->hash[i]);
  std::memcpy(digest, out, hlen);
}

}  // namespace

void sha224_begin(sha256_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i224, sizeof i224);
}

void sha256_begin(sha256_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i256, sizeof i256);
}

void sha256_hash(const void* data, uint32_t length, sha256_context* ctx) {
  const uint32_t used = ctx->count[0] & (SHA256_BLOCK_SIZE - 1);
  if ((ctx->count[0] += length) < length) ++ctx->count[1];
  absorb<SHA256_BLOCK_SIZE>(block_bytes(ctx), used, static_cast<const unsigned char*>(data), length,
                            [ctx](const unsigned char* in, size_t blocks) { sha256_compile(ctx->hash, in, blocks); });
}

void sha224_end(unsigned char digest[SHA224_DIGEST_SIZE], sha256_context* ctx) {
  sha_end1(digest, ctx, SHA224_DIGEST_SIZE);
}

void sha256_end(unsigned char digest[SHA256_DIGEST_SIZE], sha256_context* ctx) {
  sha_end1(digest, ctx, SHA256_DIGEST_SIZE);
}

void sha224(unsigned char digest[SHA224_DIGEST_SIZE], const void* data, uint32_t length) {
  sha256_context ctx;
  sha224_begin(&ctx);
  sha256_hash(data, length, &ctx);
  sha224_end(digest, &ctx);
}

void sha256(unsigned char digest[SHA256_DIGEST_SIZE], const void* data, uint32_t length) {
  sha256_context ctx;
  sha256_begin(&ctx);
  sha256_hash(data, length, &ctx);
  sha256_end(digest, &ctx);
}

void sha384_begin(sha512_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i384, sizeof i384);
}

void sha512_begin(sha512_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i512, sizeof i512);
}

void sha512_hash(const void* data, uint32_t length, sha512_context* ctx) {
  const auto used = static_cast<size_t>(ctx->count[0] & (SHA512_BLOCK_SIZE - 1));
  if ((ctx->count[0] += length) < length) ++ctx->count[1];
  absorb<SHA512_BLOCK_SIZE>(block_bytes(ctx), used, static_cast<const unsigned char*>(data), length,
                            [ctx](const unsigned char* in, size_t blocks) { sha512_compile(ctx->hash, in, blocks); });
}

void sha384_end(unsigned char digest[SHA384_DIGEST_SIZE], sha512_context* ctx) {
  sha_end2(digest, ctx, SHA384_DIGEST_SIZE);
}

void sha512_end(unsigned char digest[SHA512_DIGEST_SIZE], sha512_context* ctx) {
  sha_end2(digest, ctx, SHA512_DIGEST_SIZE);
}

void sha384(unsigned char digest[SHA384_DIGEST_SIZE], const void* data, uint32_t length) {
  sha512_context ctx;
  sha384_begin(&ctx);
  sha512_hash(data, length, &ctx);
  sha384_end(digest, &ctx);
}

void sha512(unsigned char digest[SHA512_DIGEST_SIZE], const void* data, uint32_t length) {
  sha512_context ctx;
  sha512_begin(&ctx);
  sha512_hash(data, length, &ctx);
  sha512_end(digest, &ctx);
}

int sha2_begin(uint32_t size, sha2_context* ctx) {
  switch (size) {
    case 28:
    case 224:
      sha224_begin(&ctx->uu.ctx256);
      ctx->sha2_len = SHA224_DIGEST_SIZE;
      return 0;
    case 32:
    case 256:
      sha256_begin(&ctx->uu.ctx256);
      ctx->sha2_len = SHA256_DIGEST_SIZE;
      return 0;
    case 48:
    case 384:
      sha384_begin(&ctx->uu.ctx512);
      ctx->sha2_len = SHA384_DIGEST_SIZE;
      return 0;
    case 64:
    case 512:
      sha512_begin(&ctx->uu.ctx512);
      ctx->sha2_len = SHA512_DIGEST_SIZE;
      return 0;
    default:
      return 1;
  }
}

void sha2_hash(const void* data, uint32_t length, sha2_context* ctx) {
  switch (ctx->sha2_len) {
    case SHA224_DIGEST_SIZE:
    case SHA256_DIGEST_SIZE:
      sha256_hash(data, length, &ctx->uu.ctx256);
      return;
    case SHA384_DIGEST_SIZE:
    case SHA512_DIGEST_SIZE:
      sha512_hash(data, length, &ctx->uu.ctx512);
      return;
    default:
      return;
  }
}

void sha2_end(unsigned char* digest, sha2_context* ctx) {
  switch (ctx->sha2_len) {
    case SHA224_DIGEST_SIZE:
      sha_end1(digest, &ctx->uu.ctx256, SHA224_DIGEST_SIZE);
      return;
    case SHA256_DIGEST_SIZE:
      sha_end1(digest, &ctx->uu.ctx256, SHA256_DIGEST_SIZE);
      return;
    case SHA384_DIGEST_SIZE:
      sha_end2(digest, &ctx->uu.ctx512, SHA384_DIGEST_SIZE);
      return;
    case SHA512_DIGEST_SIZE:
      sha_end2(digest, &ctx->uu.ctx512, SHA512_DIGEST_SIZE);
      return;
    default:
      return;
  }
}

int sha2(unsigned char* digest, uint32_t size, const void* data, uint32_t length) {
  sha2_context ctx;
  if (sha2_begin(size, &ctx) != 0) return 1;
  sha2_hash(data, length, &ctx);
  sha2_end(digest, &ctx);
  return 0;
}

namespace qk::cipher::detail {

void sha256_blocks_portable(uint32_t hash[8], const unsigned char* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += SHA256_BLOCK_SIZE) sha256_compile_portable(hash, data);
}

bool sha256_has_instructions() {
#ifdef QK_SHA2_HAVE_X86
  return qk::cpu::has_sha_instructions();
#else
  return false;
#endif
}

}  // namespace qk::cipher::detail
