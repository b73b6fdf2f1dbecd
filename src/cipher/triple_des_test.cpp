// Tests of the Triple DES member of the cipher family: its key text and keys, and its
// three CBC passes with CFB-64 tails, checked against a composition written out here with
// libcrypto's single-block DES.
#include "cipher/triple_des.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <gtest/gtest.h>

#include "cipher/cipher_constants.h"
#include "cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

struct Keys {
  DES_key_schedule k1, k2;
};

Keys keys_of(const char* key_text) {
  DES_cblock a, b;
  DES_string_to_2keys(key_text, &a, &b);
  Keys k;
  DES_set_key_unchecked(&a, &k.k1);
  DES_set_key_unchecked(&b, &k.k2);
  return k;
}

void block(DES_key_schedule& ks, unsigned char* p, int direction) {
  DES_cblock in, out;
  std::memcpy(in, p, 8);
  DES_ecb_encrypt(&in, &out, &ks, direction);
  std::memcpy(p, out, 8);
}

// One CBC pass from the built-in vector over whole blocks, then the tail XORed with the
// encipherment of the built-in vector.
void pass(DES_key_schedule& ks, Bytes& data, bool encipher) {
  const size_t whole = data.size() / 8 * 8;
  unsigned char chain[8];
  std::memcpy(chain, cbc_iv, 8);
  for (size_t at = 0; at < whole; at += 8) {
    unsigned char* p = data.data() + at;
    if (encipher) {
      for (int i = 0; i < 8; ++i) p[i] ^= chain[i];
      block(ks, p, DES_ENCRYPT);
      std::memcpy(chain, p, 8);
    } else {
      unsigned char saved[8];
      std::memcpy(saved, p, 8);
      block(ks, p, DES_DECRYPT);
      for (int i = 0; i < 8; ++i) p[i] ^= chain[i];
      std::memcpy(chain, saved, 8);
    }
  }
  unsigned char stream[8];
  std::memcpy(stream, cbc_iv, 8);
  block(ks, stream, DES_ENCRYPT);
  for (size_t i = whole; i < data.size(); ++i) data[i] ^= stream[i - whole];
}

Bytes reference(const char* key_text, const Bytes& plain, bool encipher) {
  Keys k = keys_of(key_text);
  Bytes data = plain;
  pass(k.k1, data, encipher);
  pass(k.k2, data, !encipher);
  pass(k.k1, data, encipher);
  return data;
}

std::string key_text_of(const char* phrase) {
  char text[64];
  TripleDES::keyText(phrase, text);
  return std::string(text);
}

std::string hex_of(const std::string& text) { return to_hex(text.data(), text.size()); }

// The key texts and the enciphered bytes below were computed apart from this library and
// from libcrypto: MD5 from Python's hashlib, a DES written from FIPS 46-3 (it reproduces
// the ECB example of FIPS 81 and the Triple DES example of SP 800-67), and the library's
// string-to-two-keys rule written out from its description.
TEST(TripleDes, KeyTextIsTheDigestOfEightCharactersOverTheCopy) {
  // The digest of "secret" and two NUL bytes.
  EXPECT_EQ(hex_of(key_text_of("secret")), "4deab62ad8b1631c63e5acaf325787b0");
  // The digest of "12345678", then the characters from the 17th on.
  EXPECT_EQ(hex_of(key_text_of("12345678ABCDEFGHtail of the pass phrase")),
            "25d55ad283aa400af464c76d713c07ad"
            "7461696c206f6620746865207061737320706872617365");
  // A digest that starts with a zero byte leaves an empty text.
  EXPECT_EQ(key_text_of("zero297"), "");
}

TEST(TripleDes, EnciphersAsTheIndependentlyComputedBytes) {
  TripleDES cipher;
  expect_vectors(cipher, {
      {"secret", 5, "1469c6debf"},
      {"secret", 16, "269111cc8e8195c8e25b1c8af0306670"},
      {"secret", 43,
       "269111cc8e8195c8e25b1c8af030667026e97299309d13e5783279ea5687bcb5a10e497fd3de7f03246ec4"},
      {kLong, 5, "4bb54d2380"},
      {kLong, 16, "d1e5dca3e59cb94c432ac019fc91bd3d"},
      {kLong, 43,
       "d1e5dca3e59cb94c432ac019fc91bd3d67a65c2423bb4bd3b6606723a0e361a9d24ad6ab679f14707bb24f"},
      // An empty key text gives the library's keys for an empty text.
      {"zero297", 16, "de82c598d93d419fa020399ca641623c"},
  });
}

TEST(TripleDes, CharactersNineToSixteenAndAfterSixtyThreeNeverMatter) {
  const std::string head = "samehead";
  const std::string tail(47, 't');  // characters 17 to 63
  const std::string a = head + "XXXXXXXX" + tail + "after";
  const std::string b = head + "YYYYYYYY" + tail + "other";
  EXPECT_EQ(key_text_of(a.c_str()), key_text_of(b.c_str()));
  Bytes da = random_bytes(40, 1), db = da;
  TripleDES ca, cb;
  ca.setKey(true, a.c_str());
  cb.setKey(true, b.c_str());
  ca.crypt(sc(da), 40);
  cb.crypt(sc(db), 40);
  EXPECT_EQ(da, db);
}

TEST(TripleDes, ThreePassesAsWrittenOut) {
  for (const char* phrase : {"k", "triple des pass phrase", "12345678abcdefghijklmnopqrstuvwxyz"}) {
    const std::string text = key_text_of(phrase);
    for (size_t n : {1u, 5u, 7u, 8u, 9u, 16u, 23u, 24u, 100u, 1027u}) {
      const Bytes plain = random_bytes(n, static_cast<uint32_t>(n));
      TripleDES cipher;
      ASSERT_EQ(cipher.setKey(true, phrase), 1);
      Bytes data = plain;
      cipher.crypt(sc(data), len(data));
      ASSERT_EQ(data, reference(text.c_str(), plain, true)) << phrase << " " << n;
      ASSERT_EQ(cipher.setKey(false, phrase), 1);
      Bytes back = data;
      cipher.crypt(sc(back), len(back));
      ASSERT_EQ(back, plain);
      ASSERT_EQ(reference(text.c_str(), data, false), plain);
    }
  }
}

TEST(TripleDes, EachPassChainsOverTheWholeCall) {
  TripleDES cipher;
  cipher.setKey(true, "chain");
  Bytes same(16, 0x42);
  cipher.crypt(sc(same), 16);
  EXPECT_NE(Bytes(same.begin(), same.begin() + 8), Bytes(same.begin() + 8, same.end()));

  const Bytes plain = random_bytes(24, 3);
  Bytes whole = plain, pieces = plain;
  cipher.crypt(sc(whole), 24);
  for (int i = 0; i < 3; ++i) cipher.crypt(sc(pieces) + 8 * i, 8);
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 8, pieces.begin()));
  EXPECT_FALSE(std::equal(whole.begin() + 8, whole.end(), pieces.begin() + 8));
}

}  // namespace
}  // namespace Encryption

#pragma GCC diagnostic pop
