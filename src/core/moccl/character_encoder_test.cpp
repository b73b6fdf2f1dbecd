// Tests of moccl::CharacterEncoder: the protected sets, the encoders into strings, buffers
// and in place, the lenient "%" decoder and the in-place decoders.
#include "core/moccl/character_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using moccl::CharacterEncoder;

TEST(CharacterEncoderTest, ConstantSets) {
    // Only the lengths of these two sets are pinned here. The characters of the file-name set are
    // checked one by one by the encode call at the end of this test.
    EXPECT_EQ(std::strlen(CharacterEncoder::DEFAULT_CHARS_TO_ENCODE), 10u);
    EXPECT_EQ(std::strlen(CharacterEncoder::VMNAME_CHARS_TO_ENCODE), 12u);
    EXPECT_STREQ(CharacterEncoder::HEX_CHARS, "0123456789abcdef");
    const std::string unprintable = CharacterEncoder::UNPRINTABLE_CHARS_TO_ENCODE;
    // Must be an assertion that stops the test: the loop indexes up to 30 and substr(31) throws on
    // a shorter string. The 37 are the 31 control characters 1 to 0x1F and the six listed below.
    ASSERT_EQ(unprintable.size(), 37u);
    // Character c stands at index c - 1, because NUL ends the set and so cannot be a member of it.
    for (int c = 1; c <= 0x1F; ++c) EXPECT_EQ(unprintable[c - 1], static_cast<char>(c));
    EXPECT_EQ(unprintable.substr(31), "\",-/#^");

    // Every character of the file-name set is encoded, and nothing else.
    const CharacterEncoder names(CharacterEncoder::VMNAME_CHARS_TO_ENCODE);
    EXPECT_EQ(names.encode("\\/:;*?<>|%\",a"), "%5c%2f%3a%3b%2a%3f%3c%3e%7c%25%22%2ca");
}

TEST(CharacterEncoderTest, EncodeToString) {
    const CharacterEncoder enc(CharacterEncoder::DEFAULT_CHARS_TO_ENCODE);
    EXPECT_EQ(enc.encode("a/b%c"), "a%2fb%25c");
    EXPECT_EQ(enc.encode(std::string("a/b\0/c", 6)), "a%2fb");  // up to the first NUL
    // The size counts the closing NUL: 1 for "a", 3 for "%2f", 1 for "b" and 1 for the terminator
    // make 6. An empty text therefore needs 1.
    EXPECT_EQ(enc.encoded_size("a/b"), 6u);
    EXPECT_EQ(enc.encoded_size(""), 1u);
    // Counting stops at the first NUL as well: 3 for "/" and 1 for the terminator, with the two
    // later slashes left out.
    EXPECT_EQ(enc.encoded_size(std::string("/\0//", 4)), 4u);
    EXPECT_EQ(enc.encoded_size("a^b", '^'), 6u);

    // No protected characters: "%" passes unless it is the escape of an in-place encode.
    const CharacterEncoder none(nullptr);
    EXPECT_EQ(none.encode("a%b"), "a%b");
    std::string s = "a%b";
    EXPECT_EQ(none.encode(s, '%'), 1);
    EXPECT_EQ(s, "a%25b");
    std::string plain = "abc";
    EXPECT_EQ(none.encode(plain, '%'), 0);
    EXPECT_EQ(plain, "abc");

    CharacterEncoder grown(nullptr);
    grown.protect('\xe9');
    grown.protect("xy");
    // The letter after \xe9 must not be a hex digit, or the compiler would read it as part of the
    // escape.
    EXPECT_EQ(grown.encode("\xe9txy"), "%e9t%78%79");  // byte values taken unsigned
}

TEST(CharacterEncoderTest, EncodeIntoBuffers) {
    const CharacterEncoder enc(",");
    char out[16];
    // -6 reports a missing or too small buffer, 0 that nothing needed encoding and 1 that
    // something was encoded. The 1 is a flag and not a count, as the call with both "," and "^" in
    // its text shows.
    EXPECT_EQ(enc.encode("a,b", nullptr, 16, '^'), -6);
    EXPECT_EQ(enc.encode("a,b", out, 0, '^'), -6);
    EXPECT_EQ(enc.encode("a,b^", out, 1, '^'), 1);  // another buffer: size only tested for 0
    EXPECT_STREQ(out, "a^2cb^5e");
    EXPECT_EQ(enc.encode("abc", out, 16, '^'), 0);
    EXPECT_EQ(enc.encode("", out, 16, '^'), 0);

    char same[6] = "a,b";
    // "a^2cb" takes 5 characters and the terminator, so 6 is the smallest size that works in
    // place.
    EXPECT_EQ(enc.encode(same, same, 6, '^'), 1);  // exactly the needed size
    EXPECT_STREQ(same, "a^2cb");
}

TEST(CharacterEncoderTest, EncodeUnprintable) {
    char buffer[8] = "a,b";
    EXPECT_EQ(CharacterEncoder::encode_unprintable(buffer, 8, '^'), 1);
    EXPECT_STREQ(buffer, "a^2cb");

    char tight[8] = "a,b";
    // The array has room, but the size passed is one short of the 6 needed. The call must refuse
    // before it writes, which the unchanged text proves.
    EXPECT_EQ(CharacterEncoder::encode_unprintable(tight, 5, '^'), -6);
    EXPECT_STREQ(tight, "a,b");
    char plain[8] = "abc";
    EXPECT_EQ(CharacterEncoder::encode_unprintable(plain, 8, '^'), 0);
    EXPECT_STREQ(plain, "abc");

    std::string s = "x^y";
    // The escape character is itself encoded (0x5e), otherwise the decoder would take a literal
    // "^" for the start of an escape.
    EXPECT_EQ(CharacterEncoder::encode_unprintable(s, '^'), 1);
    EXPECT_EQ(s, "x^5ey");
    std::string controls = "\t-\x1f";
    EXPECT_EQ(CharacterEncoder::encode_unprintable(controls, '^'), 1);
    EXPECT_EQ(controls, "^09^2d^1f");
    // Round trip through the in-place decoder.
    EXPECT_EQ(CharacterEncoder::decode_unprintable(controls, '^'), "\t-\x1f");
}

TEST(CharacterEncoderTest, LenientPercentDecoder) {
    const CharacterEncoder enc(nullptr);
    EXPECT_EQ(enc.decode("%41%4a%4A"), "AJJ");
    // An escape cut off by the end of the text is dropped together with its single digit.
    EXPECT_EQ(enc.decode("ab%4"), "ab");
    EXPECT_EQ(enc.decode("%"), "");
    EXPECT_EQ(enc.decode("a%2fb%25c"), "a/b%c");
    EXPECT_EQ(enc.decode(std::string("%41\0%42", 7)), "A");
    // Other characters still give a value, ORed in: 'G' and 'g' are 16.
    EXPECT_EQ(enc.decode("%2G"), "0");
    EXPECT_EQ(enc.decode("%0g"), std::string(1, static_cast<char>(0x10)));
}

TEST(CharacterEncoderTest, InPlaceDecoders) {
    char buffer[] = "a^2cb^5e";
    EXPECT_STREQ(CharacterEncoder::decode(buffer, '^'), "a,b^");
    char plain[] = "abc";
    // Both arguments are char pointers, so this compares addresses: the decoder returns the buffer
    // it was given.
    EXPECT_EQ(CharacterEncoder::decode(plain, '^'), plain);
    EXPECT_STREQ(plain, "abc");
    char upper[] = "^2C^5E";
    EXPECT_STREQ(CharacterEncoder::decode(upper, '^'), ",^");
    char cut[] = "ab^4";
    EXPECT_STREQ(CharacterEncoder::decode(cut, '^'), "ab");

    std::string none = "abc", empty;
    EXPECT_EQ(CharacterEncoder::decode(none, '^'), 0);
    EXPECT_EQ(none, "abc");
    EXPECT_EQ(CharacterEncoder::decode(empty, '^'), 0);
    std::string s = "x^2cy^2c";
    // Two escapes are decoded and the result is still 1, so it only says that the text changed.
    EXPECT_EQ(CharacterEncoder::decode(s, '^'), 1);
    EXPECT_EQ(s, "x,y,");

    // Here characters that are not hex digits decode to a NUL byte, unlike in the "%" decoder. The
    // expected string needs its explicit length 3, as it would otherwise end at that NUL.
    EXPECT_EQ(CharacterEncoder::decode_unprintable("x^zzy", '^'), std::string("x\0y", 3));
}

}  // namespace
