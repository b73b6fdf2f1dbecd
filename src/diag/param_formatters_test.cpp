// Tests of the four parameter formatters: the printf, strftime and Boost.Format kinds, grouped
// numbers, byte counts and right-aligned numbers, with their refusals.
#include "diag/param_formatters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/language_test_support.h"
#include "diag/message_parameter.h"

namespace {

using namespace I18NTranslation;
using I18NMessage::Parameter;
using I18NMessage::ParameterType;

// Checks the texts that four formatters make of one Parameter. Most tests walk a table of Case
// rows, build a Parameter from type and value, and compare the result of Format with the expected
// text. A pattern runs through the tables: a value or format that a formatter cannot use brings
// the value back unchanged, while a null parameter gives an empty text. The last test takes the
// other way in, where the factory reads the format from a placeholder and the formatter then works
// with the language access.
struct Case {
    ParameterType type;
    std::string value;
    std::string format;
    std::string expected;
};

// Leaves c.expected unread, so a caller that compares the result itself may pass an empty one. The
// switch m_decimal has to be set before Format runs.
std::string number(const Case& c, bool decimal) {
    Number_Param_Formatter formatter;
    formatter.m_decimal = decimal;
    const Parameter p(c.type, c.value);
    return formatter.Format(c.format, &p);
}

TEST(CPP_Param_Formatter, FormatsByTheParametersType) {
    // The type picks the route. A float goes through printf as a number: 3.14159 with "%08.3f"
    // becomes 3.142, five characters, and zeros fill it up to eight. A message id or nested
    // message ignores its format, so "%s!" adds no "!". An empty format gives an empty text,
    // unlike a format without a conversion, which the next test shows giving the value.
    const std::vector<Case> cases = {
        {I18NMessage::ParamFloat, "3.14159", "%08.3f", "0003.142"},
        {I18NMessage::ParamFloat, "2.5", "%lf%%", "2.500000%"},
        {I18NMessage::ParamFloat, "1e3", "[%g]", "[1000]"},
        {I18NMessage::ParamText, "abc", "[%s]", "[abc]"},
        {I18NMessage::ParamText, "ab", "%5s", "   ab"},
        {I18NMessage::ParamText, "ab", "%-4s|", "ab  |"},
        {I18NMessage::ParamText, "abcdef", "%.3s", "abc"},
        {I18NMessage::ParamText, "x", "100%% %s", "100% x"},
        {I18NMessage::ParamText, "x", "", ""},
        {I18NMessage::ParamFloat, "1", "", ""},
        // Boost.Format gets the integer as its text.
        {I18NMessage::ParamInteger, "42", "%5d", "   42"},
        {I18NMessage::ParamInteger, "42", "<%s>", "<42>"},
        {I18NMessage::ParamBigInt, "18446744073709551615", "%s bytes",
         "18446744073709551615 bytes"},
        {I18NMessage::ParamMessageId, "17", "%s!", "17"},
        {I18NMessage::ParamMessage, "nested", "%s!", "nested"},
    };
    for (const Case& c : cases) {
        const Parameter p(c.type, c.value);
        EXPECT_EQ(CPP_Param_Formatter::Format(c.format, &p), c.expected) << c.format;
    }
    // The format is valid here, so the empty result comes from the null parameter alone.
    EXPECT_EQ(CPP_Param_Formatter::Format("%s", nullptr), "");
}

// A language-file format is outside data: only one conversion of the value's kind is used.
TEST(CPP_Param_Formatter, RefusesFormatsThatDoNotFitTheOneArgument) {
    // Each expected text is the bare value. With printf's variable arguments a misfit would be
    // undefined behaviour: "%s %s" reads a second argument, "%*s" takes its width from an extra
    // int, "%n" writes through a pointer and "%Lf" expects a long double. "%%" is well formed but
    // converts nothing, so it counts as a misfit too.
    const std::vector<Case> cases = {
        {I18NMessage::ParamText, "abc", "%n", "abc"},
        {I18NMessage::ParamText, "abc", "%s%n", "abc"},
        {I18NMessage::ParamText, "abc", "%s %s", "abc"},
        {I18NMessage::ParamText, "abc", "%d", "abc"},
        {I18NMessage::ParamText, "abc", "%*s", "abc"},
        {I18NMessage::ParamText, "abc", "%1$s", "abc"},
        {I18NMessage::ParamText, "abc", "%ls", "abc"},
        {I18NMessage::ParamText, "abc", "%p", "abc"},
        {I18NMessage::ParamText, "abc", "no conversion", "abc"},
        {I18NMessage::ParamText, "abc", "%", "abc"},
        {I18NMessage::ParamText, "abc", "%%", "abc"},
        {I18NMessage::ParamFloat, "1.5", "%s", "1.5"},
        {I18NMessage::ParamFloat, "1.5", "%Lf", "1.5"},
        {I18NMessage::ParamFloat, "1.5", "%f %f", "1.5"},
        {I18NMessage::ParamFloat, "1.5", "%.*f", "1.5"},
        // Boost refuses what it cannot parse or fill.
        {I18NMessage::ParamInteger, "42", "%d %d", "42"},
        {I18NMessage::ParamInteger, "42", "%", "42"},
        {I18NMessage::ParamInteger, "42", "no conversion", "42"},
    };
    for (const Case& c : cases) {
        const Parameter p(c.type, c.value);
        EXPECT_EQ(CPP_Param_Formatter::Format(c.format, &p), c.expected) << c.format;
    }
}

TEST(CPP_Param_Formatter, AWideFieldGetsABufferOfItsSize) {
    const Parameter p(I18NMessage::ParamText, "x");
    const std::string text = CPP_Param_Formatter::Format("%500s", &p);
    // The result is 499 blanks and then the x. Output cut to a shorter buffer would fail the size
    // check, and a lost value the check of the last character.
    EXPECT_EQ(text.size(), 500u);
    EXPECT_EQ(text.back(), 'x');
}

TEST(CPP_Param_Formatter, WritesATimeThroughStrftimeWithItsZone) {
    qk::test::FixedZoneBias zone;
    const Parameter time(I18NMessage::ParamTime, "2024-03-05T14:07:09.00+01:00");
    // The zone follows the formatted text after a blank although the format does not ask for it.
    EXPECT_EQ(CPP_Param_Formatter::Format("%Y-%m-%d", &time), "2024-03-05 +0100");
    EXPECT_EQ(CPP_Param_Formatter::Format("%H:%M:%S", &time), "14:07:09 +0100");
    // A value that cannot be read as a time comes back as it stands, without a zone.
    const Parameter notATime(I18NMessage::ParamTime, "yesterday");
    EXPECT_EQ(CPP_Param_Formatter::Format("%Y", &notATime), "yesterday");
}

TEST(Number_Param_Formatter, GroupsThousandsAndCutsTheFraction) {
    // The format is the thousands separator, a bar and the decimal separator. The word SPACE, in
    // capitals or small letters, stands for a blank, and an empty first part switches grouping
    // off. The fraction is cut after two digits, not rounded: 1234.5678 gives 1 234,56, where
    // rounding would give 57. "123456" checks that a full leading group gets no separator before
    // it, and 18446744073709551615 that the largest unsigned 64-bit number keeps all its digits.
    const std::vector<Case> cases = {
        {I18NMessage::ParamInteger, "1234567", ",|.", "1,234,567"},
        {I18NMessage::ParamInteger, "123456", ",|.", "123,456"},
        {I18NMessage::ParamInteger, "12", ",|.", "12"},
        {I18NMessage::ParamInteger, "0", ",|.", "0"},
        {I18NMessage::ParamFloat, "1234.5678", "SPACE|,", "1 234,56"},
        {I18NMessage::ParamFloat, "1234.5678", "space|,", "1 234,56"},
        {I18NMessage::ParamBigInt, "18446744073709551615", ".|,", "18.446.744.073.709.551.615"},
        {I18NMessage::ParamInteger, "1234567", "|.", "1234567"},
        {I18NMessage::ParamFloat, ".5", ",|.", ".5"},
        // Not a plain number, or not a number type: unchanged.
        {I18NMessage::ParamInteger, "-42", ",|.", "-42"},
        {I18NMessage::ParamFloat, "1e+06", ",|.", "1e+06"},
        {I18NMessage::ParamInteger, "12 34", ",|.", "12 34"},
        {I18NMessage::ParamText, "1234", ",|.", "1234"},
        // A format of another shape: unchanged.
        {I18NMessage::ParamInteger, "1234", ",", "1234"},
        {I18NMessage::ParamInteger, "1234", ",|.|x", "1234"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(number(c, false), c.expected) << c.value << " " << c.format;
}

TEST(Number_Param_Formatter, DecimalAlwaysShowsAFraction) {
    // With m_decimal set, an integer gets ".0", but a fraction already there is not filled up:
    // 1234.5 keeps its one digit.
    EXPECT_EQ(number({I18NMessage::ParamInteger, "1234", ",|.", ""}, true), "1,234.0");
    EXPECT_EQ(number({I18NMessage::ParamFloat, "1234.5", ",|.", ""}, true), "1,234.5");
    EXPECT_EQ(number({I18NMessage::ParamFloat, "7.25", ",|.", ""}, true), "7.25");
}

TEST(Memory_Param_Formatter, ScalesToTheLargestUnitReached) {
    // Seven parts: the two separators, then five unit names from the smallest to the largest. The
    // last row of the table drops one name, and the value comes back unchanged.
    const std::string units = ",|.|bytes|KB|MB|GB|TB";
    // Each unit is 1024 times the one before, so 1536 / 1024 gives 1.5 KB. The unit is chosen
    // before rounding: 1048575 is below 1024 * 1024 and stays in KB, though 1023.999 rounds to
    // 1,024. Past the last unit the number just grows: 2200000000000000 bytes are 2000.888 TB,
    // shown with six digits as 2,000.89.
    const std::vector<Case> cases = {
        {I18NMessage::ParamBigInt, "512", units, "512 bytes"},
        {I18NMessage::ParamBigInt, "0", units, "0 bytes"},
        {I18NMessage::ParamBigInt, "1023", units, "1,023 bytes"},
        {I18NMessage::ParamBigInt, "1536", units, "1.5 KB"},
        {I18NMessage::ParamBigInt, "1048575", units, "1,024 KB"},  // six significant digits
        {I18NMessage::ParamInteger, "1048576", units, "1 MB"},
        {I18NMessage::ParamBigInt, "5368709120", units, "5 GB"},
        {I18NMessage::ParamBigInt, "3298534883328", units, "3 TB"},
        {I18NMessage::ParamBigInt, "2200000000000000", units, "2,000.89 TB"},
        {I18NMessage::ParamInteger, "-1", units, "-1"},
        {I18NMessage::ParamInteger, "abc", units, "abc"},
        {I18NMessage::ParamText, "512", units, "512"},
        {I18NMessage::ParamBigInt, "512", ",|.|bytes|KB|MB|GB", "512"},
    };
    for (const Case& c : cases) {
        const Parameter p(c.type, c.value);
        EXPECT_EQ(Memory_Param_Formatter().Format(c.format, &p), c.expected) << c.value;
        EXPECT_EQ(p.m_value, c.value);  // the caller's parameter is not changed
    }
}

TEST(NumRight_Param_Formatter, PadsOnTheLeftAndNeverCuts) {
    // The format is the width followed by the two separators. "1234" becomes "1,234", five
    // characters, so width 8 puts three blanks in front; "123,456,789" has eleven and stays whole.
    // A negative or non-numeric width, a text parameter or a missing part gives the value without
    // padding.
    const std::vector<Case> cases = {
        {I18NMessage::ParamInteger, "1234", "8|,|.", "   1,234"},
        {I18NMessage::ParamInteger, "123456789", "8|,|.", "123,456,789"},
        {I18NMessage::ParamFloat, "2.5", "6||.", "   2.5"},
        {I18NMessage::ParamInteger, "7", "-5|,|.", "7"},
        {I18NMessage::ParamInteger, "7", "x|,|.", "7"},
        {I18NMessage::ParamText, "7", "8|,|.", "7"},
        {I18NMessage::ParamInteger, "7", ",|.", "7"},
    };
    for (const Case& c : cases) {
        const Parameter p(c.type, c.value);
        EXPECT_EQ(NumRight_Param_Formatter().Format(c.format, &p), c.expected) << c.format;
    }
}

TEST(ParamFormatters, NoParameterGivesTheEmptyText) {
    EXPECT_EQ(Number_Param_Formatter().Format(",|.", nullptr), "");
    EXPECT_EQ(Memory_Param_Formatter().Format(",|.|b|k|m|g|t", nullptr), "");
    EXPECT_EQ(NumRight_Param_Formatter().Format("5|,|.", nullptr), "");
    // The cast gives the null pointer a type and so selects the overload taking a MessageAccess. A
    // formatter made directly, not by the factory, has been given no parameter to format.
    EXPECT_EQ(Number_Param_Formatter().Format(static_cast<const MessageAccess*>(nullptr)), "");
}

// Through the factory each formatter finds its format in its own placeholder.
TEST(ParamFormatters, FindTheirFormatInTheirPlaceholder) {
    qk::test::OneLanguage language(qk::test::LanguageFileBytes::header(
        "en-US", "English", {{"Memory", ",|.|B|KiB|MiB|GiB|TiB"}}));
    const Parameter bytes(I18NMessage::ParamBigInt, "2048");
    const std::string text = "{0} is {0:Memory} or {0:NUMBER:'|.} or {0:numalignright:7|,|.}";
    struct Expect {
        std::string placeholder;
        std::string value;
    };
    // "{0:Memory}" carries no format of its own and takes the one the language file holds under
    // that name, hence KiB. The other two bring theirs after the second colon; width 7 puts two
    // blanks before the five characters of "2,048".
    for (const Expect& e : {Expect{"{0:Memory}", "2 KiB"}, Expect{"{0:NUMBER:'|.}", "2'048"},
                            Expect{"{0:numalignright:7|,|.}", "  2,048"}}) {
        const auto formatter =
            Param_Formatter::CreateFormatter(e.placeholder, 0, &bytes, language.access());
        // An ASSERT, not an EXPECT: the next line dereferences the formatter, so the test must
        // stop here when there is none.
        ASSERT_NE(formatter, nullptr) << e.placeholder;
        EXPECT_EQ(formatter->Format(language.access()), e.value);
    }
    // The text opens with a plain {0}, which names no format, so no formatter is made although
    // placeholders with formats follow.
    EXPECT_EQ(Param_Formatter::CreateFormatter(text, 0, &bytes, language.access()), nullptr);
}

}  // namespace
