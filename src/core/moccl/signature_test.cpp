// Tests of moccl::Signature and the small function objects beside it.
#include "core/moccl/signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/moccl/string_functors.h"

namespace {

using moccl::Signature;

// Checks that equal input yields the same digest however it reaches Signature: bytes with a
// length, narrow or wide strings, streams, signable objects or piecemeal updates. Expected values
// are fixed hexadecimal texts or the result of another overload on equivalent bytes. Raw digests
// obtained by a test go through hexify for comparison and then to free_binary. The last two tests
// cover value-to-text conversion, lower-casing and pattern matching.
constexpr const char* kEmptyDigest = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
constexpr const char* kAbcDigest = "a9993e364706816aba3e25717850c26c9cd0d89d";

TEST(SignatureTest, PublishedVectors) {
    EXPECT_EQ(Signature::of(), kEmptyDigest);
    EXPECT_EQ(Signature::of(std::string()), kEmptyDigest);
    EXPECT_EQ(Signature::of(std::string("abc")), kAbcDigest);
    EXPECT_EQ(Signature::of("abc", 3), kAbcDigest);
    // The length alone bounds the input, so only the first three of these six bytes are hashed.
    EXPECT_EQ(Signature::of(reinterpret_cast<const unsigned char*>("abcdef"), 3), kAbcDigest);
    EXPECT_EQ(
        Signature::of(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
        "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Signature::of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SignatureTest, IncrementalUpdatesAndClose) {
    Signature split;
    // Until close() has run there is no result: the text form is empty and the binary form null.
    EXPECT_EQ(split.to_string(), "");
    EXPECT_EQ(split.to_binary(), nullptr);
    // The empty middle update must leave the state alone, so that the pieces add up to exactly
    // "abc".
    split.update(reinterpret_cast<const unsigned char*>("a"), 1)
        .update(reinterpret_cast<const unsigned char*>(""), 0)
        .update(reinterpret_cast<const unsigned char*>("bc"), 2)
        .close();
    EXPECT_EQ(split.to_string(), kAbcDigest);

    // Updates and closes after the first close change nothing.
    split.update(reinterpret_cast<const unsigned char*>("x"), 1).close();
    EXPECT_EQ(split.to_string(), kAbcDigest);
    EXPECT_EQ(split.to_string(), kAbcDigest);

    unsigned char* raw = split.to_binary();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(Signature::hexify(raw), kAbcDigest);
    Signature::free_binary(raw);
}

TEST(SignatureTest, BinaryFormsMatchTextForms) {
    // The elements are not const because free_binary takes the address of each one and resets it
    // to null.
    unsigned char* digests[] = {
        Signature::binary(),
        Signature::binary("abc", 3),
        Signature::binary(std::string("abc")),
        Signature::binary(std::wstring(L"abc")),
    };
    const std::string expected[] = {kEmptyDigest, kAbcDigest, kAbcDigest,
                                    Signature::of(std::wstring(L"abc"))};
    for (std::size_t i = 0; i < std::size(digests); ++i) {
        EXPECT_EQ(Signature::hexify(digests[i]), expected[i]) << i;
        Signature::free_binary(&digests[i]);
        EXPECT_EQ(digests[i], nullptr);
    }
}

// Wide characters are hashed as four bytes each, most significant first: the digest of
// "abc" is that of 00 00 00 61 00 00 00 62 00 00 00 63 on every host.
TEST(SignatureTest, WideTextsHashedMostSignificantByteFirst) {
    constexpr const char* kWideAbc = "e452f370e95b69666935e819031aca5d8ef896b6";
    EXPECT_EQ(Signature::of(std::wstring(L"abc")), kWideAbc);
    // The length counts characters, not bytes: 3 gives twelve hashed bytes and leaves out "def".
    EXPECT_EQ(Signature::of(L"abcdef", 3), kWideAbc);
    const unsigned char bigEndian[] = {0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c'};
    EXPECT_EQ(Signature::of(bigEndian, sizeof bigEndian), kWideAbc);
    EXPECT_EQ(Signature::of(std::wstring()), kEmptyDigest);

    // Longer than one internal block of characters, and beyond the 16-bit range.
    std::wstring longText(1000, L'\x1F600');
    std::string bytes;
    // The explicit length 4 is needed because the literal starts with a zero byte, at which the
    // plain constructor would stop and append nothing. The bytes 00 01 F6 00 spell 0x1F600.
    for (std::size_t i = 0; i < longText.size(); ++i) bytes += std::string("\x00\x01\xF6\x00", 4);
    EXPECT_EQ(Signature::of(longText), Signature::of(bytes));
}

TEST(SignatureTest, StreamForm) {
    std::istringstream abc("abc");
    EXPECT_EQ(Signature::of(abc), kAbcDigest);

    std::istringstream rest("xxabc");
    rest.ignore(2);
    EXPECT_EQ(Signature::of(rest), kAbcDigest);

    std::istringstream atEnd("abc");
    // Asking for 10 characters when 3 exist runs into the end and sets eofbit; the assertion below
    // confirms that state before the digest is taken.
    atEnd.ignore(10);
    ASSERT_TRUE(atEnd.eof());
    EXPECT_EQ(Signature::of(atEnd), kEmptyDigest);

    std::istringstream bad("abc");
    // With badbit set nothing can be read, so "abc" is left out and the result is the digest of no
    // input, not a null pointer.
    bad.setstate(std::ios::badbit);
    unsigned char* raw = Signature::binary(bad);
    EXPECT_EQ(Signature::hexify(raw), kEmptyDigest);
    Signature::free_binary(raw);

    // More than one 1 MiB block, ending in a partial block.
    const std::string big(3 * 1024 * 1024 + 17, 'q');
    std::istringstream bigStream(big);
    EXPECT_EQ(Signature::of(bigStream), Signature::of(big));
}

// Hands out a finished digest and counts the requests. Signature must present these bytes as they
// are; hashing them again would not give kAbcDigest.
class FixedSigner : public Signature::SignableObject {
public:
    unsigned char* binary_signature() override {
        ++calls;
        return Signature::binary(std::string("abc"));
    }
    int calls = 0;
};

TEST(SignatureTest, SignableObjects) {
    FixedSigner signer;
    EXPECT_EQ(Signature::of(signer), kAbcDigest);
    EXPECT_EQ(Signature::of(&signer), kAbcDigest);
    EXPECT_EQ(signer.calls, 2);
    EXPECT_EQ(Signature::of(static_cast<Signature::SignableObject*>(nullptr)), kEmptyDigest);

    unsigned char* raw = Signature::binary(signer);
    EXPECT_EQ(Signature::hexify(raw), kAbcDigest);
    Signature::free_binary(raw);
    raw = Signature::binary(static_cast<Signature::SignableObject*>(nullptr));
    EXPECT_EQ(Signature::hexify(raw), kEmptyDigest);
    Signature::free_binary(raw);
}

TEST(SignatureTest, FreeBinaryAcceptsNull) {
    unsigned char* none = nullptr;
    Signature::free_binary(&none);
    EXPECT_EQ(none, nullptr);
    // The casts choose between the two overloads, as a bare nullptr converts equally well to
    // either pointer type.
    Signature::free_binary(static_cast<unsigned char**>(nullptr));
    Signature::free_binary(static_cast<unsigned char*>(nullptr));
}

TEST(StringFunctorsTest, ToString) {
    const moccl::ToString toString;
    // Without a bool overload, true would be promoted to int and print as "1".
    EXPECT_EQ(toString(true), "true");
    EXPECT_EQ(toString(false), "false");
    EXPECT_EQ(toString(4294967295u), "4294967295");
    EXPECT_EQ(toString(-12), "-12");
    // This value and the next do not fit in 32 bits, so they exercise the long overloads and need
    // a 64-bit long.
    EXPECT_EQ(toString(-9000000000L), "-9000000000");
    EXPECT_EQ(toString(18446744073709551615UL), "18446744073709551615");
    EXPECT_EQ(toString(std::string("x y")), "x y");
}

TEST(StringFunctorsTest, ToLowerAndStringMatcher) {
    std::string text = "MiXeD 1_Z";
    std::transform(text.begin(), text.end(), text.begin(), moccl::ToLower(std::locale::classic()));
    EXPECT_EQ(text, "mixed 1_z");

    EXPECT_TRUE(moccl::StringMatcher("")("anything"));
    EXPECT_TRUE(moccl::StringMatcher("", true)(""));

    const moccl::StringMatcher exact("abc");
    EXPECT_TRUE(exact("abc"));
    EXPECT_FALSE(exact("ABC"));
    EXPECT_FALSE(exact("abcd"));

    const moccl::StringMatcher folded("abc", true);
    EXPECT_TRUE(folded("ABC"));
    EXPECT_TRUE(folded("abc"));
    EXPECT_FALSE(folded("ABCD"));
    // The pattern itself is not lower-cased.
    EXPECT_FALSE(moccl::StringMatcher("ABC", true)("ABC"));
}

}  // namespace
