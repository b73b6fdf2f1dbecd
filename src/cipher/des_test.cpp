// Tests of the single-DES member of the cipher family: its key from the pass phrase, ECB
// over whole blocks and the rotated tail, against bytes computed apart from the library.
#include "cipher/des.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cipher/des_engine.h"
#include "cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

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

// The expected bytes were computed apart from this library, with a DES written from FIPS
// 46-3 (it reproduces the ECB example of FIPS 81, key 0123456789abcdef enciphering "Now is
// t" to 3fa40e8a984d4815, and the known answers of SP 800-20) and the pass-phrase rule:
// start from the first 8 bytes of Df_Key, XOR in each group of 8 characters' low 7 bits
// and encipher with two-key Triple DES under the first 16 bytes of Df_Key.
TEST(DesCipher, PassPhrasesGiveTheIndependentlyComputedKeys) {
  EXPECT_EQ(to_hex(key_of("secret")), "c2be5a6e29717da0");
  EXPECT_EQ(to_hex(key_of("s\xE5\x63r\xE5t")), "c2be5a6e29717da0");  // top bits do not count
  EXPECT_EQ(to_hex(key_of(kLong)), "e8ccff397f41d97d");
  EXPECT_EQ(to_hex(key_of(std::string(70, 'x').substr(0, 63).c_str())), "607354c806a5bddc");
}

TEST(DesCipher, EnciphersAsTheIndependentlyComputedBytes) {
  DES cipher;
  expect_vectors(cipher, {
      {"secret", 5, "8a0dac042e"},
      {"secret", 16, "f23264724e846871f4ae50bb58f687d6"},
      {"secret", 43,
       "f23264724e846871f4ae50bb58f687d62ad42a21999cf68d64265f28634f854c5184b62eb458472e8cedec"},
      {kLong, 5, "8a0dac042e"},
      {kLong, 16, "e79be1e290d5f4097af51a44688667b9"},
      {kLong, 43,
       "e79be1e290d5f4097af51a44688667b9b5f466be8fad81e95a226f5be0d98a06a1bd35a91dab6af88cedec"},
  });
}

TEST(DesCipher, OnlyTheFirstSixtyThreeCharactersAndTheirLowSevenBitsCount) {
  const std::string base = std::string(62, 'p') + "q";
  const Bytes plain = random_bytes(16, 2);
  EXPECT_EQ(enciphered(base.c_str(), plain), enciphered((base + "more").c_str(), plain));
  EXPECT_NE(enciphered(base.c_str(), plain), enciphered((base.substr(0, 62) + "r").c_str(), plain));
  EXPECT_EQ(enciphered("pass", plain), enciphered("p\xE1ss", plain));  // 'a' | 0x80
}

TEST(DesCipher, BlocksAreIndependent) {
  Bytes same(16, 0x5A);
  DES cipher;
  cipher.setKey(true, "ecb");
  cipher.crypt(sc(same), 16);
  EXPECT_EQ(Bytes(same.begin(), same.begin() + 8), Bytes(same.begin() + 8, same.end()));
}

TEST(DesCipher, ShortBuffersAreOnlyRotatedWhateverTheKey) {
  for (unsigned n = 1; n < 8; ++n) {
    const Bytes plain = random_bytes(n, n);
    EXPECT_EQ(enciphered("one", plain), enciphered("two", plain));
    Bytes expected = plain;
    for (auto& b : expected) b = static_cast<unsigned char>(b << 5 | b >> 3);
    EXPECT_EQ(enciphered("one", plain), expected);
  }
}

}  // namespace
}  // namespace Encryption
