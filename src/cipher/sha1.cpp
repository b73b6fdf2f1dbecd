// SHA-1 message digest: the block function and the buffering around it.
#include "cipher/sha1.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "cipher/cpu_features.h"
#include "cipher/byte_order.h"
#include "cipher/digest_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QK_SHA1_HAVE_X86 1
#endif

namespace {

using qk::cipher::absorb;
using qk::cipher::load_be32;
using qk::cipher::pad;
using qk::cipher::store_be32;

inline uint32_t ch(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
inline uint32_t parity(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
inline uint32_t maj(uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (d & (b | c)); }

// One round; the caller rotates the roles of the five words instead of moving them.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t), uint32_t K>
inline void step(uint32_t a, uint32_t& b, uint32_t c, uint32_t d, uint32_t& e, uint32_t w) {
  e += std::rotl(a, 5) + F(b, c, d) + K + w;
  b = std::rotl(b, 30);
}

// The message schedule, kept as a ring of 16 words and extended as the rounds need it.
// (A full 80-word array invites the compiler to vectorise the extension, which stalls on
// its own stores.)
struct Schedule {
  uint32_t w[16];
  uint32_t at(int i) {
    if (i < 16) return w[i];
    uint32_t& slot = w[i & 15];
    slot = std::rotl(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ slot, 1);
    return slot;
  }
};

// Twenty rounds of one kind from round `first`, five at a time so the roles come back
// where they started.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t), uint32_t K>
inline void twenty_rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e,
                          Schedule& w, int first) {
  for (int i = first; i < first + 20; i += 5) {
    step<F, K>(a, b, c, d, e, w.at(i));
    step<F, K>(e, a, b, c, d, w.at(i + 1));
    step<F, K>(d, e, a, b, c, w.at(i + 2));
    step<F, K>(c, d, e, a, b, w.at(i + 3));
    step<F, K>(b, c, d, e, a, w.at(i + 4));
  }
}

// The SHA-1 block function over one 64-byte block, in plain integer code.
void sha1_compile_portable(uint32_t hash[5], const unsigned char* block) {
  Schedule w;
  for (int i = 0; i < 16; ++i) w.w[i] = load_be32(block + 4 * i);

  uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  twenty_rounds<ch, 0x5a827999>(a, b, c, d, e, w, 0);
  twenty_rounds<parity, 0x6ed9eba1>(a, b, c, d, e, w, 20);
  twenty_rounds<maj, 0x8f1bbcdc>(a, b, c, d, e, w, 40);
  twenty_rounds<parity, 0xca62c1d6>(a, b, c, d, e, w, 60);

  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

#ifdef QK_SHA1_HAVE_X86

// The state of one block's rounds: the ring of the last four message groups, the working
// words A to D, and the words before the previous group's rounds (from which the
// instructions make the next E).
struct NiRounds {
  __m128i msg[4];
  __m128i abcd;
  __m128i before;
};

// Group G: message words 4G to 4G+3 (loaded for G < 4, else scheduled from the ring:
// W[i] = rotl(W[i-3] ^ W[i-8] ^ W[i-14] ^ W[i-16], 1)) and rounds 4G to 4G+3.
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ni_group(NiRounds& r, __m128i e0,
                                                                        const unsigned char* data,
                                                                        __m128i byte_swap) {
  __m128i& m = r.msg[G & 3];
  if constexpr (G < 4) {
    m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), byte_swap);
  } else {
    __m128i t = _mm_xor_si128(_mm_sha1msg1_epu32(m, r.msg[(G + 1) & 3]), r.msg[(G + 2) & 3]);
    m = _mm_sha1msg2_epu32(t, r.msg[(G + 3) & 3]);
  }
  __m128i e;
  if constexpr (G == 0)
    e = _mm_add_epi32(e0, m);
  else
    e = _mm_sha1nexte_epu32(r.before, m);
  r.before = r.abcd;
  r.abcd = _mm_sha1rnds4_epu32(r.abcd, e, G / 5);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void ni_block(NiRounds& r, __m128i e0,
                                                                        const unsigned char* data,
                                                                        __m128i byte_swap,
                                                                        std::integer_sequence<int, G...>) {
  (ni_group<G>(r, e0, data, byte_swap), ...);
}

// The block function over whole blocks with the processor's SHA instructions.
__attribute__((target("sha,sse4.1"))) void sha1_blocks_ni(uint32_t hash[5], const unsigned char* data,
                                                         size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  NiRounds r;
  r.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);
  for (; blocks != 0; --blocks, data += SHA1_BLOCK_SIZE) {
    const __m128i abcd_saved = r.abcd;
    ni_block(r, e0, data, byte_swap, std::make_integer_sequence<int, 20>{});
    e0 = _mm_sha1nexte_epu32(r.before, e0);
    r.abcd = _mm_add_epi32(r.abcd, abcd_saved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(r.abcd, 0x1B));
  hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif  // QK_SHA1_HAVE_X86

// The block function over whole blocks, with the SHA instructions where the processor has
// them (identical results).
void sha1_compile(uint32_t hash[5], const unsigned char* data, size_t blocks) {
#ifdef QK_SHA1_HAVE_X86
  if (qk::cpu::has_sha_instructions()) return sha1_blocks_ni(hash, data, blocks);
#endif
  qk::cipher::detail::sha1_blocks_portable(hash, data, blocks);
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
  const uint32_t used = ctx->count[0] & (SHA1_BLOCK_SIZE - 1);
  if ((ctx->count[0] += length) < length) ++ctx->count[1];
  absorb<SHA1_BLOCK_SIZE>(block_bytes(ctx), used, static_cast<const unsigned char*>(data), length,
                          [ctx](const unsigned char* in, size_t blocks) { sha1_compile(ctx->hash, in, blocks); });
}

void sha1_end(unsigned char digest[SHA1_DIGEST_SIZE], sha1_context* ctx) {
  unsigned char* buf = block_bytes(ctx);
  auto compile = [ctx](const unsigned char* in, size_t blocks) { sha1_compile(ctx->hash, in, blocks); };
  pad<SHA1_BLOCK_SIZE, 8>(buf, ctx->count[0] & (SHA1_BLOCK_SIZE - 1), compile);
  // The message length in bits, most significant word first.
  store_be32(buf + 56, (ctx->count[1] << 3) | (ctx->count[0] >> 29));
  store_be32(buf + 60, ctx->count[0] << 3);
  compile(buf, 1);
  for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, ctx->hash[i]);
}

void sha1(unsigned char digest[SHA1_DIGEST_SIZE], const void* data, uint32_t length) {
  sha1_context ctx;
  sha1_begin(&ctx);
  sha1_hash(data, length, &ctx);
  sha1_end(digest, &ctx);
}

namespace qk::cipher::detail {

void sha1_blocks_portable(uint32_t hash[5], const unsigned char* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += SHA1_BLOCK_SIZE) sha1_compile_portable(hash, data);
}

bool sha1_has_instructions() {
#ifdef QK_SHA1_HAVE_X86
  return qk::cpu::has_sha_instructions();
#else
  return false;
#endif
}

}  // namespace qk::cipher::detail
