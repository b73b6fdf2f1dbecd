// Tests of the Blowfish members of the cipher family: the published block vectors, the
// composition of CBC and the CFB-64 tail, and the keys taken from the MD5 digest.
#include "crypt/cipher/blowfish.h"

#include <algorithm>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include "crypt/cipher/cipher_constants.h"
#include "crypt/cipher/md5.h"
#include "crypt/cipher/test_support.h"

namespace Encryption {
namespace {

using namespace qk::cipher::test;

Bytes bf_block(const BF_KEY& ks, const unsigned char* in) {
  Bytes out(8);
  BF_ecb_encrypt(in, out.data(), &ks, BF_ENCRYPT);
  return out;
}

// The block cipher the members are built on equals Blowfish as published, halves most
// significant byte first.
TEST(Blowfish, PublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
  };
  for (const auto& c : cases) {
    const Bytes key = from_hex(c.key), plain = from_hex(c.plain);
    BF_KEY ks;
    BF_set_key(&ks, 8, key.data());
    EXPECT_EQ(to_hex(bf_block(ks, plain.data())), c.cipher);
  }
  // Key lengths of 7 and 16 bytes, the two the members use, and one byte.
  const Bytes long_key = from_hex("f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677");
  const Bytes plain = from_hex("fedcba9876543210");
  const struct {
    int length;
    const char* cipher;
  } lengths[] = {{1, "f9ad597c49db005e"}, {7, "8bb77032f960629d"}, {16, "93142887ee3be15c"}};
  for (const auto& l : lengths) {
    BF_KEY ks;
    BF_set_key(&ks, l.length, long_key.data());
    EXPECT_EQ(to_hex(bf_block(ks, plain.data())), l.cipher) << l.length;
  }
}

Bytes md5_of(const char* text) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, text, static_cast<uint32_t>(std::strlen(text)));
  MD5Final(&ctx);
  return Bytes(ctx.digest, ctx.digest + 16);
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
    const Bytes digest = md5_of("blowfish pass phrase");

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
