// Tests of the integer and text helpers.
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "core/precondition.h"

namespace {

// Runs the integer and text helpers on tables of inputs and on short single cases, looking at the
// returned value and at what happens to the arguments: the flag, the caller's VString, the string
// edited in place. Refused calls are expected to throw qk::PreconditionError. Each test builds its
// own data and depends on no other.
TEST(KpItoa, WritesDecimal) {
    EXPECT_STREQ(Kp_itoa(-5, 10), "-5");
    EXPECT_STREQ(Kp_itoa(0, 10), "0");
    EXPECT_STREQ(Kp_itoa(2147483647, 10), "2147483647");
    // The lowest int is written as a difference because 2147483648 does not fit an int.
    EXPECT_STREQ(Kp_itoa(-2147483647 - 1, 10), "-2147483648");
    EXPECT_THROW(Kp_itoa(5, 16), qk::PreconditionError);
}

TEST(KpAtoi, ResultAndFlagFollowTheCallersValidityRule) {
    struct Case {
        const char* text;
        int base;
        int value;
        bool flag;
    };
    const Case cases[] = {
        {"  42 ", 10, 42, false}, {"0", 10, 0, true},        {"000", 10, 0, true},
        {"-7", 10, -7, false},    {"-", 10, 0, true},        {"4x2", 10, 0, false},
        {"+4", 10, 0, false},     {"", 10, 0, true},         {"   ", 10, 0, true},
        {"4-2", 10, 0, false},    {"\t12\n", 10, 12, false}, {"-0", 10, 0, true},
        {"1F", 16, 31, true},     {"00", 16, 0, true},       {"0x1F", 16, 0, false},
        {"-1", 16, 0, false},     {"ff", 16, 255, true},     {"FFFFFFFF", 16, -1, true},
        {"", 16, 0, true},        {"7", 8, 0, false},
        // The ends of int's range, and numbers beyond it, which are no valid number.
        {"2147483647", 10, 2147483647, false}, {"-2147483648", 10, -2147483647 - 1, false},
        {"2147483648", 10, 0, false},          {"4294967303", 10, 0, false},
        {"-99999999999999999999", 10, 0, false}, {"00000000000000000000042", 10, 42, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag makes the test fail if the call never
        // writes it.
        bool flag = !c.flag;
        EXPECT_EQ(Kp_atoi(VString(c.text), c.base, &flag), c.value)
            << "\"" << c.text << "\" base " << c.base;
        EXPECT_EQ(flag, c.flag) << "\"" << c.text << "\" base " << c.base;
        EXPECT_EQ(Kp_atoi(VString(c.text), c.base, nullptr), c.value);
    }
}

TEST(KpAtoi, LeavesTheCallersTextUntouched) {
    VString text(" 42 ");
    // A second VString made from the first shows whether trimming the parameter reaches the text
    // of other copies.
    VString sharer(text);
    bool flag = true;
    EXPECT_EQ(Kp_atoi(text, 10, &flag), 42);
    EXPECT_STREQ(text, " 42 ");
    EXPECT_STREQ(sharer, " 42 ");
}

TEST(Trim, RemovesBlanksOnly) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"   ", ""}, {"", ""}, {"x", "x"}, {" x", "x"},
    };
    for (const Case& c : cases) {
        std::string text = c.input;
        trim(text);
        EXPECT_EQ(text, c.expected) << "\"" << c.input << "\"";
    }
}

TEST(CharReplace, ListOrderDecidesWhetherAReplacementIsRewritten) {
    std::string text = "a<b&c";
    const std::string ampFirst[] = {"&amp;", "&lt;"};
    // At '<' the list has already passed '&', so the '&' of the new "&lt;" is not tested again.
    EXPECT_EQ(charReplace(text, "&<", ampFirst), "a&lt;b&amp;c");
    EXPECT_EQ(text, "a&lt;b&amp;c");

    text = "a<b&c";
    const std::string ltFirst[] = {"&lt;", "&amp;"};
    // Here '&' comes second in the list: '<' becomes "&lt;", then the '&' now at that position
    // becomes "&amp;", which gives "&amp;lt;".
    EXPECT_EQ(charReplace(text, "<&", ltFirst), "a&amp;lt;b&amp;c");

    // An empty replacement removes the character; the next one is then tested against the
    // later list entries only.
    text = "ba";
    const std::string removals[] = {"", ""};
    EXPECT_EQ(charReplace(text, "ab", removals), "a");

    text = "";
    EXPECT_EQ(charReplace(text, "&<", ampFirst), "");
    text = "plain";
    // Null replacements are accepted because the list of characters is empty.
    EXPECT_EQ(charReplace(text, "", nullptr), "plain");
}

TEST(CharReplace, RefusesAReplacementThatWouldRewriteItself) {
    std::string text = "aaa";
    // "a" would become "ba", the scan would meet the "a" again one position on, and the text would
    // grow without end.
    const std::string growing[] = {"ba"};
    EXPECT_THROW(charReplace(text, "a", growing), qk::PreconditionError);
    EXPECT_EQ(text, "aaa");
}

}  // namespace
