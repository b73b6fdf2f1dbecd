// Tests of the single-DES member of the cipher family: its key from the pass phrase, ECB
// over whole blocks and the rotated tail.
#include "crypt/cipher/des.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "crypt/cipher/des_engine.h"
#include "crypt/cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

// Checks the DES class against DesEngine driven directly. key_of derives the 8-byte key from a
// phrase, and enciphered runs a copy of the data through a fresh DES object, so that a test can
// compare blocks with single engine calls or outputs under different phrases.
Bytes key_of(const char* phrase) {
  std::string text(phrase);
  Bytes key(8);
  DesEngine engine;
  engine.makekey(text.data(), key.data());
  return key;
}

Bytes enciphered(const char* phrase, const Bytes& plain) {
  DES cipher;
  EXPECT_EQ(cipher.setKey(true, phrase), 1);
  Bytes data = plain;
  cipher.crypt(sc(data), len(data));
  return data;
}

TEST(DesCipher, EnciphersWholeBlocksWithTheDerivedKeyAndRotatesTheTail) {
  const char* phrase = "des pass phrase";
  const Bytes key = key_of(phrase);
  // 29 bytes make three whole blocks, bytes 0 to 23, and a tail of five, bytes 24 to 28.
  const Bytes plain = random_bytes(29, 1);
  const Bytes data = enciphered(phrase, plain);
  DesEngine engine;
  engine.deskey(key.data(), EN0);
  for (int b = 0; b < 3; ++b) {
    Bytes expected(8);
    engine.des(plain.data() + 8 * b, expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + 8 * b)) << b;
  }
  // The tail bytes are rotated left by 5 bits: 0x01 becomes 0x20 and 0x08 becomes 0x01. The cast
  // drops the bits that the shift moves above the byte.
  for (int i = 24; i < 29; ++i) EXPECT_EQ(data[i], static_cast<unsigned char>(plain[i] << 5 | plain[i] >> 3));
}

TEST(DesCipher, OnlyTheFirstSixtyThreeCharactersAndTheirLowSevenBitsCount) {
  // The base has 63 characters, so "more" starts at the 64th and must change nothing, while
  // replacing the 63rd, 'q', must.
  const std::string base = std::string(62, 'p') + "q";
  const Bytes plain = random_bytes(16, 2);
  EXPECT_EQ(enciphered(base.c_str(), plain), enciphered((base + "more").c_str(), plain));
  EXPECT_NE(enciphered(base.c_str(), plain), enciphered((base.substr(0, 62) + "r").c_str(), plain));
  EXPECT_EQ(enciphered("pass", plain), enciphered("p\xE1ss", plain));  // 'a' | 0x80
}

TEST(DesCipher, BlocksAreIndependent) {
  // Two equal blocks must give equal ciphertext; with chaining the second would depend on the
  // first.
  Bytes same(16, 0x5A);
  DES cipher;
  cipher.setKey(true, "ecb");
  cipher.crypt(sc(same), 16);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + 8), Bytes(same.begin() + 8, same.end()));
}

TEST(DesCipher, ShortBuffersAreOnlyRotatedWhateverTheKey) {
  // Lengths 1 to 7 hold no whole block, so the phrase has no influence.
  for (unsigned n = 1; n < 8; ++n) {
    const Bytes plain = random_bytes(n, n);
    EXPECT_EQ(enciphered("one", plain), enciphered("two", plain));
    Bytes expected = plain;
    _enc_minicrypt(sc(expected), n, 5);
    EXPECT_EQ(enciphered("one", plain), expected);
  }
}

}  // namespace
}  // namespace Encryption
