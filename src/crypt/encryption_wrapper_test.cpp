// Tests of the encryption wrapper: the external ids, the list walk, and the enc_ functions
// on real ciphers.
#include "crypt/encryption_wrapper.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Encryption::Algorithm;

std::unique_ptr<Algorithm> open_cipher(int id) {
  return std::unique_ptr<Algorithm>(static_cast<Algorithm*>(enc_open(id, "unused key")));
}

TEST(EncOpen, MapsExternalIdsToTypes) {
  const int expected_type[] = {-1, 0, 1, 2, 3, 4, 5, -1, 6, 7};
  for (int id = 0; id <= 9; ++id) {
    auto cipher = open_cipher(id);
    if (expected_type[id] < 0) {
      EXPECT_EQ(cipher, nullptr) << id;
    } else {
      ASSERT_NE(cipher, nullptr) << id;
      EXPECT_EQ(cipher->getType(), expected_type[id]) << id;
    }
  }
  for (int id : {-1, 10, 255, 1 << 20}) EXPECT_EQ(open_cipher(id), nullptr) << id;
  EXPECT_EQ(open_cipher(8)->getName(), "AES");
  EXPECT_EQ(open_cipher(3)->getName(), "VCrypt1");
}

TEST(EncOpen, TheCipherIsKeyedByTheCallerNotByTheKeyArgument) {
  auto cipher = open_cipher(4);
  std::vector<signed char> data(10, 1);
  EXPECT_EQ(cipher->crypt(data.data(), 10), 0);  // not keyed yet
  ASSERT_EQ(cipher->setKey(true, "session key"), 1);
  EXPECT_EQ(cipher->crypt(data.data(), 10), 1);
}

TEST(VEncryptList, WalksTheEightTypesInOrderOnce) {
  VEncryptList list;
  VEncrypt target;
  std::vector<int> ids;
  std::vector<std::string> names;
  while (list.GetNextEncrypt(target)) {
    ids.push_back(target.GetId());
    names.push_back(target.GetName());
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9}));
  EXPECT_EQ(names, (std::vector<std::string>{"DES", "Qwik", "VCrypt1", "Blowfish128", "TRIPLEDES",
                                             "Blowfish56", "AES", "AES256"}));
  EXPECT_FALSE(list.GetNextEncrypt(target));
  // The target keeps the last cipher it was given.
  EXPECT_EQ(target.GetId(), 9);
}

TEST(VEncrypt, EmptyHolderHasNoIdOrName) {
  VEncrypt empty;
  EXPECT_EQ(empty.GetId(), 0);
  EXPECT_EQ(empty.GetName(), "");
}

// A heap VEncrypt holding the cipher of the given external id, as the enc_ functions take.
void* handle_for(int id) {
  auto ve = std::make_unique<VEncrypt>();
  VEncryptList list;
  while (list.GetNextEncrypt(*ve))
    if (ve->GetId() == id) return ve.release();
  return nullptr;
}

TEST(EncFunctions, SetKeyEncryptDecryptClose) {
  for (int id : {1, 2, 3, 4, 5, 6, 8, 9}) {
    void* enc = handle_for(id);
    void* dec = handle_for(id);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc_setkey(enc, "", 1), 0);
    EXPECT_EQ(enc_setkey(enc, nullptr, 1), 0);
    EXPECT_EQ(enc_setkey(nullptr, "key", 1), 0);

    char text[] = "a message of thirty-seven characters!";
    const std::string plain = text;
    const unsigned n = static_cast<unsigned>(plain.size());
    // Unkeyed: refused, untouched.
    EXPECT_EQ(enc_encrypt(enc, text, n), 0);
    EXPECT_EQ(plain, text);

    ASSERT_EQ(enc_setkey(enc, "wrapper key", 1), 1);
    ASSERT_EQ(enc_setkey(dec, "wrapper key", 0), 1);
    EXPECT_EQ(enc_encrypt(enc, text, n), 1);
    EXPECT_NE(plain, std::string(text, n));
    // enc_decrypt runs in the direction of the key's mode as well.
    EXPECT_EQ(enc_decrypt(dec, text, n), 1);
    EXPECT_EQ(plain, std::string(text, n));

    // Any mode other than 1 deciphers.
    ASSERT_EQ(enc_setkey(enc, "wrapper key", 1), 1);
    ASSERT_EQ(enc_setkey(dec, "wrapper key", 2), 1);
    enc_decrypt(enc, text, n);
    enc_encrypt(dec, text, n);
    EXPECT_EQ(plain, std::string(text, n));

    EXPECT_EQ(enc_close(enc), 0);
    EXPECT_EQ(enc_close(dec), 0);
  }
  EXPECT_EQ(enc_close(nullptr), 0);
}

TEST(EncFunctionsDeathTest, BrokenCallerContractsStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char buffer[4] = {};
  EXPECT_DEATH(enc_encrypt(nullptr, buffer, 4), "ve != NULL");
  EXPECT_DEATH(enc_decrypt(nullptr, buffer, 4), "ve != NULL");
  VEncrypt empty;
  EXPECT_DEATH(empty.SetKey("key", 1), "m_pAlgorithm.get\\(\\) != NULL");
  EXPECT_DEATH(empty.Crypt(buffer, 4), "m_pAlgorithm.get\\(\\) != NULL");
}

}  // namespace
