// Tests of the escape coding of parameter texts: the exact escaped form, the buffer
// limits of the in-place form, and decoding back.
#include "job/parameter_escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ParameterEscapeTest, EscapesReservedAndControlCharactersOnly) {
    struct Case {
        std::string plain;
        char escape;
        std::string coded;
        int result;
    };
    const Case cases[] = {
        {"plain text.txt", '^', "plain text.txt", 0},
        {"a,b", '^', "a^2cb", 1},
        {"\"q\"-/#^", '^', "^22q^22^2d^2f^23^5e", 1},
        {"tab\there\x1f", '^', "tab^09here^1f", 1},
        {"50% off", '%', "50%25 off", 1},  // the escape character itself
        {"a^b", '%', "a%5eb", 1},          // "^" is reserved whatever the escape
        {"", '^', "", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.plain;
        EXPECT_EQ(prs_encode_string(text, c.escape), c.result) << c.plain;
        EXPECT_EQ(text, c.coded) << c.plain;
        EXPECT_EQ(prs_decode_string(c.coded, c.escape), c.plain) << c.coded;

        char buffer[64] = {};
        std::strcpy(buffer, c.plain.c_str());
        EXPECT_EQ(prs_encode_string(buffer, sizeof buffer, c.escape), c.result) << c.plain;
        EXPECT_STREQ(buffer, c.coded.c_str());
        EXPECT_STREQ(prs_decode_string(buffer, c.escape), c.plain.c_str());
    }
}

TEST(ParameterEscapeTest, BufferTooSmallIsLeftUnchanged) {
    char buffer[8] = "a,b,c";  // escaped: "a^2cb^2cc" needs 10 bytes with its NUL
    EXPECT_EQ(prs_encode_string(buffer, sizeof buffer, '^'), -10);
    EXPECT_STREQ(buffer, "a,b,c");
    char exact[10] = "a,b,c";
    EXPECT_EQ(prs_encode_string(exact, sizeof exact, '^'), 1);
    EXPECT_STREQ(exact, "a^2cb^2cc");
}

TEST(ParameterEscapeTest, DecodingIsLenient) {
    EXPECT_EQ(prs_decode_string(std::string("A^2C^2c"), '^'), "A,,");  // either letter case
    EXPECT_EQ(prs_decode_string(std::string("ab^2"), '^'), "ab");      // a cut triple ends the text
    EXPECT_EQ(prs_decode_string(std::string("no escapes"), '^'), "no escapes");
    EXPECT_EQ(prs_decode_string(std::string("x^00y"), '^'), std::string("x\0y", 3));
    char buffer[] = "x^2fy^5e";
    EXPECT_STREQ(prs_decode_string(buffer, '^'), "x/y^");
}

}  // namespace
