// AES block cipher: table-driven rounds (tables computed at compile time from the field
// arithmetic), key expansion, and CBC runs with an AES-instruction path where available.
#include "cipher/aes_engine.h"

#include <array>
#include <bit>
#include <cstring>

#include "cipher/cpu_features.h"
#include "cipher/byte_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Marks builds that contain the AES-instruction path; whether it runs is still decided at run
// time.
#define QK_AES_HAVE_X86 1
#endif

namespace {

using qk::cipher::load_be32;
using qk::cipher::store_be32;

// Doubles x in the AES field: a bit shifted out of the top is folded back with 0x1B, so 0x57 gives
// 0xAE and 0xAE gives 0x47.
constexpr uint8_t xtime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Shift-and-add product in the field, where adding is XOR: gmul(0x57, 3) is 0x57 ^ 0xAE = 0xF9.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr std::array<uint8_t, 256> make_sbox() {
  // Inverses from the powers of the generator 3: with exp[i] = 3^i and log its inverse,
  // x^-1 = 3^(255 - log x). A linear walk, which every compiler's constant-evaluation limit
  // allows (a search over all products does not).
  std::array<uint8_t, 256> exp{};
  // The powers of 3 reach every value but 0, so log[0] keeps its initial 0 and means nothing; the
  // loop over x must treat 0 apart.
  std::array<uint8_t, 256> log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(p ^ xtime(p));  // p * 3
  }
  std::array<uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    // The remainder matters for x = 1: log is 0, and index 255 of exp is never filled, so it wraps
    // to exp[0] = 1, the inverse of 1.
    uint8_t inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];  // 0 maps to 0
    uint8_t b = inv;
    auto rot = [](uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); };
    // The affine step of the S-box: the inverse XORed with its four left rotations and 0x63. For x
    // = 1 that is 0x01 ^ 0x02 ^ 0x04 ^ 0x08 ^ 0x10 ^ 0x63 = 0x7C.
    s[x] = static_cast<uint8_t>(b ^ rot(b, 1) ^ rot(b, 2) ^ rot(b, 3) ^ rot(b, 4) ^ 0x63);
  }
  return s;
}

constexpr std::array<uint8_t, 256> kSbox = make_sbox();

// The S-box is a permutation, so this loop fills each slot exactly once; kSbox[0] = 0x63 gives
// kInvSbox[0x63] = 0.
constexpr std::array<uint8_t, 256> make_inv_sbox() {
  std::array<uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) s[kSbox[x]] = static_cast<uint8_t>(x);
  return s;
}

constexpr std::array<uint8_t, 256> kInvSbox = make_inv_sbox();

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

// Round tables: Te[k][x] is the MixColumns column of S-box byte x in row k, Td the same for
// the inverse cipher; rows 1 to 3 are row 0 rotated right by 8, 16 and 24 bits.
using Table = std::array<std::array<uint32_t, 256>, 4>;

constexpr Table make_te() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kSbox[x];
    // One lookup thus does SubBytes and MixColumns together. For x = 0, s is 0x63 and w is
    // 0xC66363A5; row 1 then holds 0xA5C66363.
    uint32_t w = word(gmul(s, 2), s, s, gmul(s, 3));
    for (int k = 0; k < 4; ++k) t[k][x] = std::rotr(w, 8 * k);
  }
  return t;
}

constexpr Table make_td() {
  Table t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = kInvSbox[x];
    // The factors 14, 9, 13 and 11 form the column that undoes the 2, 1, 1, 3 of make_te.
    uint32_t w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
    for (int k = 0; k < 4; ++k) t[k][x] = std::rotr(w, 8 * k);
  }
  return t;
}

constexpr Table kTe = make_te();
constexpr Table kTd = make_td();

inline uint32_t sub_word(uint32_t w) {
  return word(kSbox[w >> 24], kSbox[(w >> 16) & 0xFF], kSbox[(w >> 8) & 0xFF], kSbox[w & 0xFF]);
}

// b0 is the most significant byte. Words are loaded big-endian, so b0 to b3 are also the bytes in
// memory order, rows 0 to 3 of a column.
inline uint8_t b0(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t b1(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t b2(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t b3(uint32_t w) { return static_cast<uint8_t>(w); }

// InvMixColumns of one round-key word, for the deciphering schedule.
inline uint32_t inv_mix_column(uint32_t w) {
  // The Td tables apply the inverse S-box first; looking up kSbox beforehand cancels it and leaves
  // the column mixing alone.
  return kTd[0][kSbox[b0(w)]] ^ kTd[1][kSbox[b1(w)]] ^ kTd[2][kSbox[b2(w)]] ^ kTd[3][kSbox[b3(w)]];
}

// Enciphers one block held as four column words. The first round key is XORed in, rounds - 1 table
// rounds follow, and the last round is done apart: with 10 rounds, nine go through the loop.
void encipher_words(uint32_t s[4], const aes_ctx* ctx) {
  const uint32_t* rk = ctx->ks;
  uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  for (uint32_t r = 1; r < ctx->rounds; ++r) {
    rk += 4;
    // Row k comes from the column k places further on, which is ShiftRows. All four old columns
    // are needed for each new one, hence the temporaries.
    uint32_t t0 = kTe[0][b0(s0)] ^ kTe[1][b1(s1)] ^ kTe[2][b2(s2)] ^ kTe[3][b3(s3)] ^ rk[0];
    uint32_t t1 = kTe[0][b0(s1)] ^ kTe[1][b1(s2)] ^ kTe[2][b2(s3)] ^ kTe[3][b3(s0)] ^ rk[1];
    uint32_t t2 = kTe[0][b0(s2)] ^ kTe[1][b1(s3)] ^ kTe[2][b2(s0)] ^ kTe[3][b3(s1)] ^ rk[2];
    uint32_t t3 = kTe[0][b0(s3)] ^ kTe[1][b1(s0)] ^ kTe[2][b2(s1)] ^ kTe[3][b3(s2)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round has no MixColumns, so it reads the plain S-box instead of the tables.
  s[0] = word(kSbox[b0(s0)], kSbox[b1(s1)], kSbox[b2(s2)], kSbox[b3(s3)]) ^ rk[0];
  s[1] = word(kSbox[b0(s1)], kSbox[b1(s2)], kSbox[b2(s3)], kSbox[b3(s0)]) ^ rk[1];
  s[2] = word(kSbox[b0(s2)], kSbox[b1(s3)], kSbox[b2(s0)], kSbox[b3(s1)]) ^ rk[2];
  s[3] = word(kSbox[b0(s3)], kSbox[b1(s0)], kSbox[b2(s1)], kSbox[b3(s2)]) ^ rk[3];
}

// Mirrors encipher_words, with the rows taken from columns in the opposite direction (b1 of s3 for
// column 0). The schedule must come from aes_dec_key, whose keys are already reversed and mixed.
void decipher_words(uint32_t s[4], const aes_ctx* ctx) {
  const uint32_t* rk = ctx->ks;
  uint32_t s0 = s[0] ^ rk[0], s1 = s[1] ^ rk[1], s2 = s[2] ^ rk[2], s3 = s[3] ^ rk[3];
  for (uint32_t r = 1; r < ctx->rounds; ++r) {
    rk += 4;
    uint32_t t0 = kTd[0][b0(s0)] ^ kTd[1][b1(s3)] ^ kTd[2][b2(s2)] ^ kTd[3][b3(s1)] ^ rk[0];
    uint32_t t1 = kTd[0][b0(s1)] ^ kTd[1][b1(s0)] ^ kTd[2][b2(s3)] ^ kTd[3][b3(s2)] ^ rk[1];
    uint32_t t2 = kTd[0][b0(s2)] ^ kTd[1][b1(s1)] ^ kTd[2][b2(s0)] ^ kTd[3][b3(s3)] ^ rk[2];
    uint32_t t3 = kTd[0][b0(s3)] ^ kTd[1][b1(s2)] ^ kTd[2][b2(s1)] ^ kTd[3][b3(s0)] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  s[0] = word(kInvSbox[b0(s0)], kInvSbox[b1(s3)], kInvSbox[b2(s2)], kInvSbox[b3(s1)]) ^ rk[0];
  s[1] = word(kInvSbox[b0(s1)], kInvSbox[b1(s0)], kInvSbox[b2(s3)], kInvSbox[b3(s2)]) ^ rk[1];
  s[2] = word(kInvSbox[b0(s2)], kInvSbox[b1(s1)], kInvSbox[b2(s0)], kInvSbox[b3(s3)]) ^ rk[2];
  s[3] = word(kInvSbox[b0(s3)], kInvSbox[b1(s2)], kInvSbox[b2(s1)], kInvSbox[b3(s0)]) ^ rk[3];
}

void load_block(uint32_t s[4], const unsigned char* in) {
  for (int i = 0; i < 4; ++i) s[i] = load_be32(in + 4 * i);
}

void store_block(unsigned char* out, const uint32_t s[4]) {
  for (int i = 0; i < 4; ++i) store_be32(out + 4 * i, s[i]);
}

#ifdef QK_AES_HAVE_X86

bool have_aes_instructions() {
  const qk::cpu::Features& cpu = qk::cpu::features();
  // Both flags are needed because the functions chosen by this test are compiled for both
  // instruction sets and would fault on a processor lacking either.
  return cpu.aes && cpu.sse2;
}

// The round keys of a schedule as 16-byte registers, bytes in block order.
struct RoundKeys {
  // Room for the longest schedule: 14 rounds of a 32-byte key plus the initial key.
  __m128i k[15];
};

__attribute__((target("sse2"))) void load_round_keys(const aes_ctx* ctx, RoundKeys& rk) {
  for (uint32_t r = 0; r <= ctx->rounds; ++r) {
    unsigned char bytes[16];
    // The schedule holds words as host integers; storing them big-endian restores the byte order
    // that the AES instructions expect.
    store_block(bytes, ctx->ks + 4 * r);
    rk.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }
}

__attribute__((target("aes,sse2"))) void cbc_encrypt_ni(const aes_ctx* ctx, const unsigned char* iv,
                                                       unsigned char* data, size_t blocks) {
  RoundKeys rk;
  load_round_keys(ctx, rk);
  const uint32_t nr = ctx->rounds;
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  // Each block needs the ciphertext of the one before, so enciphering cannot run blocks side by
  // side as cbc_decrypt_ni does.
  for (size_t b = 0; b < blocks; ++b, data += AES_BLOCK_SIZE) {
    auto p = reinterpret_cast<__m128i*>(data);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(p), chain);
    x = _mm_xor_si128(x, rk.k[0]);
    for (uint32_t r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, rk.k[r]);
    // This ciphertext is both the output and the value XORed into the next block.
    chain = _mm_aesenclast_si128(x, rk.k[nr]);
    _mm_storeu_si128(p, chain);
  }
}

// Deciphering blocks do not depend on each other, so four run side by side.
__attribute__((target("aes,sse2"))) void cbc_decrypt_ni(const aes_ctx* ctx, const unsigned char* iv,
                                                       unsigned char* data, size_t blocks) {
  RoundKeys rk;
  load_round_keys(ctx, rk);
  const uint32_t nr = ctx->rounds;
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  size_t b = 0;
  // Six blocks, for example, make one pass here and leave two for the single-block loop below.
  for (; b + 4 <= blocks; b += 4, data += 4 * AES_BLOCK_SIZE) {
    auto p = reinterpret_cast<__m128i*>(data);
    // The ciphertexts stay in registers because the stores below overwrite them in place, while c0
    // to c2 are still to be XORed into the following blocks and c3 carries over to the next pass.
    __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1);
    __m128i c2 = _mm_loadu_si128(p + 2), c3 = _mm_loadu_si128(p + 3);
    __m128i x0 = _mm_xor_si128(c0, rk.k[0]), x1 = _mm_xor_si128(c1, rk.k[0]);
    __m128i x2 = _mm_xor_si128(c2, rk.k[0]), x3 = _mm_xor_si128(c3, rk.k[0]);
    for (uint32_t r = 1; r < nr; ++r) {
      // This instruction works on the equivalent inverse cipher, so it takes the mixed inner keys
      // of aes_dec_key as they are.
      x0 = _mm_aesdec_si128(x0, rk.k[r]);
      x1 = _mm_aesdec_si128(x1, rk.k[r]);
      x2 = _mm_aesdec_si128(x2, rk.k[r]);
      x3 = _mm_aesdec_si128(x3, rk.k[r]);
    }
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(x0, rk.k[nr]), prev));
    _mm_storeu_si128(p + 1, _mm_xor_si128(_mm_aesdeclast_si128(x1, rk.k[nr]), c0));
    _mm_storeu_si128(p + 2, _mm_xor_si128(_mm_aesdeclast_si128(x2, rk.k[nr]), c1));
    _mm_storeu_si128(p + 3, _mm_xor_si128(_mm_aesdeclast_si128(x3, rk.k[nr]), c2));
    prev = c3;
  }
  for (; b < blocks; ++b, data += AES_BLOCK_SIZE) {
    auto p = reinterpret_cast<__m128i*>(data);
    __m128i c = _mm_loadu_si128(p);
    __m128i x = _mm_xor_si128(c, rk.k[0]);
    for (uint32_t r = 1; r < nr; ++r) x = _mm_aesdec_si128(x, rk.k[r]);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(x, rk.k[nr]), prev));
    prev = c;
  }
}

#endif  // QK_AES_HAVE_X86

}  // namespace

// Expands a key of 16, 24 or 32 bytes. Another length returns 0 and sets rounds to 0, the mark of
// an unkeyed schedule.
int aes_enc_key(const unsigned char* key, unsigned length, aes_ctx* ctx) {
  if (length != 16 && length != 24 && length != 32) {
    ctx->rounds = 0;
    return 0;
  }
  const unsigned nk = length / 4;
  const unsigned nr = nk + 6;
  // Four words for each round key, one more key than rounds: 16 bytes give nk 4, nr 10 and 44
  // words; 32 bytes give nk 8, nr 14 and 60 words.
  const unsigned total = 4 * (nr + 1);
  uint32_t* w = ctx->ks;
  for (unsigned i = 0; i < nk; ++i) w[i] = load_be32(key + 4 * i);
  uint32_t rcon = 0x01;
  for (unsigned i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      // The first word of each key-length group is rotated, substituted and given a round constant
      // in its top byte. The constant doubles in the field: 0x01, 0x02 up to 0x80, then 0x1B and
      // 0x36.
      t = sub_word(std::rotl(t, 8)) ^ (rcon << 24);
      rcon = xtime(static_cast<uint8_t>(rcon));
    } else if (nk > 6 && i % nk == 4) {
      // Reached only with 32-byte keys, where nk is 8: words 12, 20, 28 and so on get an extra
      // substitution.
      t = sub_word(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  ctx->rounds = nr;
  return 1;
}

int aes_dec_key(const unsigned char* key, unsigned length, aes_ctx* ctx) {
  aes_ctx enc;
  if (!aes_enc_key(key, length, &enc)) {
    ctx->rounds = 0;
    return 0;
  }
  // The equivalent inverse cipher: round keys in reverse order, the inner ones passed
  // through InvMixColumns.
  const uint32_t nr = enc.rounds;
  for (uint32_t r = 0; r <= nr; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Reverses by whole round keys, keeping the word order within each: with 10 rounds, r = 0
      // takes words 40 to 43 and r = 10 takes words 0 to 3.
      uint32_t w = enc.ks[4 * (nr - r) + c];
      // The outer two keys are XORed in where no column mixing takes place, so they must stay
      // unmixed.
      ctx->ks[4 * r + c] = (r == 0 || r == nr) ? w : inv_mix_column(w);
    }
  }
  ctx->rounds = nr;
  std::memset(&enc, 0, sizeof enc);
  return 1;
}

// The block is read completely before anything is written, so in and out may be the same buffer.
void aes_enc_blk(const unsigned char in[AES_BLOCK_SIZE], unsigned char out[AES_BLOCK_SIZE],
                 const aes_ctx* ctx) {
  uint32_t s[4];
  load_block(s, in);
  encipher_words(s, ctx);
  store_block(out, s);
}

// Needs a schedule made by aes_dec_key; one from aes_enc_key has its keys in the wrong order for
// decipher_words.
void aes_dec_blk(const unsigned char in[AES_BLOCK_SIZE], unsigned char out[AES_BLOCK_SIZE],
                 const aes_ctx* ctx) {
  uint32_t s[4];
  load_block(s, in);
  decipher_words(s, ctx);
  store_block(out, s);
}

namespace qk::cipher::detail {

// Gives the same answer by which aes_cbc_encrypt and aes_cbc_decrypt choose their path.
bool aes_has_instructions() {
#ifdef QK_AES_HAVE_X86
  return have_aes_instructions();
#else
  return false;
#endif
}

void aes_cbc_encrypt_tables(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                            unsigned char* data, size_t blocks) {
  uint32_t chain[4];
  load_block(chain, iv);
  for (size_t b = 0; b < blocks; ++b, data += AES_BLOCK_SIZE) {
    // chain holds the previous ciphertext, or the vector for the first block; after this XOR it is
    // the cipher's input and is then enciphered in place.
    for (int i = 0; i < 4; ++i) chain[i] ^= load_be32(data + 4 * i);
    encipher_words(chain, ctx);
    store_block(data, chain);
  }
}

void aes_cbc_decrypt_tables(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                            unsigned char* data, size_t blocks) {
  uint32_t prev[4];
  load_block(prev, iv);
  for (size_t b = 0; b < blocks; ++b, data += AES_BLOCK_SIZE) {
    uint32_t cipher[4], s[4];
    load_block(cipher, data);
    // decipher_words overwrites its argument, so the ciphertext is kept apart to become prev for
    // the next block.
    std::memcpy(s, cipher, sizeof s);
    decipher_words(s, ctx);
    for (int i = 0; i < 4; ++i) s[i] ^= prev[i];
    store_block(data, s);
    std::memcpy(prev, cipher, sizeof prev);
  }
}

}  // namespace qk::cipher::detail

// Enciphers blocks * AES_BLOCK_SIZE bytes in place; zero blocks leave the data as it is. The
// vector is only read, so a caller that continues a message must pass the last ciphertext block
// itself. The schedule must be keyed, as rounds 0 is not tested here.
void aes_cbc_encrypt(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                     unsigned char* data, size_t blocks) {
#ifdef QK_AES_HAVE_X86
  if (have_aes_instructions()) return cbc_encrypt_ni(ctx, iv, data, blocks);
#endif
  qk::cipher::detail::aes_cbc_encrypt_tables(ctx, iv, data, blocks);
}

// Takes the schedule of aes_dec_key and the vector used for enciphering. Both paths must give
// identical bytes, since data may be enciphered on one machine and deciphered on another.
void aes_cbc_decrypt(const aes_ctx* ctx, const unsigned char iv[AES_BLOCK_SIZE],
                     unsigned char* data, size_t blocks) {
#ifdef QK_AES_HAVE_X86
  if (have_aes_instructions()) return cbc_decrypt_ni(ctx, iv, data, blocks);
#endif
  qk::cipher::detail::aes_cbc_decrypt_tables(ctx, iv, data, blocks);
}
