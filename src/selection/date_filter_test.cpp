// Tests of date filters: the list text form (entries, quoted and escaped names, date
// ranges), date conversion with its warning, filters built from entries and the filter
// search by file name.
#include "selection/date_filter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "selection/date_filter_text.h"
#include "tests/support/captured_messages.h"

// Beside the type, in the global namespace, where the test macros look for it.
static std::ostream& operator<<(std::ostream& os, const DateFilterString& f) {
    return os << "{\"" << f.name << "\", \"" << f.from << "\", \"" << f.to << "\"}";
}

namespace {

TEST(DateFilterParser, DecodesNameAndDateRange) {
    struct Case {
        std::string entry;
        DateFilterString filter;
    };
    const std::vector<Case> cases = {
        {"\"a^2cb\"<01022010:31122010>", {"a,b", "01022010", "31122010"}},
        {"\"n\"<01022010>", {"n", "01022010", ""}},  // no colon: one date, as from
        {"\"n\"<:31122010>", {"n", "", "31122010"}},
        {"\"n\"<01022010:>", {"n", "01022010", ""}},
        {"\"n\"", {"n", "", ""}},
        {"\"\"", {"", "", ""}},
        {"\"n\"<0102", {"n", "", ""}},                   // a bracket that does not close
        {"\"n\">01022010<", {"n", "", ""}},              // nor one in the wrong order
        {"\"n\"<a:b>tail<c:d>", {"n", "a", "b"}},        // text after ">" is ignored
        {"\"n\"<01022010>:x", {"n", "01022010", ""}},    // ... also a colon there
        {"pre\"n\"post<a:b>", {"n", "a", "b"}},
        {"\"^2fdata^2fx^2d1^23^5e^01\"", {"/data/x-1#^\x01", "", ""}},
        {"\"^2Fupper\"", {"/upper", "", ""}},
        // Without a pair of quotes the whole entry is the name, blanks included, unescaped.
        {"plain name  ", {"plain name  ", "", ""}},
        {"x^2fy<01022010:31122010>", {"x/y<01022010:31122010>", "", ""}},
        {"a\"b", {"a\"b", "", ""}},
        // Dates only follow the closing quote: brackets inside the quotes, unescaped as an
        // older writer left them, are the name's and give it no dates.
        {"\"a<b\"<01022010:31122010>", {"a<b", "01022010", "31122010"}},
        {"\"x^2fy<01022010:31122010>\"", {"x/y<01022010:31122010>", "", ""}},
        {"\"a<1:2>b\"<01022010:>", {"a<1:2>b", "01022010", ""}},
        {"\"a<1:2\"", {"a<1:2", "", ""}},
        {"\"a<\">", {"a<", "", ""}},
        {"\"a:b\"", {"a:b", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(DateFilterParser::decode(c.entry), c.filter) << c.entry;
}

TEST(DateFilterParser, EncodesQuotedEscapedNameAndDatesWhenGiven) {
    struct Case {
        DateFilterString filter;
        std::string entry;
    };
    const std::vector<Case> cases = {
        {{"a,b", "", ""}, "\"a^2cb\""},
        {{"a^b", "", ""}, "\"a^5eb\""},
        {{"/data/x-1 #\"\x01\x1F", "", ""}, "\"^2fdata^2fx^2d1 ^23^22^01^1f\""},
        {{"C:\\dir\\f.txt", "", ""}, "\"C:\\dir\\f.txt\""},
        {{"", "", ""}, "\"\""},
        {{"n", "01022010", "31122010"}, "\"n\"<01022010:31122010>"},
        {{"n", "01022010", ""}, "\"n\"<01022010:>"},
        {{"n", "", "31122010"}, "\"n\"<:31122010>"},
        {{"a<b>c:d", "01022010", ""}, "\"a^3cb>c:d\"<01022010:>"},  // "<" would start the dates
    };
    for (const Case& c : cases) EXPECT_EQ(DateFilterParser::encode(c.filter), c.entry) << c.filter;
    // A name whose escaped form is far longer than the name itself.
    const std::string commas(3000, ',');
    EXPECT_EQ(DateFilterParser::encode({commas, "", ""}).size(), 2u + 3 * commas.size());
}

TEST(DateFilterListParser, SplitsEntriesAtCommas) {
    EXPECT_EQ(DateFilterListParser::parseString(" \"a\",,b ,\"c\"<01012010:02012010>, "),
              (std::vector<std::string>{"\"a\"", "b ", "\"c\"<01012010:02012010>"}));
    EXPECT_EQ(DateFilterListParser::parseString(""), std::vector<std::string>{});
    EXPECT_EQ(DateFilterListParser::parseString(" , ,"), std::vector<std::string>{});
    // An unescaped comma inside quotes splits the entry.
    EXPECT_EQ(DateFilterListParser::decode("\"a,b\""),
              (std::vector<DateFilterString>{{"\"a", "", ""}, {"b\"", "", ""}}));
}

TEST(DateFilterListParser, ListsRoundTripThroughTheirTextForm) {
    const std::vector<DateFilterString> filters = {
        {"/data/a,b \"quoted\"", "01022010", "31122010"},
        {"C:\\x-y#^z", "", ""},
        {"tab\there", "", "05052005"},
        {"a<b", "", ""},
        {"", "01011999", ""},
    };
    const std::string list = DateFilterListParser::encode(filters);
    EXPECT_EQ(list.find(", "), std::string::npos);  // joined by commas alone
    EXPECT_EQ(DateFilterListParser::decode(list), filters) << list;
    EXPECT_EQ(DateFilterListParser::encode({}), "");
}

TEST(DateFilterListParser, RemoveDateFiltersKeepsQuotedEscapedNames) {
    EXPECT_EQ(DateFilterListParser::removeDateFilters("\"x\"<01022010:31122010>, y"),
              "\"x\",\"y\"");
    EXPECT_EQ(DateFilterListParser::removeDateFilters("\"^2fa\"<01022010>"), "\"^2fa\"");
    EXPECT_EQ(DateFilterListParser::removeDateFilters("\"a^2cb\"<01022010>"), "\"a^2cb\"");
    EXPECT_EQ(DateFilterListParser::removeDateFilters(" , "), "");
    // Brackets inside the quotes are the name's: kept in it, never taken for dates.
    EXPECT_EQ(DateFilterListParser::removeDateFilters("\"x<01022010:31122010>\""),
              "\"x^3c01022010:31122010>\"");
}

// Names with every character the list form gives a meaning to read back as they were, with
// and without dates, through encode and through removeDateFilters.
TEST(DateFilterListParser, EveryNameReadsBack) {
    const std::vector<std::string> names = {
        "/data/a,b",  "say \"hi\"", "\"",      ",",         "a<b",         "<",
        "a<b>c",      "x:y",        "<1:2>",   "^2c",       "tab\there",   "^",
        "C:\\d\\f.txt", "a\"<b,c>\"", "  blank ", "#-/",       "\x01\x1f\x7f\xe9",
    };
    std::vector<DateFilterString> filters;
    for (const std::string& name : names) {
        filters.push_back({name, "", ""});
        filters.push_back({name, "01022010", "31122010"});
        filters.push_back({name, "", "31122010"});
    }
    const std::string list = DateFilterListParser::encode(filters);
    EXPECT_EQ(DateFilterListParser::decode(list), filters) << list;

    const std::vector<DateFilterString> bare = DateFilterListParser::decode(
        DateFilterListParser::removeDateFilters(list));
    ASSERT_EQ(bare.size(), filters.size());
    for (std::size_t i = 0; i < bare.size(); ++i)
        EXPECT_EQ(bare[i], (DateFilterString{filters[i].name, "", ""})) << i;
}

TEST(ISOTimeConverter, GivesTheDayMonthYearText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"01022010", "01-FEB-2010 00:00:00.00 +0000"},
        {"31121999", "31-DEC-1999 00:00:00.00 +0000"},
        {"15012024", "15-JAN-2024 00:00:00.00 +0000"},
        {"01132010", "01-   -2010 00:00:00.00 +0000"},
        {"01002010", "01-   -2010 00:00:00.00 +0000"},
        {"01xx2010", "01-   -2010 00:00:00.00 +0000"},
        {"0102201", ""},
        {"010220100", ""},
        {"", ""},
    };
    for (const auto& [date, text] : cases) EXPECT_EQ(ISOTimeConverter::convert(date), text) << date;
}

void expect_date(const isotime& t, int day, int month, int year) {
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.tzbias, 0);
}

TEST(DateFilterBuilder, ReadsBothDates) {
    qk::test::CapturedMessages messages;
    const DateFilter f = DateFilterBuilder::build({"/data/x", "01022010", "31122010"}, false);
    expect_date(f.from, 1, 2, 2010);
    expect_date(f.to, 31, 12, 2010);
    EXPECT_EQ(dat_compare(f.from, f.to), 1);
    EXPECT_TRUE(messages.texts.empty());

    const DateFilter none = DateFilterBuilder::build({"/data/x", "", ""}, false);
    EXPECT_TRUE(dat_isnull(none.from));
    EXPECT_TRUE(dat_isnull(none.to));
    EXPECT_TRUE(messages.texts.empty());
}

TEST(DateFilterBuilder, UnreadableDatesWarnAndStayNull) {
    qk::test::CapturedMessages messages;
    const DateFilter f = DateFilterBuilder::build({"/data/x", "01132010", "1122010"}, true);
    EXPECT_TRUE(dat_isnull(f.from));
    EXPECT_TRUE(dat_isnull(f.to));
    EXPECT_EQ(f.name.GetName(), VString("/data/x"));
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.count(4713, "PARS", 'W', "1122010"), 1u);   // to first
    EXPECT_EQ(messages.count(4713, "PARS", 'W', "01132010"), 1u);  // then from
    EXPECT_NE(messages.texts[0].find(">1122010<"), std::string::npos) << messages.texts[0];

    // One bad date leaves the other.
    const DateFilter half = DateFilterBuilder::build({"/data/x", "01022010", "x"}, true);
    expect_date(half.from, 1, 2, 2010);
    EXPECT_TRUE(dat_isnull(half.to));
}

TEST(DateFilterBuilder, PutsTheNameInItsNameSpace) {
    EXPECT_EQ(DateFilterBuilder::build({"/data/x", "", ""}, false).name.GetNameSpace(), 2);
    EXPECT_EQ(DateFilterBuilder::build({"C:\\data\\x", "", ""}, false).name.GetNameSpace(), 8);
    EXPECT_EQ(DateFilterBuilder::build({"relative", "", ""}, false).name.GetNameSpace(), 8);
    VFileName local("", -1, false);
    EXPECT_EQ(DateFilterBuilder::build({"C:\\data\\x", "", ""}, true).name.GetNameSpace(),
              local.GetNameSpace());
    EXPECT_TRUE(DateFilterBuilder::build({"", "", ""}, true).name.IsEmpty());
    EXPECT_THROW(DateFilterBuilder::build({"", "01022010", ""}, false), std::out_of_range);
}

TEST(DateFilterManager, FindsTheFirstFilterWhoseNameMatches) {
    std::vector<DateFilter> filters =
        DateFilterListBuilder::build("\"/data/*.log\"<01012020:>, \"/data/*\"<:31122020>, /x");
    ASSERT_EQ(filters.size(), 3u);
    expect_date(filters[0].from, 1, 1, 2020);
    expect_date(filters[1].to, 31, 12, 2020);

    DateFilter result;
    VFileName log("/data/a.log", -1, false);
    ASSERT_TRUE(DateFilterManager::findFilter(filters, log, result));
    EXPECT_EQ(result.name.GetName(), VString("/data/*.log"));
    expect_date(result.from, 1, 1, 2020);

    VFileName text("/data/a.txt", -1, false);
    ASSERT_TRUE(DateFilterManager::findFilter(filters, text, result));
    EXPECT_EQ(result.name.GetName(), VString("/data/*"));
    expect_date(result.to, 31, 12, 2020);

    VFileName other("/tmp/a.log", -1, false);
    EXPECT_FALSE(DateFilterManager::findFilter(filters, other, result));
    EXPECT_EQ(result.name.GetName(), VString("/data/*"));  // left as it was

    std::vector<DateFilter> empty;
    EXPECT_FALSE(DateFilterManager::findFilter(empty, log, result));
}

}  // namespace
