// SHA-2 message digests: the 32-bit (SHA-224/256) and 64-bit (SHA-384/512) block
// functions, the padding and output, and the size-selected entry points.
#include "crypt/cipher/sha2.h"

#include <bit>
#include <cstring>

#include "crypt/cipher/byte_order.h"
#include "crypt/cipher/digest_blocks.h"

namespace {

using qk::cipher::absorb;
using qk::cipher::load_be32;
using qk::cipher::pad;
using qk::cipher::load_be64;
using qk::cipher::store_be32;
using qk::cipher::store_be64;

// Computes the four SHA-2 digest sizes with one compile template, which Words32 and Words64 supply
// with word type, constants and rotations. Within a word size, the begin functions differ only in
// the start values and the end functions only in how many state bytes they write. A context goes
// through begin, then hash for each piece of data, then end; it carries the byte count, the
// running state and the unfinished block between the calls. The sha2 functions choose the size at
// run time and later dispatch on the length that sha2_begin stored.
constexpr uint32_t k256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One constant per round, as in k256. The upper halves of the first 64 entries are the k256
// values: 0x428a2f98d728ae22 starts with 0x428a2f98.
constexpr uint64_t k512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// The start values are the only thing besides the output length that separates SHA-224 from
// SHA-256; because of them a SHA-224 digest is not a shortened SHA-256 digest. These words are the
// low halves of i384.
constexpr uint32_t i224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                              0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
// These words are the upper halves of i512.
constexpr uint32_t i256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t i384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                              0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                              0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t i512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                              0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                              0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// The two word sizes of the family: word type, round constants and the rotation amounts of
// the four sigma functions.
struct Words32 {
  using Word = uint32_t;
  // Has to match the length of k, which step indexes by round, and be a multiple of 8, because
  // compile runs eight steps per pass.
  static constexpr int rounds = 64;
  static constexpr const uint32_t* k = k256;
  static Word load(const unsigned char* p) { return load_be32(p); }
  static Word big_sigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word big_sigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  // The last term is a shift and not a rotation, so the low 3 bits of x drop out of it; the big
  // sigmas use rotations alone.
  static Word small_sigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word small_sigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

struct Words64 {
  using Word = uint64_t;
  // Ten passes of the eight steps in compile, against eight passes for the 32-bit words.
  static constexpr int rounds = 80;
  static constexpr const uint64_t* k = k512;
  static Word load(const unsigned char* p) { return load_be64(p); }
  static Word big_sigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word big_sigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word small_sigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word small_sigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// One round. The caller rotates the roles of the eight words instead of moving them, and
// the message schedule is a ring of 16 words extended as the rounds need it (a full array
// invites the compiler to vectorise the extension, which stalls on its own stores).
template <typename T>
inline void step(typename T::Word* w, int i, typename T::Word a, typename T::Word b,
                  typename T::Word c, typename T::Word& d, typename T::Word e, typename T::Word f,
                  typename T::Word g, typename T::Word& h) {
  // The first 16 rounds use the block's words as loaded; extending the schedule earlier would
  // overwrite words not yet used.
  if (i >= 16) {
    // The slot still holds the word from 16 rounds ago, which is why += is enough. At i = 16, w[0]
    // gains small_sigma1(w[14]), w[9] and small_sigma0(w[1]).
    w[i & 15] += T::small_sigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + T::small_sigma0(w[(i - 15) & 15]);
  }
  // Takes the old h, so it must come before h is replaced. The term with g picks the bit of f
  // where e has a 1 and the bit of g where e has a 0.
  const typename T::Word t1 = h + T::big_sigma1(e) + (g ^ (e & (f ^ g))) + T::k[i] + w[i & 15];
  // The second term is the bitwise majority of a, b and c: 1100, 1010 and 0110 give 1110.
  const typename T::Word t2 = T::big_sigma0(a) + ((a & b) | (c & (a | b)));
  // d and h are the only words a round changes, and so the only ones passed by reference. They
  // play the parts of e and a in the next round.
  d += t1;
  h = t1 + t2;
}

// The block function of either word size over one block of 16 words.
template <typename T>
void compile(typename T::Word hash[8], const unsigned char* block) {
  typename T::Word w[16];
  // The factor is the word size, so the 16 words cover 64 bytes with Words32 and 128 with Words64.
  for (int i = 0; i < 16; ++i) w[i] = T::load(block + sizeof(typename T::Word) * i);
  auto a = hash[0], b = hash[1], c = hash[2], d = hash[3];
  auto e = hash[4], f = hash[5], g = hash[6], h = hash[7];
  // Each step passes the words one place further round. After eight steps every variable has its
  // first role again, so the next pass can start with the same argument order.
  for (int i = 0; i < T::rounds; i += 8) {
    step<T>(w, i, a, b, c, d, e, f, g, h);
    // h, just written by the step before, now stands in the place of a, and d, which was
    // increased, stands in the place of e.
    step<T>(w, i + 1, h, a, b, c, d, e, f, g);
    step<T>(w, i + 2, g, h, a, b, c, d, e, f);
    step<T>(w, i + 3, f, g, h, a, b, c, d, e);
    step<T>(w, i + 4, e, f, g, h, a, b, c, d);
    step<T>(w, i + 5, d, e, f, g, h, a, b, c);
    step<T>(w, i + 6, c, d, e, f, g, h, a, b);
    step<T>(w, i + 7, b, c, d, e, f, g, h, a);
  }
  // Adding to the old state, instead of replacing it, chains this block to the ones before it. The
  // additions wrap at the word size.
  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
  hash[5] += f;
  hash[6] += g;
  hash[7] += h;
}

// The SHA-256 block function over one 64-byte block.
void sha256_compile(uint32_t hash[8], const unsigned char* block) { compile<Words32>(hash, block); }

// The SHA-512 block function over one 128-byte block.
void sha512_compile(uint64_t hash[8], const unsigned char* block) { compile<Words64>(hash, block); }

template <typename Ctx>
unsigned char* block_bytes(Ctx* ctx) {
  // Bytes are stored in message order whatever the byte order of the machine; the big-endian loads
  // in compile turn them into words.
  return reinterpret_cast<unsigned char*>(ctx->wbuf);
}

// Padding and output for SHA-224 and SHA-256: writes the leading `hlen` bytes of the state.
void sha_end1(unsigned char* digest, sha256_context* ctx, uint32_t hlen) {
  unsigned char* buf = block_bytes(ctx);
  // Ignores the block count and compiles one block per call. It has the second parameter because
  // pad receives it as its callback, and the direct call below passes 1 to match.
  auto compile = [ctx](const unsigned char* in, size_t) { sha256_compile(ctx->hash, in); };
  // The 8 is the size of the length field, which is written to bytes 56 to 63 afterwards.
  pad<SHA256_BLOCK_SIZE, 8>(buf, ctx->count[0] & (SHA256_BLOCK_SIZE - 1), compile);
  // The count is in bytes and the field in bits, hence the shift by 3 across both words:
  // 0x20000001 bytes give a high word of 1 and a low word of 8.
  store_be32(buf + 56, (ctx->count[1] << 3) | (ctx->count[0] >> 29));
  store_be32(buf + 60, ctx->count[0] << 3);
  // The last block may be compiled only once padding and length are both in place. It changes the
  // state, so the context needs a new begin before it can hash another message.
  compile(buf, 1);

  // The whole state is written here first, because the caller's array may have room for only 28
  // bytes.
  unsigned char out[SHA256_DIGEST_SIZE];
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->hash[i]);
  std::memcpy(digest, out, hlen);
}

// Padding and output for SHA-384 and SHA-512: writes the leading `hlen` bytes of the state.
void sha_end2(unsigned char* digest, sha512_context* ctx, uint32_t hlen) {
  unsigned char* buf = block_bytes(ctx);
  auto compile = [ctx](const unsigned char* in, size_t) { sha512_compile(ctx->hash, in); };
  // Here the length field takes 16 bytes, 112 to 127 of the block, since the count consists of two
  // 64-bit words.
  pad<SHA512_BLOCK_SIZE, 16>(buf, static_cast<size_t>(ctx->count[0] & (SHA512_BLOCK_SIZE - 1)), compile);
  // The 128-bit message length in bits.
  store_be64(buf + 112, (ctx->count[1] << 3) | (ctx->count[0] >> 61));
  store_be64(buf + 120, ctx->count[0] << 3);
  compile(buf, 1);

  // As for the smaller sizes, all 64 bytes are laid out first and SHA-384 copies only the leading
  // 48.
  unsigned char out[SHA512_DIGEST_SIZE];
  for (int i = 0; i < 8; ++i) store_be64(out + 8 * i, ctx->hash[i]);
  std::memcpy(digest, out, hlen);
}

}  // namespace

// Works on the same context type as SHA-256 and shares sha256_hash with it. Nothing in the context
// records which of the two was begun, so the caller must finish with sha224_end.
void sha224_begin(sha256_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i224, sizeof i224);
}

void sha256_begin(sha256_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memcpy(ctx->hash, i256, sizeof i256);
}

void sha256_hash(const void* data, uint32_t length, sha256_context* ctx) {
  // Taken before the count is raised; afterwards it would describe the end of the new data and not
  // the bytes already buffered.
  const uint32_t used = ctx->count[0] & (SHA256_BLOCK_SIZE - 1);
  // The sum is below length only when it wrapped, and then the high word takes the carry.
  if ((ctx->count[0] += length) < length) ++ctx->count[1];
  absorb<SHA256_BLOCK_SIZE>(block_bytes(ctx), used, static_cast<const unsigned char*>(data), length,
                            [ctx](const unsigned char* in, size_t blocks) {
                              // One call may bring several consecutive blocks, and they must be
                              // compiled in order, since each starts from the state the one before
                              // it left.
                              for (; blocks != 0; --blocks, in += SHA256_BLOCK_SIZE) sha256_compile(ctx->hash, in);
                            });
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

// Pairs with sha384_end in the same way: the context does not tell SHA-384 from SHA-512.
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
  // length is widened to 64 bits for the comparison, so a carry appears only after 2^64 bytes.
  if ((ctx->count[0] += length) < length) ++ctx->count[1];
  absorb<SHA512_BLOCK_SIZE>(block_bytes(ctx), used, static_cast<const unsigned char*>(data), length,
                            [ctx](const unsigned char* in, size_t blocks) {
                              for (; blocks != 0; --blocks, in += SHA512_BLOCK_SIZE) sha512_compile(ctx->hash, in);
                            });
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

// Accepts the size in bytes or in bits, so 28 and 224 both select SHA-224. Returns 0 on success
// and 1 for another size.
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
    // Neither the state nor sha2_len has been set here, so the context must not be passed on to
    // sha2_hash or sha2_end.
    default:
      return 1;
  }
}

// The stored digest length tells which of the two inner contexts is in use; sizes that share a
// word size also share the hash function. Another length leaves the context unchanged.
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

// Writes as many bytes as the size given to sha2_begin stands for, so digest must have room for
// 28, 32, 48 or 64 of them.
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
  // Leaves before the unset context is used, so with an unsupported size digest stays untouched.
  if (sha2_begin(size, &ctx) != 0) return 1;
  sha2_hash(data, length, &ctx);
  sha2_end(digest, &ctx);
  return 0;
}
