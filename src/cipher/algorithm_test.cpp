// Tests of the cipher family as a whole: the factory, the enumeration, the descriptive
// values, the behaviour every member shares, and round trips of every length.
#include "cipher/algorithm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Encryption {
namespace {

using SignedBytes = std::vector<signed char>;

// The same size and seed give the same bytes on each run, so failures can be repeated. The cast
// keeps the low 8 bits of each 32-bit number.
SignedBytes random_signed_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  SignedBytes b(n);
  for (auto& c : b) c = static_cast<signed char>(rng());
  return b;
}

struct Expected {
  int type;
  const char* name;
  const char* description;
  int bits;
  int speed;
};

// Row i must describe type i, because the suite's name function at the end indexes this table by
// type number. A row out of place would label another cipher's tests.
constexpr Expected kTable[] = {
    {0, "DES", "DES (56-bit)", 56, 400},
    {1, "Qwik", "Qwik (8-bit)", 8, 1000},
    {2, "VCrypt1", "VCrypt1 (32-bit)", 32, 750},
    {3, "Blowfish128", "Blowfish (128-bit)", 128, 300},
    {4, "TRIPLEDES", "TripleDES (112-bit)", 112, 200},
    {5, "Blowfish56", "Blowfish (56-bit)", 56, 500},
    {6, "AES", "AES (128-bit)", 128, 350},
    {7, "AES256", "AES (256-bit)", 256, 350},
};

TEST(CipherFamily, CreateGivesEachTypeWithItsFixedValues) {
  for (const auto& e : kTable) {
    auto cipher = Algorithm::create(static_cast<Algorithm::Type>(e.type));
    ASSERT_NE(cipher, nullptr) << e.type;
    EXPECT_EQ(cipher->getType(), e.type);
    EXPECT_EQ(cipher->getName(), e.name);
    EXPECT_EQ(cipher->getDescription(), e.description);
    EXPECT_EQ(cipher->getBitStrength(), e.bits);
    EXPECT_EQ(cipher->getRelativeSpeed(), e.speed);
    EXPECT_EQ(cipher->getAPIVersion(), 2);
  }
}

TEST(CipherFamily, CreateRefusesUnknownTypes) {
  // The values lie just past the last type, far beyond it and below 0. The casts are well defined
  // because the enum has a fixed underlying type of int.
  for (int type : {8, 9, 100, -1, -8})
    EXPECT_EQ(Algorithm::create(static_cast<Algorithm::Type>(type)), nullptr) << type;
}

TEST(CipherFamily, EnumerateYieldsTheEightTypesInOrder) {
  std::vector<int> types;
  for (auto t : Algorithm::enumerate()) types.push_back(t);
  EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(CipherFamily, MinicryptShiftsFiveAndThreeUndoEachOther) {
  // Each position holds its own index, so after the rotation `b[0x81]` is simply the image of the
  // byte 0x81, and every byte value is covered.
  SignedBytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<signed char>(i);
  SignedBytes b = all;
  EXPECT_EQ(_enc_minicrypt(b.data(), 256, 5), 1);
  EXPECT_EQ(static_cast<unsigned char>(b[0x81]), 0x30);  // 1000 0001 -> 0011 0000
  EXPECT_EQ(static_cast<unsigned char>(b[0x01]), 0x20);
  EXPECT_EQ(_enc_minicrypt(b.data(), 256, 3), 1);
  EXPECT_EQ(b, all);
}

// The parameter is the type number, so each TEST_P below runs once per cipher, on objects made
// fresh by `make`.
class EveryCipher : public ::testing::TestWithParam<int> {
 protected:
  std::unique_ptr<Algorithm> make() { return Algorithm::create(static_cast<Algorithm::Type>(GetParam())); }
};

TEST_P(EveryCipher, RoundTripsEveryLengthInOneCallEachWay) {
  auto enc = make();
  // Separate objects for the two directions show that deciphering needs nothing but the pass
  // phrase, and no state left by the enciphering object.
  auto dec = make();
  ASSERT_EQ(enc->setKey(true, "correct horse battery staple"), 1);
  ASSERT_EQ(dec->setKey(false, "correct horse battery staple"), 1);
  const SignedBytes source = random_signed_bytes(3100, 99);
  size_t unchanged = 0;
  // Running through each length covers every possible tail for 8-byte and 16-byte blocks, as well
  // as the empty buffer.
  for (size_t n = 0; n <= 3100; ++n) {
    SignedBytes b(source.begin(), source.begin() + static_cast<long>(n));
    ASSERT_EQ(enc->crypt(b.data(), static_cast<unsigned>(n)), 1);
    // Only lengths from 16 up are counted, since a very short buffer may rightly come out
    // unchanged: a rotated 0x00 or 0xff byte stays as it was.
    if (n >= 16 && std::equal(b.begin(), b.end(), source.begin())) ++unchanged;
    ASSERT_EQ(dec->crypt(b.data(), static_cast<unsigned>(n)), 1);
    ASSERT_TRUE(std::equal(b.begin(), b.end(), source.begin())) << "length " << n;
  }
  EXPECT_EQ(unchanged, 0u);
}

TEST_P(EveryCipher, OneObjectAlternatesDirectionsWithoutRekeying) {
  auto c = make();
  ASSERT_EQ(c->setKey("pass phrase"), 1);
  const SignedBytes source = random_signed_bytes(1000, 5);
  SignedBytes b = source;
  ASSERT_EQ(c->encrypt(b.data(), 1000), 1);
  EXPECT_NE(b, source);
  ASSERT_EQ(c->decrypt(b.data(), 1000), 1);
  EXPECT_EQ(b, source);
  // 1000 bytes are whole 8-byte blocks but leave 8 over from 16-byte ones. 999 leaves a tail of 7
  // for both, so the second pass reaches the tail code of either kind.
  ASSERT_EQ(c->encrypt(b.data(), 999), 1);
  ASSERT_EQ(c->decrypt(b.data(), 999), 1);
  EXPECT_EQ(b, source);
}

TEST_P(EveryCipher, ZeroLengthTouchesNothing) {
  auto c = make();
  ASSERT_EQ(c->setKey(true, "k"), 1);
  signed char guard[4] = {1, 2, 3, 4};
  EXPECT_EQ(c->crypt(guard, 0), 1);
  EXPECT_EQ(guard[0], 1);
  // A null buffer is allowed with length 0, so a cipher must not read the first byte before
  // checking the length.
  EXPECT_EQ(c->crypt(nullptr, 0), 1);
}

TEST_P(EveryCipher, EmptyOrNullPassPhraseIsRefusedAndKeepsTheKey) {
  auto c = make();
  // Keyed once and never disturbed, this object shows what `c` must still produce after the four
  // refused calls.
  auto reference = make();
  ASSERT_EQ(c->setKey(true, "first key"), 1);
  ASSERT_EQ(reference->setKey(true, "first key"), 1);
  EXPECT_EQ(c->setKey(true, ""), 0);
  EXPECT_EQ(c->setKey(true, nullptr), 0);
  EXPECT_EQ(c->setKey(""), 0);
  EXPECT_EQ(c->setKey(static_cast<const char*>(nullptr)), 0);
  // 77 bytes leave a tail for either block size, 5 bytes over from 8-byte blocks and 13 from
  // 16-byte ones, so whole blocks and tail are both compared.
  SignedBytes a = random_signed_bytes(77, 1), b = a;
  c->crypt(a.data(), 77);
  reference->crypt(b.data(), 77);
  EXPECT_EQ(a, b);
}

TEST_P(EveryCipher, UnkeyedObjectRefusesToCryptAndLeavesTheData) {
  auto c = make();
  SignedBytes a = random_signed_bytes(40, 2), b = a;
  // crypt, encrypt and decrypt are tried separately because each must check for a key itself or
  // through the others, and must do so before changing any byte.
  EXPECT_EQ(c->crypt(a.data(), 40), 0);
  EXPECT_EQ(c->encrypt(a.data(), 40), 0);
  EXPECT_EQ(c->decrypt(a.data(), 40), 0);
  EXPECT_EQ(a, b);
}

TEST_P(EveryCipher, KeyingAgainReplacesTheKey) {
  auto c = make();
  // Comparing with an object that never had the old key would reveal anything left over from the
  // first keying.
  auto fresh = make();
  ASSERT_EQ(c->setKey(true, "old key text"), 1);
  ASSERT_EQ(c->setKey(true, "new key text"), 1);
  ASSERT_EQ(fresh->setKey(true, "new key text"), 1);
  SignedBytes a = random_signed_bytes(64, 3), b = a;
  c->crypt(a.data(), 64);
  fresh->crypt(b.data(), 64);
  EXPECT_EQ(a, b);
}

TEST_P(EveryCipher, DirectionRules) {
  // Types 6 and 7 are the two AES members, the ones that take raw key bytes and hold their
  // direction apart from encrypt and decrypt.
  const bool raw_key_form = GetParam() >= 6;
  auto c = make();
  ASSERT_EQ(c->setKey("direction"), 1);
  auto enc = make();
  ASSERT_EQ(enc->setKey(true, "direction"), 1);
  const SignedBytes source = random_signed_bytes(48, 4);
  SignedBytes expected = source;
  enc->crypt(expected.data(), 48);

  // setKey(passPhrase) leaves the object enciphering: types 0-5 by forcing it, types 6-7
  // because construction set it.
  SignedBytes b = source;
  c->crypt(b.data(), 48);
  EXPECT_EQ(b, expected);

  // decrypt sets the direction for types 0-5 only.
  SignedBytes scratch = expected;
  // The output is of no interest; the call is made for its effect on the direction. For types 0 to
  // 5 the next crypt deciphers `source`, so it cannot give `expected`; for the AES members it
  // still enciphers.
  c->decrypt(scratch.data(), 48);
  b = source;
  c->crypt(b.data(), 48);
  if (raw_key_form)
    EXPECT_EQ(b, expected);
  else
    EXPECT_NE(b, expected);

  // The raw-key form and the vector exist for types 6 and 7 only.
  const signed char key[16] = {};
  if (raw_key_form) {
    EXPECT_EQ(c->setEncKey(key, 16, true), 1);
  } else {
    EXPECT_EQ(c->setEncKey(key, 16, true), -1);
    signed char iv[16] = {};
    c->setCbcKey(iv);  // ignored
  }
}

// Blowfish 128, Triple DES and Blowfish 56 XOR a tail shorter than a block with key stream
// that depends only on the key and the built-in vector: enciphering twice restores it.
TEST(CipherFamily, CfbTailsEncipherTwiceToThemselves) {
  for (auto type : {Algorithm::eBlowfish128, Algorithm::eTripleDES, Algorithm::eBlowfish56}) {
    auto cipher = Algorithm::create(type);
    ASSERT_EQ(cipher->setKey(true, "tails"), 1);
    // Lengths 1 to 7 stay below the 8-byte block, so the whole buffer is tail.
    for (unsigned n = 1; n < 8; ++n) {
      const SignedBytes plain = random_signed_bytes(n, n);
      SignedBytes data = plain;
      cipher->crypt(data.data(), n);
      EXPECT_NE(data, plain) << type << "/" << n;
      // The direction is still enciphering. The second pass XORs the same key stream again, which
      // cancels the first; this works only because each call restarts from the built-in vector.
      cipher->crypt(data.data(), n);
      EXPECT_EQ(data, plain) << type << "/" << n;
    }
  }
}

// The range excludes its upper end, giving 0 to 7. The names taken from the table appear in the
// test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, EveryCipher, ::testing::Range(0, 8),
                         [](const auto& info) { return std::string(kTable[info.param].name); });

// The bytes every cipher gives for one pass phrase and message. Data stored in vaults
// depends on them: a change here means earlier backups can no longer be read.
TEST(CipherFamily, KnownCiphertexts) {
  struct Case {
    int type;
    const char* hex;
  };
  const Case cases[] = {
      {0, "a83ff8c2abf4480a9e122f7431bce413b8e4f7d11cbb681a5467e171432e96ca32fd60fc9865a4b554af4ef7227d369286a6c6e6"},
      {1, "56639b5df2c01a35b16a7b173180fa5d1083385d91c09a57b26ada97702033d7d1c233d4f021185d5083dbdcd848713f5ac8f1bf"},
      {2, "00dff0b73178687616731db21ce5c30a28d5f6574152fe9141b24c793e57a26c3656a6d221e3bad57f4f6e1909ae1b3f660de31b"},
      {3, "b7794524cd844aff48713fec839727386e1d9a365bbb7a9b6518046f14481dee318b2d172fee963206ca82f9c303652617b33a8f"},
      {4, "ef3588fa4769ea674e692224993796696a1007346383084eaa0139ce9e62c7eb754e785a11fa6fd5e96a64adc6319a2c06de046d"},
      {5, "51807a544a1560fbabb14088b19dc324f7a03731a75123123dd0d8e3854b1fb5595ed4a5ef10cfa7089bd9b1b2a823b3c6643403"},
      {6, "d7d5cb24c3d652b947a6ab87bd6612951ff5584db1e0acb9160ae3e77ca97cefd068e6ad2bc711f31bcfa7960dcb1d2586a6c6e6"},
      {7, "0bd22dd4f3b542f92a37ab01b4afdf5c19a977024fe1f1d477e2fe401e2f2d7eee0522774f4e48be3081e3e72ff0a5d586a6c6e6"},
  };
  // 52 bytes leave a tail of four, "4567", for both block sizes. Types 0, 6 and 7 rotate it left
  // by 5, so 34 35 36 37 becomes 86 a6 c6 e6, the ending their three answers share.
  const char* message = "The quick brown fox jumps over the lazy dog, 1234567";
  const unsigned n = static_cast<unsigned>(std::strlen(message));
  for (const auto& c : cases) {
    auto cipher = Algorithm::create(static_cast<Algorithm::Type>(c.type));
    ASSERT_EQ(cipher->setKey(true, "known answer pass phrase"), 1);
    SignedBytes b(message, message + n);
    cipher->crypt(b.data(), n);
    std::string hex;
    for (signed char ch : b) {
      char two[3];
      // Without the cast a negative char would widen to an int and print as eight digits, such as
      // ffffff86. The buffer holds two digits and the NUL.
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(ch));
      hex += two;
    }
    EXPECT_EQ(hex, c.hex) << "type " << c.type;
  }
}

}  // namespace
}  // namespace Encryption
