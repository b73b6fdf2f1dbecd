// Tests of the XML reader of messages: round trips through gSOAP's DOM reader, the
// attribute and parameter rules, the fallback message and the recycling of the parse
// context.
#include "diag/message_parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diag/diag_test_support.h"

namespace {

using namespace I18NMessage;

// In the form that ToString gives back, so a time read from it can be compared as text.
constexpr const char* kTime = "2024-01-05T10:11:12.34+01:00";

// Each test gets its own parser, but all parses within one test share its context and its count.
// The helper takes ownership of the raw pointer that FromString returns.
class MessageParserTest : public ::testing::Test {
protected:
    std::unique_ptr<Message> parse(const std::string& xml) {
        return std::unique_ptr<Message>(parser_.FromString(xml));
    }
    // True when `m` is the fallback message for `xml`.
    static bool is_fallback(const Message& m, const std::string& xml) {
        // An id of 0 cannot come from a message that was read, since ParseMessage refuses it; the
        // other conditions tie the result to this very text.
        return m.m_id == 0 && m.m_severity == SeverityError && m.m_component == "NONE" &&
               m.m_parameters.size() == 1 && m.m_parameters[0].m_type == ParamText &&
               m.m_parameters[0].m_value == xml;
    }

    qk::test::FixedZoneBias zone_;
    MessageParser parser_;
};

// The values are picked to need escaping: "<", ">" and "&" in a parameter, and double quotes in an
// attribute, where a bare one would end the value early and turn the whole text into a fallback.
TEST_F(MessageParserTest, AWrittenMessageReadsBackEqual) {
    Message original(4166, "BSTR", SeverityWarning, Parameter("/data/a<b>&c.txt"), Parameter(-12),
                     Parameter(1.5));
    original.m_origin = "job \"7\"";
    original.m_userName = "alice";
    original.m_time = MessageTime(std::string(kTime));
    original.AddParameter(ParamMessageId, "4320");

    std::unique_ptr<Message> read = parse(original.GetString());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, original);
    EXPECT_EQ(read->m_origin, original.m_origin);
    EXPECT_EQ(read->m_function, "");
    EXPECT_EQ(read->m_time.ToString(), kTime);
    EXPECT_EQ(read->m_time.GetText(), "");  // assigned to the message, the text stays behind
    // Writing the result again and comparing the texts also covers whatever is written but not
    // compared field by field above.
    EXPECT_EQ(read->GetString(), original.GetString());
}

TEST_F(MessageParserTest, ChildMessagesAreNotRead) {
    Message original(5, "UTIL", SeverityError);
    original.m_children.push_back(Message(6, "CHLD", SeverityInfo, Parameter("c")));
    std::unique_ptr<Message> read = parse(original.GetString());
    EXPECT_EQ(read->m_id, 5);
    EXPECT_TRUE(read->m_children.empty());
    // The child's parameter "c" must not end up in the parent: ParseMessage takes parameters only
    // from PS elements directly below its own element.
    EXPECT_TRUE(read->m_parameters.empty());
}

// A nested message can be written by a plain Parameter holding one or by a MessageParameter, and
// both forms have to read back to an equal message.
TEST_F(MessageParserTest, NestedMessageParameters) {
    Message nested(7, "UTIL", SeverityWarning, Parameter("inner & text"));
    Message outer(8, "PARS", SeverityInfo);
    Parameter carrier(ParamMessage, "");
    carrier.MessageValue(&nested);
    outer.AddParameter(&carrier);

    std::unique_ptr<Message> read = parse(outer.GetString());
    ASSERT_EQ(read->m_id, 8);
    ASSERT_EQ(read->m_parameters.size(), 1u);
    EXPECT_EQ(read->m_parameters[0].m_type, ParamMessage);
    ASSERT_NE(read->m_parameters[0].m_message, nullptr);
    EXPECT_EQ(*read->m_parameters[0].m_message, nested);

    // A MessageParameter's own element has a line feed after the nested message.
    MessageParameter own(&nested);
    // The line feed after the nested M must not count as a second node, because ParseParam refuses
    // a nested element that has a sibling.
    const std::string viaOwn = "<M ID=\"9\"><PS>" + own.GetString() + "</PS></M>";
    read = parse(viaOwn);
    ASSERT_EQ(read->m_id, 9);
    ASSERT_NE(read->m_parameters.at(0).m_message, nullptr);
    EXPECT_EQ(*read->m_parameters[0].m_message, nested);
}

// Attributes are matched by name, so their order is free and an unknown one such as X is passed
// over.
TEST_F(MessageParserTest, AttributeRules) {
    std::unique_ptr<Message> m =
        parse("<M S=\"F\" ID=\"12abc\" X=\"ignored\" C=\"A\" O=\"o\" F=\"f\" U=\"u\"/>");
    // The number is read with atoi, which stops at the first character that is not a digit:
    // "12abc" gives 12.
    EXPECT_EQ(m->m_id, 12);
    EXPECT_EQ(m->m_severity, SeverityFatal);
    EXPECT_EQ(m->m_component, "A");
    EXPECT_EQ(m->m_origin, "o");
    EXPECT_EQ(m->m_function, "f");
    EXPECT_EQ(m->m_userName, "u");

    struct Case {
        const char* s;
        MessageSeverity severity;
    };
    // The first letter decides and its case matters: "Warning" reads like "W", while "w" and the
    // empty text fall back to information.
    const Case severities[] = {{"W", SeverityWarning}, {"Warning", SeverityWarning},
                               {"w", SeverityInfo},    {"", SeverityInfo},
                               {"D", SeverityDebug},   {"S", SeveritySuccess},
                               {"E", SeverityError},   {"I", SeverityInfo}};
    for (const Case& c : severities) {
        EXPECT_EQ(parse(std::string("<M ID=\"1\" S=\"") + c.s + "\"/>")->m_severity, c.severity)
            << c.s;
    }
    // Without S the severity is information; without T the time is the time of reading.
    m = parse("<M ID=\"1\"></M>");
    EXPECT_EQ(m->m_severity, SeverityInfo);
    EXPECT_GE(m->m_time.GetIsoTime().year, 2024);
    EXPECT_TRUE(m->m_component.empty());
}

// Prefixed and plain names are mixed on purpose, as names are compared after the prefix is cut
// off. The xmlns:x declaration is skipped before that, so it is not taken for an attribute named
// x.
TEST_F(MessageParserTest, NamespacePrefixesAreNotPartOfNames) {
    std::unique_ptr<Message> m =
        parse("<x:M xmlns:x=\"urn:m\" x:ID=\"31\" C=\"UTIL\"><x:PS><x:P T=\"3\">4</x:P></x:PS></x:M>");
    EXPECT_EQ(m->m_id, 31);
    EXPECT_EQ(m->m_component, "UTIL");
    ASSERT_EQ(m->m_parameters.size(), 1u);
    EXPECT_EQ(m->m_parameters[0].m_value, "4");
}

TEST_F(MessageParserTest, ParameterTextIsDecodedTwiceAndTrimmed) {
    struct Case {
        const char* element;
        ParameterType type;
        const char* value;
    };
    // First row: the reader turns "&amp;lt;" into "&lt;", xml_unescape turns that into "<", and
    // cropping then removes the outer blanks and the line feed. The second row shows that there
    // are exactly two rounds, since "&amp;amp;gt;" ends as "&gt;". A T of "abc" is 0 to atoi,
    // which is ParamText.
    const Case cases[] = {
        {"<P T=\"0\">  a &amp;lt; b\n</P>", ParamText, "a < b"},
        {"<P T=\"0\">x &amp;amp;gt; y</P>", ParamText, "x &gt; y"},
        {"<P T=\"0\">&#65;&lt;</P>", ParamText, "A<"},
        {"<P>no type</P>", ParamText, "no type"},
        {"<P T=\"abc\">bad type</P>", ParamText, "bad type"},
        {"<P T=\"7\">18446744073709551615</P>", ParamBigInt, "18446744073709551615"},
        {"<P T=\"0\"></P>", ParamText, ""},
        {"<P T=\"0\"/>", ParamText, ""},
        {"<P T=\"0\" Q=\"1\">v</P>", ParamText, "v"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Message> m = parse(std::string("<M ID=\"1\"><PS>") + c.element + "</PS></M>");
        // Checked first because the fallback message also has exactly one parameter of type
        // ParamText; its id of 0 tells the two apart.
        ASSERT_EQ(m->m_id, 1) << c.element;
        ASSERT_EQ(m->m_parameters.size(), 1u) << c.element;
        EXPECT_EQ(m->m_parameters[0].m_type, c.type) << c.element;
        EXPECT_EQ(m->m_parameters[0].m_value, c.value) << c.element;
    }

    // A parameter text holding an entity comes back decoded one time too many.
    const Message written(2, "UTIL", SeverityInfo, Parameter("&lt;tag&gt;"));
    EXPECT_EQ(parse(written.GetString())->m_parameters.at(0).m_value, "<tag>");
}

// A name is written whole in the escaped form, so the XML holds no control byte and nothing
// that is not UTF-8, and is read back to its bytes; the system's other texts are trimmed, and
// take the escaped form only when they hold what XML cannot carry.
TEST_F(MessageParserTest, NamesAndTextsXmlCannotCarryReadBackExactly) {
    struct Case {
        Parameter written;
        const char* element;  // the parameter element as written
        // Equal to the written value for the names, but without the outer white space for the
        // plain Parameter rows, which are trimmed when written.
        const char* read;     // its value read back
    };
    // Bytes are escaped as three octal digits: 0xE9 is 233, or 3 * 64 + 5 * 8 + 1, hence \351. A
    // leading blank becomes \040, and a name's backslash is doubled so that it cannot be mistaken
    // for an escape. Valid UTF-8 stays as it is. The literals are split after \xe9 because the C
    // that follows would otherwise be read as another hex digit.
    const Case cases[] = {
        {NameParameter("a\rb"), "<P T=\"0\" E=\"1\">a\\rb</P>", "a\rb"},
        {NameParameter("x\033[2Ky\n"), "<P T=\"0\" E=\"1\">x\\033[2Ky\\n</P>", "x\033[2Ky\n"},
        {NameParameter("qklat\xe9" "C.txt"), "<P T=\"0\" E=\"1\">qklat\\351C.txt</P>", "qklat\xe9" "C.txt"},
        {NameParameter(" trail space "), "<P T=\"0\" E=\"1\">\\040trail space </P>", " trail space "},
        {NameParameter("  "), "<P T=\"0\" E=\"1\">\\040 </P>", "  "},
        {NameParameter("a<b>&\\c"), "<P T=\"0\" E=\"1\">a&lt;b&gt;&amp;\\\\c</P>", "a<b>&\\c"},
        {NameParameter("&lt;"), "<P T=\"0\" E=\"1\">&amp;lt;</P>", "&lt;"},
        {NameParameter("caf\xc3\xa9"), "<P T=\"0\" E=\"1\">caf\xc3\xa9</P>", "caf\xc3\xa9"},
        {NameParameter(""), "<P T=\"0\" E=\"1\"></P>", ""},
        {Parameter(" text \n"), "<P T=\"0\">text</P>", "text"},
        {Parameter("C:\\dir\\"), "<P T=\"0\">C:\\dir\\</P>", "C:\\dir\\"},
        {Parameter(" bad\rbyte\xe9 \n"), "<P T=\"0\" E=\"1\">bad\\rbyte\\351</P>", "bad\rbyte\xe9"},
    };
    for (const Case& c : cases) {
        const Message m(4463, "REST", SeverityInfo, c.written);
        const std::string xml = m.GetString();
        SCOPED_TRACE(xml);
        EXPECT_NE(xml.find(std::string("<PS>") + c.element + "</PS>"), std::string::npos);
        // The last character is left out of this check. The cast matters for UTF-8 bytes such as
        // 0xC3, which are negative where char is signed and would fail the comparison.
        for (std::size_t i = 0; i + 1 < xml.size(); ++i) EXPECT_GE(static_cast<unsigned char>(xml[i]), 0x20u);
        std::unique_ptr<Message> read = parse(xml);
        ASSERT_EQ(read->m_id, 4463);
        ASSERT_EQ(read->m_parameters.size(), 1u);
        EXPECT_EQ(read->m_parameters[0].m_value, c.read);
        // Holds because ParseParam sets m_name for an escaped element, so the value is written in
        // the escaped form again.
        EXPECT_EQ(read->GetString(), xml);
    }
    // E="1" is all that marks the escaped form.
    for (const char* mark : {"E=\"0\"", "E=\"\"", "F=\"1\""}) {
        // Without the mark the text takes the ordinary path: the blanks around it are cropped and
        // the backslash stays a plain character, so the value is four characters long.
        std::unique_ptr<Message> m = parse(std::string("<M ID=\"1\"><PS><P T=\"0\" ") + mark + "> a\\rb </P></PS></M>");
        ASSERT_EQ(m->m_parameters.size(), 1u) << mark;
        EXPECT_EQ(m->m_parameters[0].m_value, "a\\rb") << mark;
    }
}

// Parameters of all PS elements are appended in document order. The P inside X is never reached,
// because ParseMessage passes over children that are not PS; the count is therefore 1 + 2.
TEST_F(MessageParserTest, TwoParameterListsAreBothRead) {
    std::unique_ptr<Message> m =
        parse("<M ID=\"3\"><PS><P>a</P></PS><X><P>skipped</P></X><PS><P>b</P><P>c</P></PS></M>");
    ASSERT_EQ(m->m_parameters.size(), 3u);
    EXPECT_EQ(m->m_parameters[0].m_value, "a");
    EXPECT_EQ(m->m_parameters[2].m_value, "c");
}

// For type 6 only child elements are looked at. With none, the element is still a valid parameter,
// and its text is dropped without being stored.
TEST_F(MessageParserTest, MessageTypeParameters) {
    std::unique_ptr<Message> empty = parse("<M ID=\"4\"><PS><P T=\"6\">text is ignored</P></PS></M>");
    ASSERT_EQ(empty->m_parameters.size(), 1u);
    EXPECT_EQ(empty->m_parameters[0].m_type, ParamMessage);
    EXPECT_EQ(empty->m_parameters[0].m_message, nullptr);
    EXPECT_EQ(empty->m_parameters[0].m_value, "");

    // One bad parameter rejects everything: ParseParam returns null for two nested elements,
    // ParseMessage then gives up the outer message, and FromString falls back on the whole text.
    const std::string two = "<M ID=\"4\"><PS><P T=\"6\"><M ID=\"5\"/><M ID=\"6\"/></P></PS></M>";
    EXPECT_TRUE(is_fallback(*parse(two), two));
    const std::string badNested = "<M ID=\"4\"><PS><P T=\"6\"><M ID=\"0\"/></P></PS></M>";
    EXPECT_TRUE(is_fallback(*parse(badNested), badNested));
    const std::string notAMessage = "<M ID=\"4\"><PS><P T=\"6\"><Q ID=\"5\"/></P></PS></M>";
    EXPECT_TRUE(is_fallback(*parse(notAMessage), notAMessage));
}

TEST_F(MessageParserTest, TextThatIsNoMessageGivesTheFallback) {
    // The rows fail at different stages. The unterminated value runs on into the "<" of the end
    // tag and is stopped by the attribute check; the unclosed PS and the repeated attribute pass
    // that check and are refused by the DOM reader; "x5" is well-formed, but atoi makes it 0. A
    // foreign element inside PS is an error, though one beside PS is merely skipped.
    const std::string texts[] = {
        "",
        "plain words, not XML",
        "<N ID=\"5\"/>",
        "<m ID=\"5\"/>",
        "<M ID=\"0\"/>",
        "<M ID=\"x5\"/>",
        "<M C=\"UTIL\"/>",
        "<M ID=\"5\"><PS><Q>x</Q></PS></M>",
        "<M ID=\"5\"><PS>",
        "<M ID=\"5\" C=\"unterminated></M>",
        "<M ID=\"5\" C=\"A\" C=\"B\"/>",  // a repeated attribute is not well-formed XML
    };
    for (const std::string& xml : texts) {
        std::unique_ptr<Message> m = parse(xml);
        ASSERT_TRUE(m);
        EXPECT_TRUE(is_fallback(*m, xml)) << xml;
    }
    // Calls the const char* overload directly; the parse helper goes through the std::string one.
    std::unique_ptr<Message> viaChars(parser_.FromString("junk"));
    EXPECT_TRUE(is_fallback(*viaChars, "junk"));
}

// A value holding a bare quote, "<" or "&" breaks its tag: such a text is not a message,
// however leniently it could be read. Written references are sound.
TEST_F(MessageParserTest, AttributeValuesAreCheckedBeforeTheyAreTaken) {
    // In C="a"b" the value ends at the second quote, and the b after it is not preceded by white
    // space. In "&#12a;" the digits stop at the a where a ";" is required. The last row has its
    // fault in the nested message, yet the outer one is lost too, as the check runs over the whole
    // text before anything is read.
    const std::string malformed[] = {
        "<M ID=\"1\" C=\"a\"b\">",
        "<M ID=\"1\" C=\"a\"b\"></M>",
        "<M ID=\"1\" C=\"a<b\"/>",
        "<M ID=\"1\" C=\"a&b\"/>",
        "<M ID=\"1\" C=\"a&;\"/>",
        "<M ID=\"1\" C=\"&#x;\"/>",
        "<M ID=\"1\" C=\"&#12a;\"/>",
        "<M ID=\"1\" C='a'b'/>",
        "<M ID=\"1\"C=\"x\"/>",
        "<M ID=\"1\" C=x/>",
        "<M ID=\"1\" C/>",
        "<M ID=\"1\" C=\"x\" /",
        "<M ID=\"1\"><PS><P T=\"0\"x\">v</P></PS></M>",
        "<M ID=\"1\"><PS><P T=\"6\"><M ID=\"2\" U=\"a<b\"/></P></PS></M>",
    };
    for (const std::string& xml : malformed) EXPECT_TRUE(is_fallback(*parse(xml), xml)) << xml;

    struct Good {
        const char* xml;
        const char* component;
    };
    // Inside a value, ">" and the other kind of quote are allowed, and blanks may surround the
    // "=". References are decoded once here, by the reader alone: 65 is A and hex 42 is B.
    // Parameter text gets a second round.
    const Good good[] = {
        {"<M ID=\"1\" C=\"a&amp;b\"/>", "a&b"},
        {"<M ID=\"1\" C=\"a&lt;b&gt;\"/>", "a<b>"},
        {"<M ID=\"1\" C=\"&#65;&#x42;\"/>", "AB"},
        {"<M ID=\"1\" C=\"a>b\"/>", "a>b"},
        {"<M ID=\"1\" C='a\"b'/>", "a\"b"},
        {"<M ID=\"1\" C = \"x\" />", "x"},
        {"<M\tID=\"1\"\nC=\"x\"></M>", "x"},
        {"<M ID=\"1\" C=\"\"/>", ""},
    };
    for (const Good& g : good) {
        std::unique_ptr<Message> m = parse(g.xml);
        EXPECT_EQ(m->m_id, 1) << g.xml;
        EXPECT_EQ(m->m_component, g.component) << g.xml;
    }

    // The writer escapes such values, so what it writes reads back.
    for (const char* value : {"job \"7\"", "a<b", "R&D"}) {
        Message written(4166, "BSTR", SeverityError, Parameter("p"));
        written.m_origin = value;
        std::unique_ptr<Message> read = parse(written.GetString());
        EXPECT_EQ(read->m_id, 4166) << value;
        EXPECT_EQ(read->m_origin, value);
    }
}

TEST_F(MessageParserTest, OnlyTheRootElementCounts) {
    // Only the first element is turned into a message, but the attribute check still covers the
    // start tag of the second.
    std::unique_ptr<Message> m = parse("<M ID=\"8\"/><M ID=\"9\"/>");
    EXPECT_EQ(m->m_id, 8);
}

// FromString counts a text before parsing it and replaces the context once the count exceeds
// 10000. After 10000 texts the old context is therefore still in use; text 10001 is parsed with
// it, and the replacement then sets the count back to 0.
TEST_F(MessageParserTest, TheParseContextIsReplacedAfter10001Texts) {
    const std::string xml = Message(11, "UTIL", SeverityError, Parameter("p")).GetString();
    for (int i = 1; i <= MessageParser::kParsesPerContext; ++i) {
        std::unique_ptr<Message> m(parser_.FromString(xml));
        ASSERT_EQ(m->m_id, 11);
    }
    EXPECT_EQ(parser_.GetParseCount(), MessageParser::kParsesPerContext);
    std::unique_ptr<Message> last(parser_.FromString(xml));
    EXPECT_EQ(last->m_id, 11);
    // Read after the context that parsed it is gone, so the message must own its strings and not
    // point into the DOM.
    EXPECT_EQ(last->m_parameters.at(0).m_value, "p");
    EXPECT_EQ(parser_.GetParseCount(), 0);
    std::unique_ptr<Message> after(parser_.FromString(xml));
    EXPECT_EQ(after->m_id, 11);
    EXPECT_EQ(parser_.GetParseCount(), 1);
}

// The second delete finds no context and returns at once, and recreating also works when there is
// none to end. No text may be parsed in between, because FromString requires a context.
TEST_F(MessageParserTest, ADeletedContextCanBeRecreatedAndDeletedTwice) {
    parser_.delete_gsoap_xml_parser();
    parser_.delete_gsoap_xml_parser();
    parser_.recreate_gsoap_xml_parser();
    EXPECT_EQ(parse("<M ID=\"3\"/>")->m_id, 3);
}

// Both functions are static and need only an element, not a MessageParser. They report a foreign
// element with null; the fallback message is made by FromString alone.
TEST(MessageParserStatic, ParseFunctionsRejectOtherElements) {
    gsoap_dom::parser context(gsoap_dom::kDomTreeUtf8Mode);
    // Declared after the context it belongs to, so it is destroyed before it.
    soap_dom_element element(&context, nullptr, "Q");
    EXPECT_EQ(MessageParser::ParseMessage(element), nullptr);
    EXPECT_EQ(MessageParser::ParseParam(element), nullptr);
    soap_end(&context);
}

}  // namespace
