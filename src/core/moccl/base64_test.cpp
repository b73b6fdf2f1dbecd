// Tests of the Base64 codec and its moccl wrappers: RFC 4648 vectors, OpenSSL's encoder on
// random data, line breaks, sizes, the decoding stops and the result codes.
#include "core/moccl/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using moccl::Base64;

// Starts `rc` at an error code, so the check below passes only if the wrapper really stores a
// success.
std::string encode(const std::string& in, unsigned flags, int lineLen = 0) {
    b64::B64_RC rc = b64::B64_RC_DATA_ERROR;
    std::string out = moccl::b64Encode(in.data(), in.size(), flags, lineLen, &rc);
    EXPECT_EQ(rc, b64::B64_RC_OK);
    return out;
}

struct Decoded {
    std::string bytes;
    b64::B64_RC rc;
    const char* bad;
};

// Presets the code and the pointer to values a successful decode does not leave behind, so a
// result that was never written shows up in the checks. `bad` points into `in`, so a caller that
// compares it with a position must keep its own string alive instead of passing a literal.
Decoded decode(const std::string& in, unsigned flags) {
    Decoded d{"", b64::B64_RC_TRUNCATED_INPUT, in.data()};
    std::vector<signed char> out = moccl::b64Decode(in.data(), in.size(), flags, &d.bad, &d.rc);
    // Copies by length, so decoded zero bytes stay in `bytes` instead of ending it.
    d.bytes.assign(reinterpret_cast<const char*>(out.data()), out.size());
    return d;
}

// Plain lengths 0 to 6 meet each remainder modulo 3: no padding for 0, 3 and 6, two pads for 1 and
// 4, one pad for 2 and 5.
const std::pair<const char*, const char*> kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, Rfc4648Vectors) {
    for (auto [plain, text] : kRfc4648) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(encode(plain, b64::B64_NO_LINES), text);
        // The longest text here has 8 characters, so lines of 64 never break and both flags must
        // give the same text.
        EXPECT_EQ(encode(plain, b64::B64_LINES_64), text);
        const Decoded d = decode(text, Base64::base64DecodingFlags);
        EXPECT_EQ(d.bytes, plain);
        EXPECT_EQ(d.rc, b64::B64_RC_OK);
        EXPECT_EQ(d.bad, nullptr);

        std::string viaClass;
        EXPECT_TRUE(Base64::encode(plain, viaClass, 0, false));
        EXPECT_EQ(viaClass, text);
        EXPECT_TRUE(Base64::decode(std::string(text), viaClass, false));
        EXPECT_EQ(viaClass, plain);
    }
}

TEST(Base64Test, EqualsOpenSslOnRandomBytesAndRoundTrips) {
    // A fixed seed repeats the same bytes on every run, so a length printed by a failure can be
    // reproduced.
    std::mt19937 rng(11);
    for (std::size_t n = 0; n < 300; ++n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // EVP_EncodeBlock writes a NUL after the text, hence the extra byte; its return value
        // leaves that NUL out. For n = 4 the buffer has 9 bytes and `len` is 8.
        std::string reference(4 * ((n + 2) / 3) + 1, '\0');
        const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(n));
        reference.resize(static_cast<std::size_t>(len));
        ASSERT_EQ(encode(bytes, b64::B64_NO_LINES), reference) << n;
        ASSERT_EQ(decode(reference, b64::B64_STOP_ON_UNKNOWN | b64::B64_STOP_ON_SPACE).bytes, bytes)
            << n;
        // Lines of 8 put CR LF between whole groups, and flags 0 must skip them while decoding.
        ASSERT_EQ(decode(encode(bytes, b64::B64_LINES_AS_GIVEN, 8), 0).bytes, bytes) << n;

        std::vector<char> in(bytes.begin(), bytes.end()), text, back;
        EXPECT_TRUE(Base64::encode(in, text, false));
        ASSERT_EQ(std::string(text.begin(), text.end()), reference);
        EXPECT_TRUE(Base64::decode(text, back, false));
        ASSERT_EQ(back, in);  // the vector form keeps zero bytes
    }
}

TEST(Base64Test, LineBreaks) {
    // The sizes sit on both sides of a full line: 48 bytes give exactly 64 characters and 49 give
    // 68, while 57 give 76 and 58 give 80.
    const std::string b48(48, 'x'), b49(49, 'x'), b57(57, 'y'), b58(58, 'y');
    const std::string t48 = encode(b48, b64::B64_LINES_64);
    EXPECT_EQ(t48.size(), 64u);
    EXPECT_EQ(t48.find('\r'), std::string::npos);
    const std::string t49 = encode(b49, b64::B64_LINES_64);
    // 68 characters take two lines and one CR LF: 68 + 2 * (2 - 1) = 70.
    ASSERT_EQ(t49.size(), 70u);
    // 48 is a multiple of 3, so the 49th byte starts a new group and leaves the first 64
    // characters as they were.
    EXPECT_EQ(t49.substr(0, 64), t48);
    EXPECT_EQ(t49.substr(64, 2), "\r\n");
    EXPECT_EQ(t49.substr(66), "eA==");
    EXPECT_EQ(b64_encode2(b49.data(), 49, nullptr, 0, b64::B64_LINES_64, 0, nullptr), 70u);

    EXPECT_EQ(encode(b57, b64::B64_LINES_76).size(), 76u);
    const std::string t58 = encode(b58, b64::B64_LINES_76);
    ASSERT_EQ(t58.size(), 82u);
    EXPECT_EQ(t58.substr(76, 2), "\r\n");

    // The line length from the argument: negative means 64, 0 none; flags above 3 none.
    EXPECT_EQ(encode(b49, b64::B64_LINES_AS_GIVEN, -1), t49);
    EXPECT_EQ(encode(b49, b64::B64_LINES_AS_GIVEN, 0).size(), 68u);
    // 7 is none of the line modes, so the length 8 is ignored and the text stays whole.
    EXPECT_EQ(encode(b49, 7, 8).size(), 68u);
    EXPECT_EQ(encode("foobarfoobar", b64::B64_LINES_AS_GIVEN, 8), "Zm9vYmFy\r\nZm9vYmFy");

    // Encoding nothing needs nothing, whatever the lines.
    for (unsigned flags : {0u, 1u, 2u, 3u}) {
        // An empty text needs its own case in the size formula: with lines of 4, (0 + 4 - 1) / 4 -
        // 1 would wrap around below zero.
        EXPECT_EQ(b64_encode2("", 0, nullptr, 0, flags, 4, nullptr), 0u);
        EXPECT_EQ(encode("", flags, 4), "");
    }
}

// 40 bytes give 56 characters, so 55 leaves a last line of one character, 56 fills a single line
// exactly and 57 is never reached. With 5 there are 12 lines and 56 + 2 * 11 = 78 characters.
TEST(Base64Test, LineLengthsThatAreNotAMultipleOfFour) {
    // Lines break every L characters, so the text fills exactly the size announced.
    const std::string bytes(40, '\x5a');
    const std::string plain = encode(bytes, b64::B64_NO_LINES);
    for (int line : {1, 5, 6, 7, 10, 55, 56, 57}) {
        const std::string text = encode(bytes, b64::B64_LINES_AS_GIVEN, line);
        ASSERT_EQ(text.size(), b64_encode2(bytes.data(), bytes.size(), nullptr, 0,
                                           b64::B64_LINES_AS_GIVEN, line, nullptr));
        std::string joined;
        std::size_t start = 0;
        for (;;) {
            const std::size_t brk = text.find("\r\n", start);
            // At the last line `brk` is npos, so the count is larger than what remains and substr
            // takes the rest of the text.
            const std::string part = text.substr(start, brk - start);
            joined += part;
            if (brk == std::string::npos) {
                EXPECT_LE(part.size(), static_cast<std::size_t>(line));
                // An empty last part would mean a CR LF after the final line.
                EXPECT_FALSE(part.empty());
                break;
            }
            EXPECT_EQ(part.size(), static_cast<std::size_t>(line)) << line;
            start = brk + 2;
        }
        // Joining the parts must restore the unbroken text, which shows that moving the lines
        // within one buffer lost or overwrote nothing.
        EXPECT_EQ(joined, plain) << line;
    }
}

TEST(Base64Test, DecodingSkipsOrStopsAtForeignCharacters) {
    EXPECT_EQ(decode("Zm9v\r\nYmFy", Base64::base64DecodingFlags).bytes, "foobar");
    EXPECT_EQ(decode("Zm9v YmFy", 0).bytes, "foobar");
    // TAB, VT and backspace count as blanks, which only B64_STOP_ON_SPACE refuses; the two stop
    // flags work independently of each other.
    EXPECT_EQ(decode("Zm9v\tYm\vF\by", b64::B64_STOP_ON_UNKNOWN).bytes, "foobar");
    EXPECT_EQ(decode("Zm9v!YmFy", 0).bytes, "foobar");
    EXPECT_EQ(decode("Zm9v!YmFy", b64::B64_STOP_ON_SPACE).bytes, "foobar");

    // Kept in a named string because `s.bad` is compared with an address inside it.
    const std::string spaced = "Zm9v YmFy";
    const Decoded s = decode(spaced, b64::B64_STOP_ON_SPACE);
    EXPECT_EQ(s.rc, b64::B64_RC_DATA_ERROR);
    // The first group had already been decoded when the blank was met, but a stop returns a count
    // of 0, so no partial result comes out.
    EXPECT_EQ(s.bytes, "");
    EXPECT_EQ(s.bad, spaced.data() + 4);

    const std::string bang = "Zm9v!YmFy";
    const Decoded b = decode(bang, b64::B64_STOP_ON_UNKNOWN);
    EXPECT_EQ(b.rc, b64::B64_RC_DATA_ERROR);
    EXPECT_EQ(b.bad, bang.data() + 4);
    // Starts with old content to show that a refused input clears `out`.
    std::string out = "stale";
    EXPECT_FALSE(Base64::decode(bang, out, false));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(Base64::decode(std::string("Zm9v\r\nYmFy"), out, false));
    EXPECT_EQ(out, "foobar");

    // The vector form reports a refused input as well.
    const std::vector<char> in(bang.begin(), bang.end());
    std::vector<char> bytes{'x'};
    EXPECT_FALSE(Base64::decode(in, bytes, false));
    EXPECT_TRUE(bytes.empty());
}

TEST(Base64Test, PaddingEndsTheTextAndIncompleteGroupsAreDropped) {
    // The padded group ends the loop, so the valid group after it is not read.
    EXPECT_EQ(decode("Zg==Zm9v", 0).bytes, "f");
    EXPECT_EQ(decode("Zm8=Zm9v", 0).bytes, "fo");
    // Two characters would carry enough bits for the "b", but output is written only once four
    // positions are filled.
    EXPECT_EQ(decode("Zm9vYg", 0).bytes, "foo");
    EXPECT_EQ(decode("Zm9vY", 0).bytes, "foo");
    EXPECT_EQ(decode("Zm9vYg=", 0).bytes, "foo");
    // CR and LF add nothing to the group or to the padding count, so a break between two pads is
    // harmless.
    EXPECT_EQ(decode("Zg=\r\n=", 0).bytes, "f");
    // The padding count restarts at an alphabet character: the group is whole.
    EXPECT_EQ(decode("Zm=v", 0).bytes, std::string("f\x60\x2f", 3));
    // No byte comes out, yet this is a success; with a result code passed, the wrapper reports it
    // without throwing.
    const Decoded none = decode("\r\n", 0);
    EXPECT_EQ(none.bytes, "");
    EXPECT_EQ(none.rc, b64::B64_RC_OK);
}

TEST(Base64Test, SizesAndShortBuffers) {
    // This is the bound, not the exact count: 3 * ((8 + 3) / 4) = 6, although the text holds the
    // five bytes of "fooba".
    EXPECT_EQ(b64_decode2("Zm9vYmE=", 8, nullptr, 0, 0, nullptr, nullptr), 6u);
    EXPECT_EQ(b64_decode2("Zm9vYmE", 7, nullptr, 0, 0, nullptr, nullptr), 6u);
    EXPECT_EQ(b64_encode2("foo", 3, nullptr, 0, 0, 0, nullptr), 4u);

    // Five bytes would hold "fooba", but the decoder compares the buffer with its bound of 6 and
    // refuses before writing.
    char small[5];
    b64::B64_RC rc = b64::B64_RC_OK;
    EXPECT_EQ(b64_decode2("Zm9vYmE=", 8, small, sizeof(small), 0, nullptr, &rc), 0u);
    EXPECT_EQ(rc, b64::B64_RC_INSUFFICIENT_BUFFER);
    EXPECT_EQ(b64_encode2("foobar", 6, small, sizeof(small), 0, 0, &rc), 0u);
    EXPECT_EQ(rc, b64::B64_RC_INSUFFICIENT_BUFFER);

    char buffer[16];
    EXPECT_EQ(b64_encode("foob", 4, buffer, sizeof(buffer)), 8u);
    EXPECT_EQ(std::string(buffer, 8), "Zm9vYg==");
    // Blanks count towards the bound: 9 characters ask for 9 bytes of room although 6 are written.
    EXPECT_EQ(b64_decode("Zm9v YmFy", 9, buffer, sizeof(buffer)), 6u);
    EXPECT_EQ(std::string(buffer, 6), "foobar");
}

TEST(Base64Test, ErrorTexts) {
    const char* texts[] = {
        "Operation was successful", "The given translation buffer was not of sufficient size",
        "The input did not represent a fully formed stream of octet couplings", "Invalid data"};
    // The index doubles as the result code, so `texts` must stay in the order of the enum values.
    for (int code = 0; code < 4; ++code) {
        const auto rc = static_cast<b64::B64_RC>(code);
        EXPECT_STREQ(b64_getErrorString(rc), texts[code]);
        EXPECT_EQ(b64_getErrorStringLength(rc), std::strlen(texts[code]));
    }
    EXPECT_STREQ(b64_getErrorString(static_cast<b64::B64_RC>(7)), "");
    EXPECT_EQ(b64_getErrorStringLength(static_cast<b64::B64_RC>(7)), 0u);
}

TEST(Base64Test, WrappersWithoutResultCodeThrowZero) {
    try {
        // Decoding succeeds here, but without a result code a non-empty input that yields no byte
        // is reported by a throw, just like the refused character below.
        moccl::b64Decode("\r\n", 2, 0, nullptr, nullptr);
        ADD_FAILURE() << "no throw";
    } catch (int thrown) {
        EXPECT_EQ(thrown, 0);
    }
    try {
        moccl::b64Decode("Zm9v!", 5, b64::B64_STOP_ON_UNKNOWN, nullptr, nullptr);
        ADD_FAILURE() << "no throw";
    } catch (int thrown) {
        EXPECT_EQ(thrown, 0);
    }
    // Empty input is exempt from the throw, as an empty result is then the right one.
    EXPECT_TRUE(moccl::b64Decode("", 0, 0, nullptr, nullptr).empty());
    EXPECT_EQ(moccl::b64Encode("", 0, 0, 64, nullptr), "");
    EXPECT_EQ(moccl::b64Encode("fo", 2, 0, 64, nullptr), "Zm8=");
}

TEST(Base64Test, ClassFormsChooseLinesAndKeepTextUpToTheFirstZero) {
    const std::string bytes(49, 'x');
    std::string text;
    EXPECT_TRUE(Base64::encode(bytes, text, -1, false));  // class defaults: lines of 64
    EXPECT_EQ(text.size(), 70u);
    EXPECT_TRUE(Base64::encode(bytes, text, 64, false));
    EXPECT_EQ(text.size(), 70u);
    EXPECT_TRUE(Base64::encode(bytes, text, 0, false));
    EXPECT_EQ(text.size(), 68u);
    EXPECT_TRUE(Base64::encode(std::string(58, 'y'), text, 76, false));
    EXPECT_EQ(text.size(), 82u);
    EXPECT_TRUE(Base64::encode(bytes, text, 12, false));
    EXPECT_EQ(text.substr(12, 2), "\r\n");

    std::string encoded, decoded;
    // The explicit length keeps the zero byte in the string; encoding covers all three bytes, and
    // only the decoded text stops at the zero.
    EXPECT_TRUE(Base64::encode(std::string("A\0B", 3), encoded, 0, false));
    EXPECT_EQ(encoded, "QQBC");
    EXPECT_TRUE(Base64::decode(encoded, decoded, false));
    EXPECT_EQ(decoded, "A");
}

}  // namespace
