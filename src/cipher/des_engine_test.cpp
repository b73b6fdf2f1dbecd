// Tests of the DES engine: the standard's known answer, agreement with libcrypto's DES on
// random keys and blocks, the Triple DES routines and the pass-phrase derivations.
#include "cipher/des_engine.h"

#include <algorithm>
#include <cstring>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <gtest/gtest.h>

#include "cipher/cipher_constants.h"
#include "cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

// One block through libcrypto's DES.
Bytes ref_des(const unsigned char* key, const unsigned char* block, bool encipher) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule ks;
  // The unchecked form builds the schedule without testing parity or weak keys. Random key bytes
  // need this: all eight bytes have odd parity only about once in 256 keys.
  DES_set_key_unchecked(&k, &ks);
  DES_cblock in, out;
  std::memcpy(in, block, 8);
  DES_ecb_encrypt(&in, &out, &ks, encipher ? DES_ENCRYPT : DES_DECRYPT);
  return Bytes(out, out + 8);
}

TEST(DesEngine, StandardKnownAnswer) {
  const Bytes key = from_hex("133457799BBCDFF1");
  Bytes block = from_hex("0123456789ABCDEF");
  DesEngine engine;
  engine.deskey(key.data(), EN0);
  engine.des(block.data(), block.data());
  EXPECT_EQ(to_hex(block), "85e813540f0ab405");
  // The block still holds the ciphertext, so re-keying the same engine with DE1 must bring the
  // plaintext back. Both des calls work in place, with input and output the same buffer.
  engine.deskey(key.data(), DE1);
  engine.des(block.data(), block.data());
  EXPECT_EQ(to_hex(block), "0123456789abcdef");
}

TEST(DesEngine, MoreStandardVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
      {"10316E028C8F3B4A", "0000000000000000", "82DCBAFBDEAB6602"},
  };
  for (const auto& c : cases) {
    const Bytes key = from_hex(c.key);
    Bytes block = from_hex(c.plain);
    DesEngine engine;
    engine.deskey(key.data(), EN0);
    engine.des(block.data(), block.data());
    // The comparison is on bytes because the table is in upper-case hex while to_hex writes lower
    // case.
    EXPECT_EQ(block, from_hex(c.cipher)) << c.key;
  }
}

// The published examples, written out: FIPS 81's ECB example and SP 800-67's three-key
// Triple DES example, each three blocks enciphered and deciphered back.
TEST(DesEngine, PublishedExamples) {
  // The key is 8 bytes for single DES and 24 for Triple DES. The text must be exactly 24
  // characters, and its spelling is part of the vector: changing a letter changes the expected
  // ciphertext.
  const struct {
    const char* key;
    std::string text;
    const char* cipher[3];
    bool triple;
  } examples[] = {
      {"0123456789abcdef", "Now is the time for all ",
       {"3fa40e8a984d4815", "6a271787ab8883f9", "893d51ec4b563b53"}, false},
      {"0123456789abcdef23456789abcdef01456789abcdef0123", "The qufck brown fox jump",
       {"a826fd8ce53b855f", "cce21c8112256fe6", "68d5c05dd9b6b900"}, true},
  };
  DesEngine engine;
  for (const auto& e : examples) {
    const Bytes key = from_hex(e.key);
    for (int b = 0; b < 3; ++b) {
      // Block b takes characters 8b to 8b + 7, so b = 2 covers 16 to 23.
      Bytes block(e.text.begin() + 8 * b, e.text.begin() + 8 * b + 8);
      // The order matters: EN0 turns the block into ciphertext, and DE1 then works on that same
      // block. The key is set again on every pass because the DE1 pass of the previous block left
      // a deciphering schedule.
      for (short mode : {EN0, DE1}) {
        if (e.triple) {
          engine.des3key(key.data(), mode);
          engine.Ddes(block.data(), block.data());
        } else {
          engine.deskey(key.data(), mode);
          engine.des(block.data(), block.data());
        }
        if (mode == EN0) {
          EXPECT_EQ(to_hex(block), e.cipher[b]) << e.key << " " << b;
        }
      }
      EXPECT_EQ(std::string(block.begin(), block.end()), e.text.substr(8 * b, 8));
    }
  }
}

TEST(DesEngine, AgreesWithLibcryptoAndIgnoresParityBits) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    const Bytes key = random_bytes(8, seed);
    // Plaintext seeds run from 1000 to 1199 and key seeds from 0 to 199, so a key and a block
    // never come from the same seed.
    const Bytes plain = random_bytes(8, seed + 1000);
    DesEngine engine;
    engine.deskey(key.data(), EN0);
    Bytes block = plain;
    engine.des(block.data(), block.data());
    ASSERT_EQ(block, ref_des(key.data(), plain.data(), true)) << seed;

    Bytes flipped = key;
    // The lowest bit of each key byte is parity, which DES leaves out of its schedule. A byte 0x13
    // becomes 0x12 and must still give the same ciphertext.
    for (auto& b : flipped) b ^= 1;
    DesEngine other;
    other.deskey(flipped.data(), EN0);
    Bytes again = plain;
    other.des(again.data(), again.data());
    ASSERT_EQ(again, block);

    // The block has held the ciphertext since the first des call, so this checks the round trip on
    // the engine that enciphered it.
    engine.deskey(key.data(), DE1);
    engine.des(block.data(), block.data());
    ASSERT_EQ(block, plain);
  }
}

TEST(DesEngine, RegistersCopyOutAndBackIn) {
  const Bytes key = random_bytes(24, 1);
  DesEngine engine;
  engine.des3key(key.data(), EN0);
  // Three schedules of 32 words each, two words for each of the 16 rounds.
  uint32_t saved[96];
  engine.cp3key(saved);
  uint32_t single[32];
  engine.cpkey(single);
  // The size compared is 128 bytes, so cpkey must return the same words as the first third of what
  // cp3key returns.
  EXPECT_EQ(std::memcmp(single, saved, sizeof single), 0);

  const Bytes plain = random_bytes(8, 2);
  Bytes expected(8);
  engine.Ddes(plain.data(), expected.data());

  DesEngine copy;
  // This engine has not seen the key bytes, so a matching result can come only from the copied
  // registers.
  copy.use3key(saved);
  Bytes got(8);
  copy.Ddes(plain.data(), got.data());
  EXPECT_EQ(got, expected);

  // usekey replaces KnL only.
  copy.deskey(key.data() + 16, EN0);
  // The deskey call put another key's schedule in place of the first one, and usekey brings the
  // saved one back. Ddes can match again only if the second and third schedules from use3key
  // outlasted both calls.
  copy.usekey(single);
  copy.Ddes(plain.data(), got.data());
  EXPECT_EQ(got, expected);
}

// Triple DES with keys k1, k2, k3 (k3 = k1 for two keys): E(k1), D(k2), E(k3) per block.
Bytes ref_ede(const Bytes& key, const unsigned char* block, bool two_keys, bool encipher) {
  const unsigned char* k1 = key.data();
  const unsigned char* k2 = key.data() + 8;
  // With two keys, bytes 16 to 23 are not read, so a 16-byte key is enough; ref_makekey relies on
  // this.
  const unsigned char* k3 = two_keys ? k1 : key.data() + 16;
  if (encipher) {
    Bytes b = ref_des(k1, block, true);
    b = ref_des(k2, b.data(), false);
    return ref_des(k3, b.data(), true);
  }
  // Deciphering undoes the stages from last to first with each direction reversed: D(k3), E(k2),
  // D(k1).
  Bytes b = ref_des(k3, block, false);
  b = ref_des(k2, b.data(), true);
  return ref_des(k1, b.data(), false);
}

TEST(DesEngine, TripleDesRoutines) {
  // The two-key checks use the first 16 key bytes and the three-key checks all 24. Ddes reads 8
  // bytes of the plaintext, D2des 16 and D3des 24.
  const Bytes key = random_bytes(24, 3);
  const Bytes plain = random_bytes(24, 4);
  DesEngine engine;

  engine.des2key(key.data(), EN0);
  Bytes one(8);
  engine.Ddes(plain.data(), one.data());
  EXPECT_EQ(one, ref_ede(key, plain.data(), true, true));
  engine.des2key(key.data(), DE1);
  engine.Ddes(one.data(), one.data());
  EXPECT_EQ(one, Bytes(plain.begin(), plain.begin() + 8));

  engine.des3key(key.data(), EN0);
  engine.Ddes(plain.data(), one.data());
  EXPECT_EQ(one, ref_ede(key, plain.data(), false, true));
  engine.des3key(key.data(), DE1);
  engine.Ddes(one.data(), one.data());
  EXPECT_EQ(one, Bytes(plain.begin(), plain.begin() + 8));

  // D2des and D3des exchange words between the blocks between the three stages, so
  // they are not block-wise Triple DES; deciphering set-ups undo them.
  Bytes two(16);
  engine.des2key(key.data(), EN0);
  engine.D2des(plain.data(), two.data());
  // The ciphertext of D2des is not interchangeable with that of Ddes, even under the same key.
  // Data enciphered by one must be deciphered by the same one.
  EXPECT_NE(Bytes(two.begin(), two.begin() + 8), ref_ede(key, plain.data(), true, true));
  engine.des2key(key.data(), DE1);
  engine.D2des(two.data(), two.data());
  EXPECT_EQ(two, Bytes(plain.begin(), plain.begin() + 16));

  Bytes three(24);
  engine.des3key(key.data(), EN0);
  engine.D3des(plain.data(), three.data());
  engine.des3key(key.data(), DE1);
  engine.D3des(three.data(), three.data());
  EXPECT_EQ(three, plain);
}

TEST(DesEngine, D2desExchangesTheMiddleWords) {
  // With every stage's schedule the same, the exchanges can be replayed with single DES.
  const Bytes key = random_bytes(8, 5);
  const Bytes plain = random_bytes(16, 6);
  DesEngine engine;
  engine.deskey(key.data(), EN0);
  uint32_t same[96];
  engine.cpkey(same);
  // The offset counts words and the length counts bytes: 32 words of 4 bytes are 128. All three
  // stages then hold an enciphering schedule, so the replay needs no deciphering stage in the
  // middle.
  std::memcpy(same + 32, same, 128);
  std::memcpy(same + 64, same, 128);
  engine.use3key(same);
  Bytes got(16);
  engine.D2des(plain.data(), got.data());

  Bytes b = plain;
  auto stage = [&] {
    engine.des(b.data(), b.data());
    engine.des(b.data() + 8, b.data() + 8);
  };
  // Bytes 4 to 7 trade places with bytes 8 to 11: the right half of the first block with the left
  // half of the second.
  auto exchange = [&] { std::swap_ranges(b.begin() + 4, b.begin() + 8, b.begin() + 8); };
  // Three stages with an exchange in each of the two gaps; none follows the last stage.
  stage();
  exchange();
  stage();
  exchange();
  stage();
  EXPECT_EQ(got, b);
}

// The derivation written out with single-block libcrypto DES as Triple DES.
Bytes ref_makekey(const char* text) {
  const Bytes df(Df_Key, Df_Key + 16);
  Bytes key(Df_Key, Df_Key + 8);
  size_t n = std::strlen(text), at = 0;
  // The body runs before the test, so an empty text still gets one encipherment. Lengths 0 to 8
  // take one round and length 9 takes two.
  do {
    // A short last group changes only the leading key bytes: for \"123456789\" the second round
    // XORs just key[0]. The other bytes go on from the previous round.
    for (size_t i = 0; i < 8 && at < n; ++i, ++at) key[i] ^= static_cast<unsigned char>(text[at] & 0x7f);
    key = ref_ede(df, key.data(), true, true);
  } while (at < n);
  return key;
}

TEST(DesEngine, MakekeyDerivesAndConsumesTheText) {
  // The lengths are 0, 1, 8, 9 and 40: empty, a partial group, one full group, one character over,
  // and five full groups.
  for (const char* phrase : {"", "a", "12345678", "123456789", "a much longer pass phrase of many groups"}) {
    // makekey overwrites its text with zeros, so it gets a writable copy and the literal stays
    // intact for ref_makekey.
    std::string text = phrase;
    Bytes key(8);
    DesEngine engine;
    engine.makekey(text.data(), key.data());
    EXPECT_EQ(key, ref_makekey(phrase)) << phrase;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\0'), static_cast<long>(text.size()));
  }
}

TEST(DesEngine, MakekeyLeavesTheRegistersAlone) {
  const Bytes key = random_bytes(24, 7);
  DesEngine engine;
  engine.des3key(key.data(), EN0);
  uint32_t before[96], after[96];
  engine.cp3key(before);
  // Each derivation gets its own array, since makekey clears the text it is given. The 24-byte
  // output is large enough for the longest of the three keys.
  char text[] = "phrase";
  unsigned char out[24];
  engine.makekey(text, out);
  char text2[] = "phrase";
  engine.make2key(text2, out);
  char text3[] = "phrase";
  engine.make3key(text3, out);
  engine.cp3key(after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
}

TEST(DesEngine, MultiKeyDerivationsFollowTheSamePattern) {
  // One group of characters: the key is the Triple DES encipherment of the Df_Key prefix
  // XORed with the characters' low seven bits.
  DesEngine engine;
  // The literal is split because a hex escape takes in every hex digit that follows, and b to f
  // are hex digits. 0xC1 without its top bit is 0x41, 'A'.
  char text2[] = "\xC1" "bcdefghijklmnop";  // top bit of the first character is dropped
  unsigned char key2[16];
  engine.make2key(text2, key2);
  unsigned char expected2[16];
  std::memcpy(expected2, Df_Key, 16);
  const char* chars2 = "Abcdefghijklmnop";
  for (int i = 0; i < 16; ++i) expected2[i] ^= static_cast<unsigned char>(chars2[i]);
  // A second engine does the reference work, so nothing it loads can affect the engine under test.
  DesEngine ref;
  ref.des2key(Df_Key, EN0);
  ref.D2des(expected2, expected2);
  EXPECT_EQ(Bytes(key2, key2 + 16), Bytes(expected2, expected2 + 16));

  // With no characters nothing is XORed in, and the key is one D3des encipherment of the first 24
  // bytes of Df_Key.
  char text3[] = "";
  unsigned char key3[24];
  engine.make3key(text3, key3);
  unsigned char expected3[24];
  ref.des3key(Df_Key, EN0);
  ref.D3des(Df_Key, expected3);
  EXPECT_EQ(Bytes(key3, key3 + 24), Bytes(expected3, expected3 + 24));
}

}  // namespace
}  // namespace Encryption

#pragma GCC diagnostic pop
