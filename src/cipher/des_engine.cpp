// The DES engine: subkey generation (PC-1, shifts, PC-2), the round function over combined
// S-box and permutation tables computed at compile time from the standard's tables, the
// Triple DES routines and the pass-phrase key derivations.
#include "cipher/des_engine.h"

#include <array>
#include <bit>
#include <cstring>
#include <openssl/crypto.h>

#include "cipher/byte_order.h"
#include "cipher/cipher_constants.h"

namespace Encryption {
namespace {

using qk::cipher::load_be32;
using qk::cipher::store_be32;

// Permuted choice 1 and 2 and the S-boxes and P permutation of the standard, bits numbered
// from 1 at the most significant end.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                              23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                              41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                              44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Total left rotation of the key halves before each round.
constexpr uint8_t kTotalRotation[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5,  0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// kSP[n][g]: the round function's contribution of S-box n for the 6-bit input group g
// (first expansion bit most significant): the S-box output, placed in its four bits, sent
// through P, and rotated left by one bit, the form in which desfunc holds the halves.
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int n = 0; n < 8; ++n) {
    for (int g = 0; g < 64; ++g) {
      int row = ((g >> 4) & 2) | (g & 1);
      int col = (g >> 1) & 15;
      uint32_t placed = uint32_t{kS[n][row * 16 + col]} << (28 - 4 * n);
      uint32_t permuted = 0;
      for (int i = 0; i < 32; ++i)
        if (placed & (0x80000000u >> (kP[i] - 1))) permuted |= 0x80000000u >> i;
      sp[n][g] = std::rotl(permuted, 1);
    }
  }
  return sp;
}

constexpr auto kSP = make_sp();

// The initial permutation, 16 rounds with one schedule and the final permutation over the
// two words of a block.
void desfunc(uint32_t block[2], const uint32_t* keys) {
  uint32_t leftt = block[0], right = block[1], work;

  work = ((leftt >> 4) ^ right) & 0x0f0f0f0f;
  right ^= work;
  leftt ^= work << 4;
  work = ((leftt >> 16) ^ right) & 0x0000ffff;
  right ^= work;
  leftt ^= work << 16;
  work = ((right >> 2) ^ leftt) & 0x33333333;
  leftt ^= work;
  right ^= work << 2;
  work = ((right >> 8) ^ leftt) & 0x00ff00ff;
  leftt ^= work;
  right ^= work << 8;
  right = std::rotl(right, 1);
  work = (leftt ^ right) & 0xaaaaaaaa;
  leftt ^= work;
  right ^= work;
  leftt = std::rotl(leftt, 1);

  auto f = [&](uint32_t half, const uint32_t* k) {
    uint32_t w = std::rotr(half, 4) ^ k[0];
    uint32_t v = kSP[6][w & 0x3f] | kSP[4][(w >> 8) & 0x3f] | kSP[2][(w >> 16) & 0x3f] |
                 kSP[0][(w >> 24) & 0x3f];
    w = half ^ k[1];
    v |= kSP[7][w & 0x3f] | kSP[5][(w >> 8) & 0x3f] | kSP[3][(w >> 16) & 0x3f] |
         kSP[1][(w >> 24) & 0x3f];
    return v;
  };
  for (int round = 0; round < 8; ++round) {
    leftt ^= f(right, keys);
    right ^= f(leftt, keys + 2);
    keys += 4;
  }

  right = std::rotr(right, 1);
  work = (leftt ^ right) & 0xaaaaaaaa;
  leftt ^= work;
  right ^= work;
  leftt = std::rotr(leftt, 1);
  work = ((leftt >> 8) ^ right) & 0x00ff00ff;
  right ^= work;
  leftt ^= work << 8;
  work = ((leftt >> 2) ^ right) & 0x33333333;
  right ^= work;
  leftt ^= work << 2;
  work = ((right >> 16) ^ leftt) & 0x0000ffff;
  leftt ^= work;
  right ^= work << 16;
  work = ((right >> 4) ^ leftt) & 0x0f0f0f0f;
  leftt ^= work;
  right ^= work << 4;
  block[0] = right;
  block[1] = leftt;
}

void scrunch(const unsigned char* bytes, uint32_t* words) {
  words[0] = load_be32(bytes);
  words[1] = load_be32(bytes + 4);
}

void unscrun(const uint32_t* words, unsigned char* bytes) {
  store_be32(bytes, words[0]);
  store_be32(bytes + 4, words[1]);
}

}  // namespace

DesEngine::DesEngine() = default;

DesEngine::~DesEngine() {
  OPENSSL_cleanse(KnL, sizeof KnL);
  OPENSSL_cleanse(KnR, sizeof KnR);
  OPENSSL_cleanse(Kn3, sizeof Kn3);
}

void DesEngine::deskey(const unsigned char key[8], short mode) {
  unsigned char pc1m[56], pcr[56];
  uint32_t kn[32];
  for (int j = 0; j < 56; ++j) {
    int l = kPC1[j] - 1;
    pc1m[j] = (key[l >> 3] & (0x80 >> (l & 7))) ? 1 : 0;
  }
  for (int i = 0; i < 16; ++i) {
    int m = (mode == DE1) ? (15 - i) << 1 : i << 1;
    int n = m + 1;
    kn[m] = kn[n] = 0;
    // Rotate the two 28-bit halves left by the round's total shift.
    for (int j = 0; j < 28; ++j) {
      int l = j + kTotalRotation[i];
      pcr[j] = pc1m[l < 28 ? l : l - 28];
    }
    for (int j = 28; j < 56; ++j) {
      int l = j + kTotalRotation[i];
      pcr[j] = pc1m[l < 56 ? l : l - 28];
    }
    for (int j = 0; j < 24; ++j) {
      if (pcr[kPC2[j] - 1]) kn[m] |= 0x800000u >> j;
      if (pcr[kPC2[j + 24] - 1]) kn[n] |= 0x800000u >> j;
    }
  }
  cookey(kn);
  OPENSSL_cleanse(pc1m, sizeof pc1m);
  OPENSSL_cleanse(pcr, sizeof pcr);
  OPENSSL_cleanse(kn, sizeof kn);
}

void DesEngine::cookey(const uint32_t raw[32]) {
  // Each 48-bit subkey arrives as two words of 24 bits (groups 1-4 and 5-8 of 6 bits); the
  // round function wants groups 1, 3, 5, 7 in the bytes of one word and 2, 4, 6, 8 in the
  // other, each in the low 6 bits of its byte.
  uint32_t dough[32];
  for (int i = 0; i < 16; ++i) {
    uint32_t r0 = raw[2 * i], r1 = raw[2 * i + 1];
    dough[2 * i] = ((r0 & 0x00fc0000) << 6) | ((r0 & 0x00000fc0) << 10) |
                   ((r1 & 0x00fc0000) >> 10) | ((r1 & 0x00000fc0) >> 6);
    dough[2 * i + 1] = ((r0 & 0x0003f000) << 12) | ((r0 & 0x0000003f) << 16) |
                       ((r1 & 0x0003f000) >> 4) | (r1 & 0x0000003f);
  }
  usekey(dough);
  OPENSSL_cleanse(dough, sizeof dough);
}

void DesEngine::cpkey(uint32_t into[32]) const { std::memcpy(into, KnL, sizeof KnL); }

void DesEngine::usekey(const uint32_t from[32]) { std::memcpy(KnL, from, sizeof KnL); }

void DesEngine::cp3key(uint32_t into[96]) const {
  std::memcpy(into, KnL, sizeof KnL);
  std::memcpy(into + 32, KnR, sizeof KnR);
  std::memcpy(into + 64, Kn3, sizeof Kn3);
}

void DesEngine::use3key(const uint32_t from[96]) {
  std::memcpy(KnL, from, sizeof KnL);
  std::memcpy(KnR, from + 32, sizeof KnR);
  std::memcpy(Kn3, from + 64, sizeof Kn3);
}

void DesEngine::des(const unsigned char in[8], unsigned char out[8]) const {
  uint32_t work[2];
  scrunch(in, work);
  desfunc(work, KnL);
  unscrun(work, out);
}

void DesEngine::des2key(const unsigned char key[16], short mode) {
  const short revmod = (mode == EN0) ? DE1 : EN0;
  deskey(key + 8, revmod);
  cpkey(KnR);
  deskey(key, mode);
  cpkey(Kn3);  // KnL keeps the same schedule
}

void DesEngine::des3key(const unsigned char key[24], short mode) {
  const unsigned char* first = (mode == EN0) ? key : key + 16;
  const unsigned char* third = (mode == EN0) ? key + 16 : key;
  const short revmod = (mode == EN0) ? DE1 : EN0;
  deskey(key + 8, revmod);
  cpkey(KnR);
  deskey(third, mode);
  cpkey(Kn3);
  deskey(first, mode);
}

void DesEngine::Ddes(const unsigned char in[8], unsigned char out[8]) const {
  uint32_t work[2];
  scrunch(in, work);
  desfunc(work, KnL);
  desfunc(work, KnR);
  desfunc(work, Kn3);
  unscrun(work, out);
}

void DesEngine::D2des(const unsigned char in[16], unsigned char out[16]) const {
  uint32_t w[4];
  scrunch(in, w);
  scrunch(in + 8, w + 2);
  for (const uint32_t* keys : {KnL, KnR, Kn3}) {
    if (keys != KnL) std::swap(w[1], w[2]);
    desfunc(w, keys);
    desfunc(w + 2, keys);
  }
  unscrun(w, out);
  unscrun(w + 2, out + 8);
}

void DesEngine::D3des(const unsigned char in[24], unsigned char out[24]) const {
  uint32_t w[6];
  scrunch(in, w);
  scrunch(in + 8, w + 2);
  scrunch(in + 16, w + 4);
  for (const uint32_t* keys : {KnL, KnR, Kn3}) {
    if (keys != KnL) {
      std::swap(w[1], w[2]);
      std::swap(w[3], w[4]);
    }
    desfunc(w, keys);
    desfunc(w + 2, keys);
    desfunc(w + 4, keys);
  }
  unscrun(w, out);
  unscrun(w + 2, out + 8);
  unscrun(w + 4, out + 16);
}

namespace {

// The common pattern of the pass-phrase derivations over keys of N bytes: Triple DES keyed
// with the first N bytes of Df_Key (set up by `setup`), the key starting from those bytes,
// and for each group of up to N characters (at least one group), the characters' low seven
// bits XORed in and the key replaced by its encipherment (`encipher`).
template <size_t N, typename Setup, typename Encipher>
void derive_key(DesEngine& engine, char* text, unsigned char* key, Setup setup, Encipher encipher) {
  uint32_t saved[96];
  engine.cp3key(saved);
  setup();
  std::memcpy(key, Df_Key, N);
  bool first = true;
  while (*text != '\0' || first) {
    for (size_t i = 0; i < N && *text != '\0'; ++i) {
      key[i] ^= static_cast<unsigned char>(*text & 0x7f);
      *text++ = '\0';
    }
    encipher();
    first = false;
  }
  engine.use3key(saved);
  OPENSSL_cleanse(saved, sizeof saved);
}

}  // namespace

void DesEngine::makekey(char* text, unsigned char key[8]) {
  derive_key<8>(*this, text, key, [&] { des2key(Df_Key, EN0); }, [&] { Ddes(key, key); });
}

void DesEngine::make2key(char* text, unsigned char key[16]) {
  derive_key<16>(*this, text, key, [&] { des2key(Df_Key, EN0); }, [&] { D2des(key, key); });
}

void DesEngine::make3key(char* text, unsigned char key[24]) {
  derive_key<24>(*this, text, key, [&] { des3key(Df_Key, EN0); }, [&] { D3des(key, key); });
}

}  // namespace Encryption
