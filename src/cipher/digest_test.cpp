// Tests of the MD5, SHA-1 and SHA-2 digests: published vectors, split input, and
// agreement with libcrypto on random data of many lengths.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/md5.h"
#include "cipher/sha1.h"
#include "cipher/sha2.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes the high four bits of each byte first, in lower case to match the expected strings: 0xa9
// gives \"a9\".
std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Hashes `data` handing it over in pieces of `piece` bytes (0: one call).
using SplitDigest = std::function<std::string(const Bytes& data, size_t piece)>;

// Ctx appears only inside the body, so callers must name it; the other types are deduced. The size
// is the number of digest bytes to print, not the message length.
template <typename Ctx, typename Begin, typename Hash, typename End>
SplitDigest make_digest(Begin begin, Hash hash, End end, size_t size) {
  // Capturing by value matters, because the closure is stored in the table and called long after
  // make_digest has returned.
  return [=](const Bytes& data, size_t piece) {
    Ctx ctx;
    begin(&ctx);
    // One more than the data size makes the first piece cover everything and is never 0, so the
    // loop is sure to advance. Empty data skips the loop, and its digest comes from begin and end
    // alone.
    if (piece == 0) piece = data.size() + 1;
    for (size_t at = 0; at < data.size(); at += piece) {
      // The last piece may be short: 1000 bytes in pieces of 63 make 15 full pieces and one of 55.
      size_t n = std::min(piece, data.size() - at);
      hash(data.data() + at, static_cast<uint32_t>(n), &ctx);
    }
    // 64 bytes hold the longest digest here, that of SHA-512.
    unsigned char out[64];
    end(out, &ctx);
    return hex(out, size);
  };
}

struct Algorithm {
  const char* name;
  SplitDigest digest;
  // A function rather than a ready pointer, called when a test needs the libcrypto algorithm to
  // compare with.
  const EVP_MD* (*openssl)();
  const char* empty;
  const char* abc;
  const char* two_blocks;  // digest of the two-block test message of the algorithm's family
  bool wide = false;       // 128-byte blocks: the family's message is the 896-bit one
};

// 56 characters. With the 0x80 byte and the 8-byte length this makes 65, one more than a 64-byte
// block, so the padding has to spill into a second block.
constexpr const char* kMsg448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 characters, the same case for 128-byte blocks: with 0x80 and a 16-byte length it makes 129.
constexpr const char* kMsg896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

std::vector<Algorithm> algorithms() {
  // MD5 needs its own wrapper because MD5Final takes only the context and has no output argument,
  // so it does not fit the shape make_digest expects.
  auto md5 = [](const Bytes& data, size_t piece) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    if (piece == 0) piece = data.size() + 1;
    for (size_t at = 0; at < data.size(); at += piece)
      MD5Update(&ctx, data.data() + at, static_cast<uint32_t>(std::min(piece, data.size() - at)));
    MD5Final(&ctx);
    // The result is read straight from the context's digest field.
    return hex(ctx.digest, 16);
  };
  // Sizes above 64 count bits and the rest count bytes: 224 prints 28 bytes, while 48 stays 48.
  // The last two table entries use one form each.
  auto sha2_of = [](uint32_t size) {
    // ASSERT_EQ needs a function that returns void, which this small lambda is; the size is
    // captured because begin is called with the context only.
    return make_digest<sha2_context>([size](sha2_context* c) { ASSERT_EQ(sha2_begin(size, c), 0); },
                                     sha2_hash, sha2_end, size > 64 ? size / 8 : size);
  };
  return {
      {"MD5", md5, EVP_md5, "d41d8cd98f00b204e9800998ecf8427e", "900150983cd24fb0d6963f7d28e17f72",
       "8215ef0796a20bcaaae116d3876c664a"},
      {"SHA-1", make_digest<sha1_context>(sha1_begin, sha1_hash, sha1_end, 20), EVP_sha1,
       "da39a3ee5e6b4b0d3255bfef95601890afd80709", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-224", make_digest<sha256_context>(sha224_begin, sha256_hash, sha224_end, 28),
       EVP_sha224, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
       "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
       "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
      {"SHA-256", make_digest<sha256_context>(sha256_begin, sha256_hash, sha256_end, 32),
       EVP_sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-384", make_digest<sha512_context>(sha384_begin, sha512_hash, sha384_end, 48),
       EVP_sha384,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039", true},
      {"SHA-512", make_digest<sha512_context>(sha512_begin, sha512_hash, sha512_end, 64),
       EVP_sha512,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
       "c7d329eeb6dd26545e96e55b874be909", true},
      {"Sha2Size48", sha2_of(48), EVP_sha384,
       "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039", true},
      {"Sha2Size224", sha2_of(224), EVP_sha224,
       "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f",
       "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
       "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
  };
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

std::string openssl_digest(const EVP_MD* md, const Bytes& data) {
  // The buffer has libcrypto's maximum digest size, and n receives the length actually written,
  // which is what gets printed.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // EVP_Digest returns 1 on success. EXPECT is used because ASSERT cannot stand in a function that
  // returns a string.
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &n, md, nullptr), 1);
  return hex(out, n);
}

// Each TEST_P below runs once for every entry of algorithms().
class DigestTest : public ::testing::TestWithParam<Algorithm> {};

TEST_P(DigestTest, PublishedVectors) {
  const Algorithm& a = GetParam();
  EXPECT_EQ(a.digest(Bytes{}, 0), a.empty);
  EXPECT_EQ(a.digest(text("abc"), 0), a.abc);
  // The message has to match the block size, or the expected two-block digest would belong to
  // another input.
  EXPECT_EQ(a.digest(text(a.wide ? kMsg896 : kMsg448), 0), a.two_blocks);
}

TEST_P(DigestTest, SplitInputGivesTheSameDigest) {
  const Algorithm& a = GetParam();
  Bytes data(1000);
  // A fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  const std::string whole = a.digest(data, 0);
  // The sizes lie just below, at and just above the 64-byte and 128-byte blocks; size 1 fills the
  // buffer byte by byte. With 65, each call leaves one more byte in a 64-byte block than the call
  // before.
  for (size_t piece : {1, 63, 64, 65, 127, 128, 129})
    EXPECT_EQ(a.digest(data, piece), whole) << "pieces of " << piece;
}

TEST_P(DigestTest, AgreesWithLibcryptoOnRandomData) {
  const Algorithm& a = GetParam();
  std::mt19937 rng(11);
  std::vector<size_t> lengths;
  // 0 to 300 meets every remainder of both block sizes at least twice, including 55 and 56, and
  // 111 and 112, where the padding starts to need another block.
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1000, 4095, 4096, 4097, 65536, 100003}) lengths.push_back(n);
  for (size_t n : lengths) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    ASSERT_EQ(a.digest(data, 0), openssl_digest(a.openssl(), data)) << "length " << n;
    // Pieces of 65 keep the input out of step with the blocks, so the buffered path is compared
    // with libcrypto as well as the direct one.
    ASSERT_EQ(a.digest(data, 65), openssl_digest(a.openssl(), data)) << "length " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(All, DigestTest, ::testing::ValuesIn(algorithms()),
                         [](const auto& info) {
                           // GoogleTest does not accept a hyphen in a parameter name, so \"SHA-1\"
                           // becomes \"SHA1\". Names must still differ after this, which is why
                           // the extra SHA-2 entries are not called \"SHA-384\" and \"SHA-224\"
                           // again.
                           std::string n;
                           for (char c : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) n += c;
                           return n;
                         });

// Where the processor has SHA instructions, SHA-1 and SHA-256 take them; the plain-integer
// block functions must give the same digests. The portable digest here pads the message
// itself (0x80, zeros, the length in bits, most significant byte first) and runs the
// portable block function over the whole padded message; libcrypto is the reference.
struct PortablePath {
  const char* name;
  size_t state_words;
  const uint32_t* initial;
  // Updates the state words in place over whole 64-byte blocks and does no padding.
  void (*blocks)(uint32_t* hash, const unsigned char* data, size_t blocks);
  // Used only to label failures; it does not choose which checks run.
  bool (*has_instructions)();
  const EVP_MD* (*openssl)();
  // The public one-shot function, which picks its own block function.
  std::string (*api)(const Bytes& data);
};

std::string portable_digest(const PortablePath& path, const Bytes& data) {
  Bytes padded = data;
  // For \"abc\" this gives 3 message bytes, 0x80 and 52 zeros, 56 in all; the 8 length bytes
  // complete one block of 64.
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  // Widened before the multiplication, so the bit count is worked out in 64 bits whatever the
  // width of size_t.
  const uint64_t bits = uint64_t{data.size()} * 8;
  for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<unsigned char>(bits >> shift));
  // Room for the eight words of SHA-256; SHA-1 fills and prints only the first five.
  uint32_t hash[8];
  std::copy(path.initial, path.initial + path.state_words, hash);
  path.blocks(hash, padded.data(), padded.size() / 64);
  Bytes out;
  for (size_t i = 0; i < path.state_words; ++i)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(hash[i] >> shift));
  return hex(out.data(), out.size());
}

TEST(DigestTest, InstructionAndPortablePathsAgree) {
  // The portable block functions take a bare state and have no begin call, so the standard
  // starting values are given here.
  static const uint32_t sha1_initial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  static const uint32_t sha256_initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const PortablePath paths[] = {
      {"SHA-1", 5, sha1_initial,
       [](uint32_t* h, const unsigned char* d, size_t n) { qk::cipher::detail::sha1_blocks_portable(h, d, n); },
       qk::cipher::detail::sha1_has_instructions, EVP_sha1,
       [](const Bytes& d) {
         unsigned char out[SHA1_DIGEST_SIZE];
         sha1(out, d.data(), static_cast<uint32_t>(d.size()));
         return hex(out, sizeof out);
       }},
      {"SHA-256", 8, sha256_initial,
       [](uint32_t* h, const unsigned char* d, size_t n) { qk::cipher::detail::sha256_blocks_portable(h, d, n); },
       qk::cipher::detail::sha256_has_instructions, EVP_sha256,
       [](const Bytes& d) {
         unsigned char out[SHA256_DIGEST_SIZE];
         sha256(out, d.data(), static_cast<uint32_t>(d.size()));
         return hex(out, sizeof out);
       }},
  };
  std::vector<size_t> lengths;
  // Every length up to ten whole blocks, so block counts from one to eleven are run after padding.
  for (size_t n = 0; n <= 640; ++n) lengths.push_back(n);
  for (size_t n : {4095, 4096, 4097, 65535, 65536, 100003}) lengths.push_back(n);
  std::mt19937 rng(3);
  for (const PortablePath& path : paths) {
    // The label records which path this processor takes, since a failure of the one-shot function
    // may depend on the machine.
    SCOPED_TRACE(std::string(path.name) + (path.has_instructions() ? " with SHA instructions"
                                                                 : " without SHA instructions"));
    for (size_t n : lengths) {
      Bytes data(n);
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      const std::string reference = openssl_digest(path.openssl(), data);
      // Both paths are compared with libcrypto rather than with each other, so the failing line
      // tells which of them is wrong.
      ASSERT_EQ(portable_digest(path, data), reference) << "length " << n;
      ASSERT_EQ(path.api(data), reference) << "length " << n;
    }
  }
}

TEST(DigestTest, MillionAs) {
  // A million bytes are exactly 15625 blocks of 64, so the padding forms a block of its own.
  Bytes data(1000000, 'a');
  unsigned char out[64];
  sha1(out, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(hex(out, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  sha256(out, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(hex(out, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, data.data(), static_cast<uint32_t>(data.size()));
  MD5Final(&ctx);
  EXPECT_EQ(hex(ctx.digest, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(DigestTest, OneShotFormsEqualTheSteppedForms) {
  Bytes data = text("The quick brown fox jumps over the lazy dog");
  const auto n = static_cast<uint32_t>(data.size());
  unsigned char out[64];
  sha224(out, data.data(), n);
  EXPECT_EQ(hex(out, 28), openssl_digest(EVP_sha224(), data));
  sha384(out, data.data(), n);
  EXPECT_EQ(hex(out, 48), openssl_digest(EVP_sha384(), data));
  sha512(out, data.data(), n);
  EXPECT_EQ(hex(out, 64), openssl_digest(EVP_sha512(), data));
  // 256 is read as bits and gives 32 bytes, while the 64 passed further down is read as bytes and
  // selects SHA-512.
  ASSERT_EQ(sha2(out, 256, data.data(), n), 0);
  EXPECT_EQ(hex(out, 32), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
  ASSERT_EQ(sha2(out, 64, data.data(), n), 0);
  EXPECT_EQ(hex(out, 64), openssl_digest(EVP_sha512(), data));
}

TEST(DigestTest, Sha2RefusesOtherSizesAndLeavesTheContext) {
  sha2_context ctx;
  ASSERT_EQ(sha2_begin(32, &ctx), 0);
  sha2_hash("ab", 2, &ctx);
  // 20 and 160 are the SHA-1 digest size in bytes and in bits, which sha2_begin does not take.
  // Each refusal must return 1.
  for (uint32_t size : {0u, 20u, 160u, 33u, 1024u}) EXPECT_EQ(sha2_begin(size, &ctx), 1) << size;
  // The refused begins left the SHA-256 computation running.
  EXPECT_EQ(ctx.sha2_len, 32u);
  // \"ab\" came before the refused calls and \"c\" comes after them. The result is the published
  // digest of \"abc\" only if the running state was left as it was.
  sha2_hash("c", 1, &ctx);
  unsigned char out[32];
  sha2_end(out, &ctx);
  EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  unsigned char untouched[64];
  // A known fill shows any write: after the refused call all 64 bytes must still be 0x5A.
  std::memset(untouched, 0x5A, sizeof untouched);
  EXPECT_EQ(sha2(untouched, 20, "abc", 3), 1);
  for (unsigned char b : untouched) EXPECT_EQ(b, 0x5A);
}

}  // namespace
