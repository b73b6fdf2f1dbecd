// Tests of extended-attribute selection lists: the parameter text's names and the decision.
#include "selection/ea_selection_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> selections(const EASelectionList& list) {
    std::vector<std::string> names;
    for (const EASelectionItem& item : list.Items()) names.push_back(item.GetSelection());
    return names;
}

TEST(EASelectionListParser, SplitsTheParameterTextIntoNames) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"user.a, user.b", {"user.a", "user.b"}},  // the blank after the comma is skipped
        {"user.a user.b", {"user.a user.b"}},      // a blank does not separate
        {"user.a  ,user.b ", {"user.a  ", "user.b "}},  // trailing blanks stay
        {"\"user. a \",b", {"user. a ", "b"}},     // quotes go, blanks inside stay
        {"x\"y,z", {"x\"y", "z"}},                 // a single quote stays
        {"\"a,b\"", {"\"a", "b\""}},               // a comma ends a name inside quotes too
        {"pre\"in\"post", {"in"}},                 // text outside the quotes is dropped
        {"\"\",b", {"", "b"}},                     // empty after the cut, still a name
        {"", {}},
        {" , , ", {}},
        {"a,,b", {"a", "b"}},
        {" ,,a", {"a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EASelectionListParser::parseString(c.text), c.names) << c.text;
        EASelectionList list;
        EXPECT_TRUE(EASelectionListParser::decode(c.text, 2, list));
        EXPECT_EQ(selections(list), c.names) << c.text;
        EXPECT_FALSE(list.SelectsAll()) << c.text;
    }
}

TEST(EASelectionList, SelectsNamesIgnoringAsciiCaseOnly) {
    EASelectionList list;
    EXPECT_FALSE(list.IsSelected("user.a"));  // an empty list selects nothing
    EASelectionListParser::decode("user.a, \"Security.Label\", user.\xC3\xA9", 2, list);
    EXPECT_TRUE(list.IsSelected("user.a"));
    EXPECT_TRUE(list.IsSelected("USER.A"));
    EXPECT_TRUE(list.IsSelected("security.label"));
    EXPECT_TRUE(list.IsSelected("user.\xC3\xA9"));
    EXPECT_FALSE(list.IsSelected("USER.\xC3\x89"));  // no folding beyond A-Z
    EXPECT_FALSE(list.IsSelected("user.ab"));
    EXPECT_FALSE(list.IsSelected("user."));
    EXPECT_FALSE(list.IsSelected(""));
    EXPECT_FALSE(list.IsSelected("*"));
}

TEST(EASelectionList, StarSelectsEveryNameAndStaysAnItem) {
    EASelectionList list;
    EASelectionListParser::decode("user.a, *", 7, list);
    EXPECT_TRUE(list.SelectsAll());
    EXPECT_EQ(selections(list), (std::vector<std::string>{"user.a", "*"}));
    for (const EASelectionItem& item : list.Items()) EXPECT_EQ(item.GetType(), 7);
    EXPECT_TRUE(list.IsSelected("trusted.anything"));
    EXPECT_TRUE(list.IsSelected(""));

    // Only an exact "*" selects all: quoted blanks around it make an ordinary name.
    EASelectionList other;
    EASelectionListParser::decode("\" *\", user.*", 2, other);
    EXPECT_FALSE(other.SelectsAll());
    EXPECT_FALSE(other.IsSelected("user.a"));
    EXPECT_TRUE(other.IsSelected("user.*"));
}

TEST(EASelectionList, DecodingAgainReplacesItemsButKeepsSelectAll) {
    EASelectionList list;
    EASelectionListParser::decode("*", 2, list);
    EASelectionListParser::decode("user.b", 3, list);
    EXPECT_EQ(selections(list), std::vector<std::string>{"user.b"});
    EXPECT_EQ(list.Items().front().GetType(), 3);
    EXPECT_TRUE(list.SelectsAll());
    EXPECT_TRUE(list.IsSelected("user.zzz"));

    EASelectionList plain;
    EASelectionListParser::decode("user.a", 2, plain);
    EASelectionListParser::decode("user.b", 2, plain);
    EXPECT_FALSE(plain.IsSelected("user.a"));
    EXPECT_TRUE(plain.IsSelected("user.b"));
}

}  // namespace
