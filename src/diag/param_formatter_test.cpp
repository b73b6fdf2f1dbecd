// Tests of the placeholder syntax: finding a parameter's placeholder, its type and format, the
// type names and the formatter each type gets.
#include "diag/param_formatter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "diag/language_test_support.h"
#include "diag/message_parameter.h"
#include "diag/param_formatters.h"

namespace {

using namespace I18NTranslation;

// Each case names the parameter searched for and the exact text expected, braces included; an
// empty text stands for no placeholder.
TEST(Param_Formatter, FindsTheFirstPlaceholderOfAParameter) {
    struct Case {
        std::string pattern;
        unsigned index;
        std::string placeholder;
    };
    // Only a further digit rules a hit out: "{01}" is not parameter 0's because "1" follows "{0",
    // while "{1x}" is accepted for parameter 1 with the "x" inside it.
    const std::vector<Case> cases = {
        {"{0} of {1}", 1, "{1}"},
        {"{1:C:%5s} then {1}", 1, "{1:C:%5s}"},
        {"a {2:C:%H:%M} b", 2, "{2:C:%H:%M}"},
        {"{12} and {1}", 1, "{1}"},  // "{1" at the start of "{12}" is parameter 12's
        {"{12} and {1}", 12, "{12}"},
        {"{12}", 1, ""},
        {"{01}", 0, ""},
        {"{0 no end", 0, ""},
        {"{3}", 0, ""},
        {"{1x}", 1, "{1x}"},
        {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Param_Formatter::GetParamPlaceHolder(c.pattern, c.index), c.placeholder)
            << c.pattern << " " << c.index;
}

TEST(Param_Formatter, ReadsTheThreeFormsOfAPlaceholder) {
    // The three named formats cover a name in lower case that is a type, a name that is no type,
    // and a mixed-case type name. Together they show that the lookup minds case while the reading
    // of the type does not.
    qk::test::OneLanguage language(qk::test::LanguageFileBytes::header(
        "en-US", "English", {{"number", ",|."}, {"Fancy", "xyz"}, {"BriefDate", "%d.%m."}}));
    struct Case {
        std::string pattern;
        ParamFormatType type;
        std::string format;
    };
    // FormatNone does not imply an empty format: "{0:Fancy}" and "{0:XYZ:abc}" keep their format
    // text although the type is unknown. In "{0:date:%H:%M:%S}" only the first two colons
    // separate, so the rest stay in the format.
    const std::vector<Case> cases = {
        {"{0}", FormatNone, ""},
        {"{0:number}", FormatNumber, ",|."},  // the named format, its type from its name
        {"{0:NUMBER}", FormatNone, ""},       // named formats are looked up exactly
        {"{0:Fancy}", FormatNone, "xyz"},     // a name that is no type
        {"{0:BriefDate}", FormatBriefDate, "%d.%m."},
        {"{0:C:%-8s}", FormatC, "%-8s"},
        {"{0:date:%H:%M:%S}", FormatDate, "%H:%M:%S"},
        {"{0:C#:x}", FormatCSharp, "x"},
        {"{0:XYZ:abc}", FormatNone, "abc"},
        {"{0:Memory:}", FormatMemory, ""},
        {"no placeholder", FormatNone, ""},
    };
    for (const Case& c : cases) {
        const PARAM_FORMAT found = Param_Formatter::GetParamFormat(c.pattern, 0, language.access());
        EXPECT_EQ(found.m_type, c.type) << c.pattern;
        EXPECT_EQ(found.m_format, c.format) << c.pattern;
    }
    // The same placeholder gives FormatNumber above; without an access the name cannot be looked
    // up, and being a type name is not enough.
    EXPECT_EQ(Param_Formatter::GetParamFormat("{0:number}", 0, nullptr).m_type, FormatNone);
}

TEST(Param_Formatter, NamesTheTypes) {
    // Repeats the order of the enum from 1 to 8, so a type added or moved there has to be changed
    // here too.
    const std::vector<std::string> names = {"C",      "C#",      "DATE",   "BRIEFDATE",
                                            "NUMBER", "DECIMAL", "MEMORY", "NUMALIGNRIGHT"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Index 0 is "C" with value 1, because 0 is FormatNone and has no name.
        const auto type = static_cast<ParamFormatType>(i + 1);
        EXPECT_EQ(Param_Formatter::StrToFormatType(names[i]), type);
        std::string lower = names[i];
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(Param_Formatter::StrToFormatType(lower), type);
    }
    // The name that FormatTypeToStr gives for type 8 is not one StrToFormatType reads; for that
    // type the two functions are not inverse, unlike for 1 to 7.
    EXPECT_EQ(Param_Formatter::StrToFormatType("NUMBERALIGNRIGHT"), FormatNone);
    EXPECT_EQ(Param_Formatter::StrToFormatType(""), FormatNone);
    EXPECT_EQ(Param_Formatter::FormatTypeToStr(FormatMemory), "MEMORY");
    EXPECT_EQ(Param_Formatter::FormatTypeToStr(FormatNumAlignRight), "NUMBERALIGNRIGHT");
    EXPECT_EQ(Param_Formatter::FormatTypeToStr(FormatNone), "");
    // 9 is one past the last type and checks the upper bound, as FormatNone checks the lower one.
    EXPECT_EQ(Param_Formatter::FormatTypeToStr(static_cast<ParamFormatType>(9)), "");
}

TEST(Param_Formatter, EachTypeGetsItsFormatter) {
    // Must outlive the formatters made below, which point to it without owning it.
    const I18NMessage::Parameter p(42);
    // Names the class made for a pattern and checks on the way that pattern, index and parameter
    // were stored. The checks are EXPECT and not ASSERT, since a fatal assertion needs a function
    // returning void. No access is passed, because the patterns used give their type themselves or
    // none at all.
    const auto kind = [&](const std::string& pattern) -> std::string {
        const auto f = Param_Formatter::CreateFormatter(pattern, 0, &p, nullptr);
        if (f == nullptr) return "none";
        EXPECT_EQ(f->m_pattern, pattern);
        EXPECT_EQ(f->m_index, 0u);
        EXPECT_EQ(f->m_param, &p);
        // The four classes derive from Param_Formatter directly and not from one another, so at
        // most one cast succeeds and their order does not matter.
        if (dynamic_cast<CPP_Param_Formatter*>(f.get())) return "cpp";
        // NUMBER and DECIMAL share one class, so only m_decimal tells them apart.
        if (auto* n = dynamic_cast<Number_Param_Formatter*>(f.get()))
            return n->m_decimal ? "decimal" : "number";
        if (dynamic_cast<Memory_Param_Formatter*>(f.get())) return "memory";
        if (dynamic_cast<NumRight_Param_Formatter*>(f.get())) return "right";
        return "other";
    };
    // A null formatter comes from two types: FormatNone for a bare placeholder and FormatCSharp
    // for "C#".
    EXPECT_EQ(kind("{0}"), "none");
    EXPECT_EQ(kind("{0:C#:x}"), "none");
    EXPECT_EQ(kind("{0:c:%d}"), "cpp");
    EXPECT_EQ(kind("{0:Date:%Y}"), "cpp");
    EXPECT_EQ(kind("{0:BRIEFDATE:%Y}"), "cpp");
    EXPECT_EQ(kind("{0:Number:,|.}"), "number");
    EXPECT_EQ(kind("{0:Decimal:,|.}"), "decimal");
    // "x" lacks the fields that MEMORY and NUMALIGNRIGHT formats need, yet a formatter is made:
    // creation looks at the type alone, and the fields are counted only when formatting.
    EXPECT_EQ(kind("{0:memory:x}"), "memory");
    EXPECT_EQ(kind("{0:NumAlignRight:x}"), "right");
    // A missing parameter does not prevent creation; the formatter is made with a null m_param.
    EXPECT_EQ(Param_Formatter::CreateFormatter("{0:C:%d}", 0, nullptr, nullptr)->m_param, nullptr);
}

}  // namespace
