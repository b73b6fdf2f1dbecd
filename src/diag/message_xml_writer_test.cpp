// Tests of the XML text form of messages: the exact opening tags, parameter and child lists,
// the line feed, the shared text buffer and the escaping of attribute values.
#include <gtest/gtest.h>

#include <string>

#include "diag/diag_test_support.h"
#include "diag/message.h"

namespace {

using namespace I18NMessage;

// Compares the XML text of messages character by character. The time attribute would otherwise
// differ from run to run, so most tests pass their messages through at_fixed_time and build the
// expected text from this constant. The expectations go from single parts, such as the opening
// tag, up to whole elements with nested messages. GetXML builds its message itself, so its test
// compares just the parts around the time.
constexpr const char* kWriterTime = "2024-01-05T10:11:12.34+01:00";

class MessageXml : public ::testing::Test {
protected:
    // A message with a fixed time, so that its text is known exactly.
    static Message at_fixed_time(Message m) {
        // The message was taken by value, so the time is set on a copy and the result can be
        // handed straight to a variable, a parameter or a child list.
        m.m_time = MessageTime(std::string(kWriterTime));
        return m;
    }
    qk::test::FixedZoneBias zone_;
};

TEST_F(MessageXml, OpeningTagHasTheAttributesThatAreSetInTheirOrder) {
    struct Case {
        const char* origin;
        const char* component;
        const char* user;
        const char* function;
        std::string tag;
    };
    const std::string t = std::string(" T=\"") + kWriterTime + "\"";
    // The rows reach each of the eight header templates. The one for user and function without
    // origin or component appears twice, once with just the user and once with just the function,
    // to show that the unset one is written as an empty attribute.
    const Case cases[] = {
        {"", "", "", "", "<M ID=\"42\" S=\"E\"" + t + ">"},
        {"o", "", "", "", "<M ID=\"42\" O=\"o\" S=\"E\"" + t + ">"},
        {"", "BSTR", "", "", "<M ID=\"42\" C=\"BSTR\" S=\"E\"" + t + ">"},
        {"o", "BSTR", "", "", "<M ID=\"42\" O=\"o\" C=\"BSTR\" S=\"E\"" + t + ">"},
        {"", "", "u", "", "<M ID=\"42\" S=\"E\"" + t + " U=\"u\" F=\"\">"},
        {"", "", "", "f", "<M ID=\"42\" S=\"E\"" + t + " U=\"\" F=\"f\">"},
        {"o", "", "u", "f", "<M ID=\"42\" O=\"o\" S=\"E\"" + t + " U=\"u\" F=\"f\">"},
        {"", "BSTR", "u", "f", "<M ID=\"42\" C=\"BSTR\" S=\"E\"" + t + " U=\"u\" F=\"f\">"},
        {"o", "BSTR", "u", "f", "<M ID=\"42\" O=\"o\" C=\"BSTR\" S=\"E\"" + t + " U=\"u\" F=\"f\">"},
    };
    for (const Case& c : cases) {
        Message m = at_fixed_time(Message(42, SeverityError));
        m.m_origin = c.origin;
        m.m_component = c.component;
        m.m_userName = c.user;
        m.m_function = c.function;
        EXPECT_EQ(m.CreateMessageHeader(), c.tag);
    }
}

TEST_F(MessageXml, AMessageWithoutParametersOrChildren) {
    // A negative id is written with its sign, and the severity value 9 is expected to come out as
    // the letter I.
    Message m = at_fixed_time(Message(-7, "VSTR", static_cast<MessageSeverity>(9)));
    const std::string element = std::string("<M ID=\"-7\" C=\"VSTR\" S=\"I\" T=\"") + kWriterTime + "\"></M>";
    EXPECT_EQ(m.GetStringForMessageParam(), element);
    EXPECT_EQ(m.CreateMessageElement(), element);
    EXPECT_EQ(m.GetString(), element + "\n");
    EXPECT_EQ(m.CreateParameterElement(), "");
    EXPECT_EQ(m.CreateChildMsgElement(), "");
    EXPECT_EQ(m.CreateMessageFooter(), "</M>");
}

TEST_F(MessageXml, FileNotFoundExample) {
    // The ampersand sits in a parameter, not in an attribute, so this covers the escaping done by
    // the parameter's own text form.
    Message m = at_fixed_time(Message(4166, "BSTR", SeverityError, Parameter("/data/a&b.txt")));
    EXPECT_EQ(m.GetString(), std::string("<M ID=\"4166\" C=\"BSTR\" S=\"E\" T=\"") + kWriterTime +
                                 "\"><PS><P T=\"0\">/data/a&amp;b.txt</P></PS></M>\n");
}

TEST_F(MessageXml, ParametersChildrenAndNestedMessages) {
    Message nested = at_fixed_time(Message(7, "UTIL", SeverityWarning, Parameter(3)));
    Message m = at_fixed_time(Message(8, "PARS", SeverityInfo, Parameter("x"), Parameter(2.5)));
    Parameter carrier(ParamMessage, "");
    // The carrier is made with an empty text and then given the message, whose element becomes the
    // content of the parameter, without a line feed.
    carrier.MessageValue(&nested);
    m.AddParameter(&carrier);
    Message child = at_fixed_time(Message(9, "CHLD", SeverityFatal));
    // The grandchild has to be added before child goes into m, because push_back stores a copy and
    // later changes to child would not reach it.
    child.m_children.push_back(at_fixed_time(Message(10, "GRND", SeverityDebug)));
    m.m_children.push_back(child);

    const std::string T = std::string(" T=\"") + kWriterTime + "\"";
    const std::string nestedElement = "<M ID=\"7\" C=\"UTIL\" S=\"W\"" + T + "><PS><P T=\"3\">3</P></PS></M>";
    // Parameters appear in the order they were added: text with type 0, the number 2.5 with type 4
    // and the message with type 6. The whole number inside the nested message has type 3.
    EXPECT_EQ(m.CreateParameterElement(),
              "<PS><P T=\"0\">x</P><P T=\"4\">2.5</P><P T=\"6\">" + nestedElement + "</P></PS>");
    EXPECT_EQ(m.CreateChildMsgElement(), "<MS><M ID=\"9\" C=\"CHLD\" S=\"F\"" + T +
                                             "><MS><M ID=\"10\" C=\"GRND\" S=\"D\"" + T +
                                             "></M></MS></M></MS>");
    EXPECT_EQ(m.GetString(), m.CreateMessageHeader() + m.CreateParameterElement() +
                                 m.CreateChildMsgElement() + "</M>\n");
}

TEST_F(MessageXml, GetXmlBuildsADefaultMessage) {
    const std::string text = Message::GetXML(42);
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means
    // that the text begins with this tag.
    EXPECT_EQ(text.rfind("<M ID=\"42\" S=\"I\" T=\"", 0), 0u) << text;
    // The last six characters are the end of the opening tag, the closing tag and the line feed,
    // so no parameter or child list stands between them.
    EXPECT_EQ(text.substr(text.size() - 6), "></M>\n");
    const std::string withParameters = Message::GetXML(43, "a", 1, "c", 2);
    EXPECT_NE(withParameters.find(
                  "><PS><P T=\"0\">a</P><P T=\"3\">1</P><P T=\"0\">c</P><P T=\"3\">2</P></PS></M>\n"),
              std::string::npos)
        << withParameters;
}

TEST_F(MessageXml, TheSharedBufferHoldsTheLastText) {
    const Message a = at_fixed_time(Message(1));
    const Message b = at_fixed_time(Message(2));
    const char* first = a.GetStringBuffer();
    // The first text is compared before b is formatted, since that call reuses the buffer and
    // first must not be read afterwards.
    EXPECT_EQ(std::string(first), a.GetString());
    const char* second = b.GetStringBuffer();
    EXPECT_EQ(std::string(second), b.GetString());
}

// Values with XML's special characters are escaped, so that the text stays well-formed;
// everything else is written as stored.
TEST_F(MessageXml, AttributeValuesAreEscaped) {
    Message m = at_fixed_time(Message(5, "A\"B", SeverityError));
    m.m_origin = "x<y>&z";
    // The apostrophe needs no escape because the attributes are enclosed in double quotes.
    m.m_userName = "o'neil";
    EXPECT_EQ(m.CreateMessageHeader(),
              std::string("<M ID=\"5\" O=\"x&lt;y&gt;&amp;z\" C=\"A&quot;B\" S=\"E\" T=\"") +
                  kWriterTime + "\" U=\"o'neil\" F=\"\">");
}

TEST_F(MessageXml, LongAttributeValuesAreWrittenWhole) {
    // With 300 and 400 characters the tag outgrows the 256-byte buffer in format_tag, so this goes
    // through its second, exactly sized pass.
    Message m = at_fixed_time(Message(5, std::string(300, 'c'), SeverityError));
    m.m_function = std::string(400, 'f');
    const std::string tag = m.CreateMessageHeader();
    EXPECT_EQ(tag, "<M ID=\"5\" C=\"" + std::string(300, 'c') + "\" S=\"E\" T=\"" + kWriterTime +
                       "\" U=\"\" F=\"" + std::string(400, 'f') + "\">");
}

}  // namespace
