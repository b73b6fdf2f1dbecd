// Tests of the light ciphers Qwik and VCrypt1: the shared key expansion, Qwik's byte-wise
// rule, and VCrypt1's chunks, generator, key stream and byte exchange.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "cipher/cipher_constants.h"
#include "cipher/qwik.h"
#include "cipher/test_support.h"
#include "cipher/vcrypt.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

// Checks two light ciphers against independent reference code built here from the same rules. The
// four-byte key from the shared expansion feeds both: the Qwik test applies XOR and rotation
// directly, while the VCrypt1 tests seed a generator from key and chunk length and rebuild each
// chunk from it. Ciphertext from the real objects is compared with that model, and deciphering
// must then restore the input.
unsigned char rotl8(unsigned char c, int n) { return static_cast<unsigned char>(c << n | c >> (8 - n)); }

Bytes qwik_key(const char* text) {
  Bytes key(4);
  EXPECT_EQ(enc_qwik_key(key.data(), text), 1);
  return key;
}

TEST(QwikKey, PicksFourCharactersAndRotatesThem) {
  // A lone character fills all four places and only the rotation differs: 'A' is 0x41, so the key
  // is 14 0A 05 82.
  EXPECT_EQ(qwik_key("A"), (Bytes{rotl8('A', 4), rotl8('A', 3), rotl8('A', 2), rotl8('A', 1)}));
  // Two characters: positions 1, 1, 0 and 0.
  EXPECT_EQ(qwik_key("xy"), (Bytes{rotl8('y', 4), rotl8('y', 3), rotl8('x', 2), rotl8('x', 1)}));
  // Eleven or more: positions 1, 4, 7 and 10 only.
  EXPECT_EQ(qwik_key("a1bc2de3fg4hij"), (Bytes{rotl8('1', 4), rotl8('2', 3), rotl8('3', 2), rotl8('4', 1)}));
  // The second phrase has exactly eleven characters, so position 10 is its last; both phrases hold
  // 1, 2, 3, 4 at the four positions read.
  EXPECT_EQ(qwik_key("a1bc2de3fg4hij"), qwik_key("Z1YX2WV3UT4"));
  // Bytes with the top bit set rotate as unsigned bytes.
  EXPECT_EQ(qwik_key("\xF0\x81")[0], rotl8(0x81, 4));
}

// Each call builds a fresh object, so no cipher state carries over between the enciphering and
// deciphering steps of a test.
std::unique_ptr<Algorithm> keyed(Algorithm::Type type, const char* phrase, bool encipher) {
  auto c = Algorithm::create(type);
  EXPECT_EQ(c->setKey(encipher, phrase), 1);
  return c;
}

TEST(Qwik, EachByteDependsOnItselfTheKeyAndItsPositionModFour) {
  const char* phrase = "qwik pass phrase";
  const Bytes key = qwik_key(phrase);
  Bytes all(1024);
  // 7 is odd, so each run of 256 holds every byte value once; adding i / 256 shifts the runs so
  // that each of the four key bytes meets all 256 values over the 1024 bytes.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(i * 7 + i / 256);
  Bytes data = all;
  keyed(Algorithm::eQwik, phrase, true)->crypt(sc(data), len(data));
  for (size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(data[i], rotl8(static_cast<unsigned char>(all[i] ^ key[i % 4]), 5)) << i;
  keyed(Algorithm::eQwik, phrase, false)->crypt(sc(data), len(data));
  EXPECT_EQ(data, all);
  // The key index starts again at every call.
  Bytes piece(all.begin() + 1, all.begin() + 5);
  keyed(Algorithm::eQwik, phrase, true)->crypt(sc(piece), 4);
  // In the long run all[1] met key[1]; as the first byte of its own call it meets key[0].
  EXPECT_EQ(piece[0], rotl8(static_cast<unsigned char>(all[1] ^ key[0]), 5));
}

// The generator written with 64-bit arithmetic: s' = A * s mod M.
int32_t step(int32_t s) { return static_cast<int32_t>(int64_t{vcrypt1_A} * s % vcrypt1_M); }

int32_t first_state(const Bytes& key, unsigned n) {
  // The sum wraps in 32 unsigned bits and is then read as signed: key 0x7FFFFFFF with n = 1 gives
  // -2^31. Holding it in 64 bits lets M be added without overflow.
  int64_t seed = static_cast<int32_t>((uint32_t{key[0]} << 24 | uint32_t{key[1]} << 16 | uint32_t{key[2]} << 8 | key[3]) + n);
  if (seed <= 0) seed += vcrypt1_M;
  return step(static_cast<int32_t>(seed));
}

// VCrypt1 over one chunk, written out: exchange, then key stream (enciphering).
Bytes vcrypt_chunk(const Bytes& key, Bytes chunk) {
  const size_t n = chunk.size();
  // Only even offsets in the first half trade with their mirror: for n = 9, 0 with 8 and 2 with 6.
  // One byte stays put.
  for (size_t i = 0; i < n / 2; i += 2) std::swap(chunk[i], chunk[n - 1 - i]);
  int32_t s = first_state(key, static_cast<unsigned>(n));
  for (size_t i = 0; i < n; ++i) {
    chunk[i] ^= static_cast<unsigned char>(static_cast<uint32_t>(s) >> (24 - 8 * (i % 4)));
    // A state serves four bytes, top byte first, so nine bytes use three states.
    if (i % 4 == 3) s = step(s);
  }
  return chunk;
}

TEST(VCrypt1, OneByteIsXoredWithTheTopByteOfTheFirstState) {
  const char* phrase = "vcrypt";
  const Bytes key = qwik_key(phrase);
  // With one byte there is no exchange, so the result shows the seeding and first step alone.
  Bytes data{0x3C};
  keyed(Algorithm::eVCrypt1, phrase, true)->crypt(sc(data), 1);
  EXPECT_EQ(data[0], static_cast<unsigned char>(0x3C ^ (static_cast<uint32_t>(first_state(key, 1)) >> 24)));
}

TEST(VCrypt1, ChunksAsWrittenOut) {
  const char* phrase = "a VCrypt1 pass phrase";
  const Bytes key = qwik_key(phrase);
  // The sizes straddle the four-byte state and the 1024-byte chunk; 1025 leaves a one-byte last
  // chunk, which is seeded with its own length.
  for (size_t n : {2u, 3u, 4u, 5u, 9u, 100u, 1023u, 1024u, 1025u, 2048u, 3000u}) {
    const Bytes plain = random_bytes(n, static_cast<uint32_t>(n));
    Bytes data = plain;
    keyed(Algorithm::eVCrypt1, phrase, true)->crypt(sc(data), len(data));
    Bytes expected;
    for (size_t at = 0; at < n; at += 1024) {
      Bytes chunk(plain.begin() + static_cast<long>(at), plain.begin() + static_cast<long>(std::min(n, at + 1024)));
      chunk = vcrypt_chunk(key, chunk);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ(data, expected) << n;
  }
}

TEST(VCrypt1, FullChunksMeetTheSameKeyStream) {
  // Zero bytes are unchanged by the exchange, so the output is the bare key stream; equal chunk
  // lengths give equal seeds.
  Bytes data(2048, 0);
  keyed(Algorithm::eVCrypt1, "same", true)->crypt(sc(data), 2048);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, data.begin() + 1024));
}

TEST(VCrypt1, ProceduralForm) {
  encblk* state = vcrypt_open();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(vcrypt_setkey(state, true, ""), 0);
  EXPECT_EQ(vcrypt_setkey(state, true, nullptr), 0);
  EXPECT_EQ(vcrypt_setkey(nullptr, true, "k"), 0);
  EXPECT_EQ(vcrypt_crypt(nullptr, nullptr, 0), 0);
  // The same state must still accept a good phrase after the refused ones.
  ASSERT_EQ(vcrypt_setkey(state, true, "procedural"), 1);
  // 1500 bytes make one full chunk and a short one of 476.
  const Bytes plain = random_bytes(1500, 1);
  Bytes data = plain, by_class = plain;
  EXPECT_EQ(vcrypt_crypt(state, sc(data), len(data)), 1);
  keyed(Algorithm::eVCrypt1, "procedural", true)->crypt(sc(by_class), len(by_class));
  EXPECT_EQ(data, by_class);
  ASSERT_EQ(vcrypt_setkey(state, false, "procedural"), 1);
  EXPECT_EQ(vcrypt_crypt(state, sc(data), len(data)), 1);
  EXPECT_EQ(data, plain);
  EXPECT_EQ(vcrypt_close(state), 1);
  EXPECT_EQ(vcrypt_close(nullptr), 1);
}

TEST(VCrypt1, KeysWithTheTopBitSetStillRoundTrip) {
  // Key bytes with the top bit set make the seed negative before M is added; the extreme
  // seed -2^31 (key 0x7FFFFFFF and a 1-byte chunk) still gives a usable, reversible stream.
  for (const char* phrase : {"\xFF\xF7\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x80\x90\xA0\xB0", "\x08\x09"}) {
    // The first phrase yields key 7F FF FF FF, since 0xF7 rotated by 4 is 0x7F, so n = 1 reaches
    // the extreme seed. The last yields 90 48 20 10, negative from the start.
    for (size_t n : {1u, 3u, 1024u, 1030u}) {
      const Bytes plain = random_bytes(n, static_cast<uint32_t>(n));
      Bytes data = plain;
      keyed(Algorithm::eVCrypt1, phrase, true)->crypt(sc(data), len(data));
      keyed(Algorithm::eVCrypt1, phrase, false)->crypt(sc(data), len(data));
      EXPECT_EQ(data, plain);
    }
  }
}

TEST(VCrypt1, SameKeyAsQwikForPhrasesAgreeingAtTheFourPositions) {
  const Bytes plain = random_bytes(300, 4);
  Bytes a = plain, b = plain;
  keyed(Algorithm::eVCrypt1, "a1bc2de3fg4hij", true)->crypt(sc(a), 300);
  keyed(Algorithm::eVCrypt1, "Z1YX2WV3UT4", true)->crypt(sc(b), 300);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace Encryption
