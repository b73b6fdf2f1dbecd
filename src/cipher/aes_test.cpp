// Tests of the AES engine and the AES members of the cipher family: the standard's block
// vectors, CBC vectors with a raw key and vector, tails, and the pass-phrase keys.
#include "cipher/aes.h"

#include <openssl/evp.h>

#include <cstring>

#include <gtest/gtest.h>

#include "cipher/aes_engine.h"
#include "cipher/cipher_constants.h"
#include "cipher/md5.h"
#include "cipher/sha2.h"
#include "cipher/test_support.h"

namespace {

using namespace qk::cipher::test;

// AES-CBC over whole blocks by libcrypto, no padding.
Bytes openssl_cbc(const Bytes& key, const unsigned char* iv, const Bytes& data, bool encipher) {
  // The key's length alone picks the variant, and anything that is not 16 or 24 bytes falls
  // through to AES-256. libcrypto then reads 32 bytes from the key, so a caller must not pass a
  // shorter one by that route.
  const EVP_CIPHER* kind = key.size() == 16 ? EVP_aes_128_cbc()
                           : key.size() == 24 ? EVP_aes_192_cbc()
                                              : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EXPECT_EQ(EVP_CipherInit_ex(ctx, kind, nullptr, key.data(), iv, encipher ? 1 : 0), 1);
  // With padding on, enciphering whole blocks would add a block of padding and the result could
  // not match the in-place runs. With it off, the final call succeeds only if the data is a
  // multiple of 16 bytes.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes out(data.size() + 16);
  int n = 0, m = 0;
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
  EVP_CIPHER_CTX_free(ctx);
  // Padding being off, the final call adds nothing, so this trims the spare 16 bytes and leaves
  // the result as long as the input.
  out.resize(static_cast<size_t>(n + m));
  return out;
}

TEST(AesEngine, StandardBlockVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  const Bytes plain = from_hex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    const Bytes key = from_hex(c.key);
    // A schedule serves one direction only, so the round trip needs two built from the same key.
    aes_ctx enc, dec;
    ASSERT_EQ(aes_enc_key(key.data(), len(key), &enc), 1);
    ASSERT_EQ(aes_dec_key(key.data(), len(key), &dec), 1);
    // Both block calls below read and write this one buffer, which also tests that `in` and `out`
    // may be the same block.
    Bytes block = plain;
    aes_enc_blk(block.data(), block.data(), &enc);
    EXPECT_EQ(to_hex(block), c.cipher);
    aes_dec_blk(block.data(), block.data(), &dec);
    EXPECT_EQ(block, plain);
  }
}

TEST(AesEngine, RefusesOtherKeyLengths) {
  // Filled to 33 bytes so that even the longest refused length lies within real memory.
  const Bytes key(33, 1);
  for (unsigned n : {0u, 8u, 15u, 17u, 20u, 31u, 33u}) {
    // The schedule starts uninitialised, so the check on the round count relies on the refusal
    // itself writing the 0.
    aes_ctx ctx;
    EXPECT_EQ(aes_enc_key(key.data(), n, &ctx), 0) << n;
    EXPECT_EQ(ctx.rounds, 0u);
    EXPECT_EQ(aes_dec_key(key.data(), n, &ctx), 0) << n;
  }
}

// The CBC runs take the processor's AES instructions where it has them; the block
// functions and the table-driven runs never do. All must agree with libcrypto.
TEST(AesEngine, CbcRunsAgreeWithBlockFunctionsAndLibcrypto) {
  for (unsigned key_size : {16u, 24u, 32u}) {
    // Small counts give runs that handle blocks in groups both full groups and leftovers. The long
    // counts do the same at length: 257 leaves one block over from groups of 2, 4 or 8.
    for (size_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 64u, 257u}) {
      // The second argument differs for each pair of key size and count, since the counts stay
      // below 1000: 16 and 257 give 16257, short of the 24001 where the next key size begins.
      const Bytes key = random_bytes(key_size, key_size * 1000 + static_cast<uint32_t>(blocks));
      const Bytes iv = random_bytes(16, static_cast<uint32_t>(blocks));
      const Bytes plain = random_bytes(blocks * 16, 7);
      aes_ctx enc, dec;
      aes_enc_key(key.data(), key_size, &enc);
      aes_dec_key(key.data(), key_size, &dec);

      // CBC built by hand from the single-block function: XOR with the previous ciphertext block,
      // encipher, and keep the result as the next chain value. It is the reference for both runs.
      Bytes by_blocks = plain;
      unsigned char chain[16];
      std::memcpy(chain, iv.data(), 16);
      for (size_t b = 0; b < blocks; ++b) {
        unsigned char* p = by_blocks.data() + 16 * b;
        for (int i = 0; i < 16; ++i) p[i] ^= chain[i];
        aes_enc_blk(p, p, &enc);
        std::memcpy(chain, p, 16);
      }
      Bytes run = plain, tables = plain;
      aes_cbc_encrypt(&enc, iv.data(), run.data(), blocks);
      qk::cipher::detail::aes_cbc_encrypt_tables(&enc, iv.data(), tables.data(), blocks);
      ASSERT_EQ(run, by_blocks) << key_size << "/" << blocks;
      ASSERT_EQ(tables, by_blocks);
      ASSERT_EQ(run, openssl_cbc(key, iv.data(), plain, true));

      // Both buffers hold ciphertext at this point, so each run deciphers what its own enciphering
      // counterpart made.
      aes_cbc_decrypt(&dec, iv.data(), run.data(), blocks);
      qk::cipher::detail::aes_cbc_decrypt_tables(&dec, iv.data(), tables.data(), blocks);
      ASSERT_EQ(run, plain);
      ASSERT_EQ(tables, plain);
      Bytes back = by_blocks;
      // The test comes before the decrement, so the body sees `blocks - 1` down to 0 and the
      // unsigned index is never used after wrapping.
      for (size_t b = blocks; b-- > 0;) {
        unsigned char* p = back.data() + 16 * b;
        aes_dec_blk(p, p, &dec);
        // The previous ciphertext comes from `by_blocks`, which stays enciphered, and not from
        // `back`, which is being overwritten with plaintext. Block 0 has no predecessor and takes
        // the vector.
        const unsigned char* prev = b == 0 ? iv.data() : by_blocks.data() + 16 * (b - 1);
        for (int i = 0; i < 16; ++i) p[i] ^= prev[i];
      }
      ASSERT_EQ(back, plain);
    }
  }
}

// Four blocks, 64 bytes, as 128 hex digits; each line of the literal holds two blocks.
constexpr const char* kSp80038aPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(AesCipher, RawKeyAndVectorGiveNistCbcVectors) {
  struct Case {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
       "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
       "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  // Declared outside the loops because the ciphers keep only a pointer to these bytes, which must
  // outlive every call that uses them.
  Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  for (const auto& c : cases) {
    // Both classes must give the same vectors for all three key sizes: with a raw key, the length
    // passed to setEncKey picks the variant, not the class.
    for (bool aes256 : {false, true}) {
      std::unique_ptr<Encryption::AES> cipher =
          aes256 ? std::make_unique<Encryption::AES256>() : std::make_unique<Encryption::AES>();
      Bytes key = from_hex(c.key);
      ASSERT_EQ(cipher->setEncKey(reinterpret_cast<const signed char*>(key.data()), static_cast<int>(key.size()), true), 1);
      cipher->setCbcKey(sc(iv));
      Bytes data = from_hex(kSp80038aPlain);
      ASSERT_EQ(cipher->crypt(sc(data), len(data)), 1);
      EXPECT_EQ(to_hex(data), c.cipher);
      // Two blocks alone give the first two blocks of the vector.
      Bytes two = from_hex(std::string(kSp80038aPlain, 64));
      // This call must restart from the vector. Had the chain carried on from the crypt call
      // above, the first block would already differ.
      cipher->encrypt(sc(two), 32);
      EXPECT_EQ(to_hex(two), std::string(c.cipher, 64));

      // Keying again with `false` turns crypt round to deciphering. The vector is not set again,
      // so this also shows that it survives a change of key.
      ASSERT_EQ(cipher->setEncKey(reinterpret_cast<const signed char*>(key.data()), static_cast<int>(key.size()), false), 1);
      ASSERT_EQ(cipher->crypt(sc(data), len(data)), 1);
      EXPECT_EQ(to_hex(data), kSp80038aPlain);
    }
  }
}

TEST(AesCipher, DefaultVectorIsTheBuiltInOne) {
  Encryption::AES cipher;
  const Bytes key = random_bytes(16, 1);
  ASSERT_EQ(cipher.setEncKey(reinterpret_cast<const signed char*>(key.data()), 16, true), 1);
  // 160 bytes are ten whole blocks, so there is no tail, which the unpadded libcrypto helper could
  // not handle.
  const Bytes plain = random_bytes(160, 2);
  Bytes data = plain;
  cipher.crypt(sc(data), len(data));
  EXPECT_EQ(data, openssl_cbc(key, Encryption::default_cbc_iv, plain, true));
}

TEST(AesCipher, VectorIsReadFromTheCallersBytesAtEachCall) {
  Encryption::AES cipher;
  const Bytes key = random_bytes(16, 3);
  cipher.setEncKey(reinterpret_cast<const signed char*>(key.data()), 16, true);
  Bytes iv = random_bytes(16, 4);
  cipher.setCbcKey(sc(iv));
  const Bytes plain = random_bytes(32, 5);
  Bytes first = plain;
  cipher.encrypt(sc(first), 32);
  EXPECT_EQ(first, openssl_cbc(key, iv.data(), plain, true));
  // The caller's array is changed without a second setCbcKey call. The next encrypt must see the
  // new byte, which holds only while the cipher reads through the pointer and keeps no copy.
  iv[0] ^= 1;
  Bytes second = plain;
  cipher.encrypt(sc(second), 32);
  EXPECT_EQ(second, openssl_cbc(key, iv.data(), plain, true));
  EXPECT_NE(first, second);
  // The object was keyed for enciphering, yet decrypt works without keying again, and it uses the
  // vector as it now stands.
  cipher.decrypt(sc(second), 32);
  EXPECT_EQ(second, plain);
}

TEST(AesCipher, RawKeyRefusals) {
  Encryption::AES cipher;
  ASSERT_EQ(cipher.setKey(true, "kept"), 1);
  Encryption::AES reference;
  ASSERT_EQ(reference.setKey(true, "kept"), 1);
  const signed char key[40] = {};
  // All three refused calls ask for deciphering. If one changed the direction before failing, the
  // crypt call below would decipher and the comparison with `reference` would fail.
  EXPECT_EQ(cipher.setEncKey(nullptr, 16, false), 0);
  EXPECT_EQ(cipher.setEncKey(key, 20, false), 0);
  EXPECT_EQ(cipher.setEncKey(key, -16, false), 0);
  // 50 bytes are three blocks and a tail of two, so both the block path and the tail path are
  // compared.
  Bytes a = random_bytes(50, 6), b = a;
  cipher.crypt(sc(a), len(a));
  reference.crypt(sc(b), len(b));
  EXPECT_EQ(a, b);  // still the old key, still enciphering
}

TEST(AesCipher, ShortBuffersAreOnlyRotatedWhateverTheKey) {
  for (unsigned n = 1; n < 16; ++n) {
    const Bytes plain = random_bytes(n, n);
    Bytes expected = plain;
    // The shift works on an int, and the cast drops what passes bit 7: 0x81 gives 0x1020 | 0x10 =
    // 0x1030, stored as 0x30.
    for (auto& c : expected) c = static_cast<unsigned char>(c << 5 | c >> 3);
    // With no whole block in the buffer the key plays no part, so two different phrases must give
    // the same bytes.
    for (const char* phrase : {"one key", "another key"}) {
      Encryption::AES cipher;
      cipher.setKey(true, phrase);
      Bytes data = plain;
      cipher.crypt(sc(data), n);
      EXPECT_EQ(data, expected);
      cipher.setKey(false, phrase);
      cipher.crypt(sc(data), n);
      EXPECT_EQ(data, plain);
    }
  }
}

TEST(AesCipher, TwentyBytesAreOneBlockAndFourRotatedBytes) {
  Encryption::AES cipher;
  const Bytes key = random_bytes(16, 8);
  cipher.setEncKey(reinterpret_cast<const signed char*>(key.data()), 16, true);
  const Bytes plain = random_bytes(20, 9);
  Bytes data = plain;
  cipher.crypt(sc(data), 20);
  // Only the first 16 bytes go to libcrypto; the last four are checked as plain rotations,
  // untouched by the key or the chain.
  const Bytes block = openssl_cbc(key, Encryption::default_cbc_iv, Bytes(plain.begin(), plain.begin() + 16), true);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), data.begin()));
  for (int i = 16; i < 20; ++i)
    EXPECT_EQ(data[i], static_cast<unsigned char>(plain[i] << 5 | plain[i] >> 3));
}

TEST(AesCipher, PassPhraseKeysAreTheDigests) {
  // MD5 and SHA-256 both work on 64-byte blocks, so this phrase makes each digest take more than
  // one.
  const char* phrase = "a pass phrase longer than sixty-four characters, all of which count in the digest";
  const Bytes plain = random_bytes(64, 10);

  unsigned char md5_key[16];
  MD5_CTX md5;
  MD5Init(&md5);
  // The length leaves out the terminating NUL; counting it would give another digest and so
  // another key.
  MD5Update(&md5, phrase, static_cast<uint32_t>(std::strlen(phrase)));
  MD5Final(&md5);
  std::memcpy(md5_key, md5.digest, 16);
  Encryption::AES aes;
  ASSERT_EQ(aes.setKey(phrase), 1);
  Bytes data = plain;
  aes.crypt(sc(data), len(data));
  EXPECT_EQ(data, openssl_cbc(Bytes(md5_key, md5_key + 16), Encryption::default_cbc_iv, plain, true));

  unsigned char sha_key[32];
  unsigned int n = 0;
  // The 32-byte SHA-256 digest is used whole as the AES-256 key, as the 16-byte MD5 digest is for
  // AES above.
  EVP_Digest(phrase, std::strlen(phrase), sha_key, &n, EVP_sha256(), nullptr);
  Encryption::AES256 aes256;
  ASSERT_EQ(aes256.setKey(phrase), 1);
  data = plain;
  aes256.crypt(sc(data), len(data));
  EXPECT_EQ(data, openssl_cbc(Bytes(sha_key, sha_key + 32), Encryption::default_cbc_iv, plain, true));
}

TEST(AesCipher, NewObjectEnciphersAndSetKeyFalseDeciphers) {
  Encryption::AES a;
  ASSERT_EQ(a.setKey("k"), 1);
  const Bytes plain = random_bytes(32, 11);
  Bytes data = plain;
  // No direction has been given so far, so this relies on the one set at construction; comparing
  // with an explicit encrypt proves it.
  a.crypt(sc(data), 32);
  Bytes enciphered = plain;
  a.encrypt(sc(enciphered), 32);
  EXPECT_EQ(data, enciphered);
  ASSERT_EQ(a.setKey(false, "k"), 1);
  a.crypt(sc(data), 32);
  EXPECT_EQ(data, plain);
  // setKey(passPhrase) keeps the direction: still deciphering.
  ASSERT_EQ(a.setKey("k"), 1);
  // `enciphered` still holds ciphertext, so getting the plaintext back shows that the `false`
  // given earlier is still in force.
  a.crypt(sc(enciphered), 32);
  EXPECT_EQ(enciphered, plain);
}

}  // namespace
