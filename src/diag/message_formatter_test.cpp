// Tests of filling a message text's placeholders and of the translated log line.
#include "diag/message_formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/language_test_support.h"
#include "diag/message.h"

namespace {

using namespace I18NTranslation;
using I18NMessage::Message;
using I18NMessage::Parameter;

// A message with text parameters. A copy of a message is not resolved, so each test resolves
// the message it formats.
Message with(const std::vector<std::string>& values) {
    Message m(4151, "BSTR", I18NMessage::SeverityError);
    for (const std::string& v : values) m.AddParameter(v);
    return m;
}

void resolve(Message& m, const std::string& text) {
    m.m_resolvedText = text;
    m.m_resolved = true;
}

// The text of a message resolved to `text`.
std::string fill(Message& m, const std::string& text, const MessageAccess* access = nullptr) {
    resolve(m, text);
    return MessageFormatterBase(&m).Format(access);
}

TEST(MessageFormatterBase, PutsEachParameterInItsPlaceholders) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"{0} of {1}", {"3", "7"}, "3 of 7"},
        {"{1} before {0}", {"a", "b"}, "b before a"},
        {"{0}{0}{0}{0}{0}{0}", {"x"}, "xxxxx{0}"},   // five fills per parameter
        {"{0} and {1}", {"{1}", "B"}, "{1} and B"},  // a value is never filled in turn
        {"{0:C:%5s}", {"ab"}, "   ab"},
        {"{0:C#:x}", {"ab"}, "ab"},
        {"{0:XYZ:abc}", {"ab"}, "ab"},
        {"{0} {1} {2}", {"a"}, "a {1} {2}"},  // placeholders of missing parameters stay
        {"{0 without end", {"a"}, "{0 without end"},
        {"{01} {0}", {"a"}, "{01} a"},
        {"{0:C:%s} {0}", {"a"}, "a a"},
        {"no placeholders", {"a"}, "no placeholders"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        Message m = with(c.values);
        EXPECT_EQ(fill(m, c.text), c.expected) << c.text;
    }

    std::vector<std::string> thirteen;
    for (int i = 0; i < 13; ++i) thirteen.push_back("p" + std::to_string(i));
    Message many = with(thirteen);
    EXPECT_EQ(fill(many, "{12} {1} {10}"), "p12 p1 p10");
}

// A name is put in as a person reads it, through any placeholder; other texts as they are.
TEST(MessageFormatterBase, ANameIsShownEscaped) {
    Message m(4732, "REST", I18NMessage::SeverityInfo, I18NMessage::NameParameter("a\r\033[2Kb\xe9 "),
              Parameter("as\tit is"));
    EXPECT_EQ(fill(m, "{0}|{0:C:%s}|{0:C:%-14s}|{1}"), "a\\r\\033[2Kb\\351 |a\\r\\033[2Kb\\351 |a\\r\\033[2Kb\\351 |as\tit is");
    EXPECT_EQ(m.m_parameters[0].m_value, "a\r\033[2Kb\xe9 ");  // the name itself is kept

    // Any other text shows what XML cannot carry escaped too, as it would read back stored.
    Message text = with({"esc\033[2K\rx", "line\nfeed\\"});
    EXPECT_EQ(fill(text, "{0}|{1}"), "esc\\033[2K\\rx|line\nfeed\\");
}

TEST(MessageFormatterBase, NamedFormatsComeFromTheCurrentLanguage) {
    qk::test::OneLanguage exact(
        qk::test::LanguageFileBytes::header("en-US", "English", {{"number", ",|."}}));
    qk::test::OneLanguage other(
        qk::test::LanguageFileBytes::header("en-US", "English", {{"NUMBER", ",|."}}));
    Message m = with({});
    m.AddParameter(1234567);
    EXPECT_EQ(fill(m, "{0:number} files", exact.access()), "1,234,567 files");
    EXPECT_EQ(fill(m, "{0:number} files", other.access()), "1234567 files");
    EXPECT_EQ(fill(m, "{0:number} files", nullptr), "1234567 files");
}

TEST(MessageFormatterBase, FallsBackToTheXmlText) {
    Message unresolved(4151, "BSTR", I18NMessage::SeverityError, Parameter("f"));
    EXPECT_EQ(MessageFormatterBase(&unresolved).Format(nullptr), unresolved.GetString());

    Message withId = with({"a"});
    withId.AddParameter(I18NMessage::ParamMessageId, "4444");
    EXPECT_EQ(fill(withId, "{0} and {1}"), withId.GetString());

    EXPECT_EQ(MessageFormatterBase().Format(nullptr), "");
}

class MessageFormatterTest : public ::testing::Test {
  protected:
    // A message of this id made at 14:07 on 5 March, resolved to `text`.
    static Message at_five_past_two(int id) {
        Message m(id, "BSTR", I18NMessage::SeverityError);
        m.m_time = I18NMessage::MessageTime(std::string("2024-03-05T14:07:09.00+01:00"));
        return m;
    }
    static std::string line(Message& m, const std::string& text,
                            const MessageAccess* access = nullptr) {
        resolve(m, text);
        return MessageFormatter(&m).Format(access);
    }
    qk::test::FixedZoneBias zone_;
};

TEST_F(MessageFormatterTest, WritesTimeComponentSeverityAndIdBeforeTheText) {
    for (const auto& [id, expected] :
         std::vector<std::pair<int, std::string>>{{4151, "Mar05 14:07 BSTR-E-04151 T"},
                                                  {7, "Mar05 14:07 BSTR-E-00007 T"},
                                                  {123456, "Mar05 14:07 BSTR-E-123456 T"}}) {
        Message m = at_five_past_two(id);
        EXPECT_EQ(line(m, "T"), expected);
    }

    qk::test::OneLanguage language(
        qk::test::LanguageFileBytes::header("en-US", "English", {{"BriefDate", "%d.%m. %H:%M"}}));
    Message m = at_five_past_two(4151);
    EXPECT_EQ(line(m, "T", language.access()), "05.03. 14:07 BSTR-E-04151 T");
}

TEST_F(MessageFormatterTest, AUserOrFunctionJoinsTheHeader) {
    Message m = at_five_past_two(4151);
    m.m_userName = "alice";
    EXPECT_EQ(line(m, "T"), "Mar05 14:07 BSTR-E-04151 alice  T");
    m.m_function = "restore";
    EXPECT_EQ(line(m, "T"), "Mar05 14:07 BSTR-E-04151 alice restore T");
}

TEST_F(MessageFormatterTest, Message7931IsItsTextAloneWithoutUserAndFunction) {
    Message m = at_five_past_two(7931);
    EXPECT_EQ(line(m, "just this"), "just this");
    m.m_userName = "bob";
    EXPECT_EQ(line(m, "just this"), "Mar05 14:07 BSTR-E-07931 bob  just this");
}

TEST_F(MessageFormatterTest, AnUnresolvedMessageIsItsXmlText) {
    Message m(4151, "BSTR", I18NMessage::SeverityError);
    EXPECT_EQ(MessageFormatter(&m).Format(nullptr), m.GetString());
    EXPECT_EQ(MessageFormatter().Format(nullptr), "");
}

}  // namespace
