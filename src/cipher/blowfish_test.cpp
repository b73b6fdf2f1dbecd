// Tests of the Blowfish members of the cipher family: their bytes against vectors computed
// apart from the library, the composition of CBC and the CFB-64 tail against libcrypto's
// Blowfish, and the keys taken from the MD5 digest.
#include "cipher/blowfish.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include "cipher/cipher_constants.h"
#include "cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

Bytes bf_block(const BF_KEY& ks, const unsigned char* in) {
  Bytes out(8);
  BF_ecb_encrypt(in, out.data(), &ks, BF_ENCRYPT);
  return out;
}

// The vectors were computed apart from this library and from libcrypto, with a Blowfish
// written from the published algorithm (it reproduces Eric Young's test vectors, among
// them key 0000000000000000 giving 4ef997456198dd78 and key fedcba9876543210 with
// 0123456789abcdef giving 0aceab0fc6a0a28d) and the MD5 of Python's hashlib.
TEST(Blowfish, Blowfish128GivesTheIndependentlyComputedBytes) {
  Blowfish128 cipher;
  expect_vectors(cipher, {
      {"secret", 5, "75020871cd"},
      {"secret", 16, "e77f419368a8fe0cc255dc6a9463ef18"},
      {"secret", 43,
       "e77f419368a8fe0cc255dc6a9463ef18ce696ffdaac2aa2bb4184843d4c33ff65a139234bde1a66adda068"},
      {kLong, 5, "c7bc504ce6"},
      {kLong, 16, "bcfce993124beb4ec8c9800178950ee0"},
      {kLong, 43,
       "bcfce993124beb4ec8c9800178950ee0a8c45ff1f5a910196f731f95da316fd947c7b488bd6e94dd7b73fd"},
  });
}

TEST(Blowfish, Blowfish56GivesTheIndependentlyComputedBytes) {
  Blowfish56 cipher;
  expect_vectors(cipher, {
      {"secret", 5, "4f36f43ff0"},
      {"secret", 16, "b47666c5d8fb0e5e712ebab6bfdbbe59"},
      {"secret", 43,
       "b47666c5d8fb0e5e712ebab6bfdbbe5919fac0e999362639b277b0a2588a1d5df0b7eab612add93a632a65"},
      {kLong, 5, "85b4300e91"},
      {kLong, 16, "624971dfd7792a2c8596cb36cc7b1593"},
      {kLong, 43,
       "624971dfd7792a2c8596cb36cc7b159375f82e252b0b7c701cd12c629db196fe96849c78db6cd6d52c15b3"},
  });
}

// CBC over whole blocks and the tail XORed with the encipherment of the last ciphertext
// block (the built-in vector when there is none), written out block by block.
Bytes reference(const Bytes& key, const Bytes& plain) {
  BF_KEY ks;
  BF_set_key(&ks, static_cast<int>(key.size()), key.data());
  Bytes out = plain;
  Bytes chain(cbc_iv, cbc_iv + 8);
  const size_t whole = plain.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    for (int i = 0; i < 8; ++i) out[at + i] ^= chain[i];
    chain = bf_block(ks, out.data() + at);
    std::copy(chain.begin(), chain.end(), out.begin() + static_cast<long>(at));
  }
  const Bytes stream = bf_block(ks, chain.data());
  for (size_t i = whole; i < plain.size(); ++i) out[i] ^= stream[i - whole];
  return out;
}

TEST(Blowfish, CryptIsCbcWithACfbTail) {
  for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 1001u}) {
    const Bytes plain = random_bytes(n, static_cast<uint32_t>(n));
    Blowfish128 b128;
    Blowfish56 b56;
    ASSERT_EQ(b128.setKey(true, "blowfish pass phrase"), 1);
    ASSERT_EQ(b56.setKey(true, "blowfish pass phrase"), 1);
    const Bytes digest = from_hex("e584fa4df94785f28c0ba7f306e06b28");  // MD5 of the phrase

    Bytes a = plain, b = plain;
    b128.crypt(sc(a), len(a));
    b56.crypt(sc(b), len(b));
    EXPECT_EQ(a, reference(digest, plain)) << n;
    EXPECT_EQ(b, reference(Bytes(digest.begin(), digest.begin() + 7), plain)) << n;
    EXPECT_NE(a, b);

    b128.decrypt(sc(a), len(a));
    EXPECT_EQ(a, plain);
  }
}

TEST(Blowfish, LongPassPhrasesAreDigestedWhole) {
  const std::string base(64, 'x');
  Blowfish128 a, b;
  a.setKey(true, (base + "1").c_str());
  b.setKey(true, (base + "2").c_str());
  Bytes da = random_bytes(32, 1), db = da;
  a.crypt(sc(da), 32);
  b.crypt(sc(db), 32);
  EXPECT_NE(da, db);
}

}  // namespace
}  // namespace Encryption

#pragma GCC diagnostic pop
