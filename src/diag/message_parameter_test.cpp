// Tests of message parameters: the text each constructor computes, copies, comparison and
// the parameter element of the XML form.
#include "diag/message_parameter.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "core/big_int.h"
#include "diag/diag_test_support.h"
#include "diag/i18n_error.h"
#include "diag/message.h"

namespace {

using namespace I18NMessage;

// Each table row gives a constructor call, the type tag it must set and the exact text it must
// store. No row attaches a nested message, so m_message must stay null even for the ParamMessage
// row.
TEST(Parameter, EachConstructorFormatsItsValueOnce) {
    struct Case {
        // Held as a plain Parameter, so the DBParameter and MessageParameter rows are checked only
        // for what Parameter itself stores.
        Parameter p;
        ParameterType type;
        const char* value;
    };
    // The VBigInt rows fix the argument order: (0u, 1u) gives 4294967296, which is 1 * 2^32 + 0,
    // so the low half comes first. The double rows fix six significant digits: 1234567.0 becomes
    // 1.23457e+06, and 2.0 becomes a bare 2.
    const Case cases[] = {
        {Parameter(), ParamText, ""},
        {Parameter("file.txt"), ParamText, "file.txt"},
        {Parameter(std::string("a b")), ParamText, "a b"},
        {Parameter(ParamMessageId, "77"), ParamMessageId, "77"},
        {Parameter(-5), ParamInteger, "-5"},
        {Parameter(INT_MIN), ParamInteger, "-2147483648"},
        {Parameter(-5L), ParamInteger, "-5"},
        {Parameter(4294967295u), ParamInteger, "4294967295"},
        {Parameter(18446744073709551615UL), ParamInteger, "18446744073709551615"},
        {Parameter(0.5), ParamFloat, "0.5"},
        {Parameter(2.0), ParamFloat, "2"},
        {Parameter(0.1), ParamFloat, "0.1"},
        {Parameter(1234567.0), ParamFloat, "1.23457e+06"},
        {Parameter(VBigInt(0xFFFFFFFFu, 0xFFFFFFFFu)), ParamBigInt, "18446744073709551615"},
        {Parameter(VBigInt(0u, 1u)), ParamBigInt, "4294967296"},
        {Parameter(VBigInt(0u, 0u)), ParamBigInt, "0"},
        {DBParameter(), ParamMessageId, ""},
        {DBParameter(4166), ParamMessageId, "4166"},
        {DBParameter(-1L), ParamMessageId, "-1"},
        {MessageParameter(), ParamMessage, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.m_type, c.type) << c.value;
        EXPECT_EQ(c.p.m_value, c.value);
        EXPECT_EQ(c.p.m_message, nullptr);
    }
}

TEST(Parameter, TimeParametersHoldTheIsoText) {
    qk::test::FixedZoneBias zone;
    isotime t{};
    t.year = 2024;
    t.month = 1;
    t.day = 5;
    t.hour = 10;
    t.minute = 11;
    t.second = 12;
    t.hundredths = 34;
    t.tzbias = 60;
    t.flags = 1;
    const Parameter byRef(t);
    const Parameter byPtr(&t);
    EXPECT_EQ(byRef.m_type, ParamTime);
    // Month 1 and day 5 are padded to two digits, hundredths 34 become .34, and the bias of 60
    // minutes goes with +01:00.
    EXPECT_EQ(byRef.m_value, "2024-01-05T10:11:12.34+01:00");
    EXPECT_EQ(byPtr, byRef);
}

// Only type and text take part in the comparison: a and b hold messages with ids 1 and 2 and are
// still equal. A test that cares about the nested message has to compare *m_message itself.
TEST(Parameter, EqualityIgnoresNestedMessages) {
    Message one(1), two(2);
    Parameter a(ParamMessage, "");
    Parameter b(ParamMessage, "");
    a.MessageValue(&one);
    b.MessageValue(&two);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_NE(Parameter("x"), Parameter("y"));
    // The text is "5" on both sides, so the type alone makes these two differ.
    EXPECT_NE(Parameter(ParamText, "5"), Parameter(5));
}

TEST(Parameter, CopiesOwnTheirNestedMessage) {
    Message nested(4166, "BSTR", SeverityError, Parameter("f"));
    Parameter p(ParamMessage, "");
    p.MessageValue(&nested);
    ASSERT_NE(p.m_message, nullptr);
    // The parameter must hold a copy: nested lives on the stack, and the smart pointer in
    // m_message must not come to own it.
    EXPECT_NE(p.m_message.get(), &nested);
    EXPECT_EQ(*p.m_message, nested);

    Parameter copy(p);
    ASSERT_NE(copy.m_message, nullptr);
    EXPECT_NE(copy.m_message.get(), p.m_message.get());
    EXPECT_EQ(*copy.m_message, nested);

    Parameter assigned("old");
    assigned = p;
    EXPECT_EQ(assigned.m_type, ParamMessage);
    ASSERT_NE(assigned.m_message, nullptr);
    // Self-assignment must keep the message; an assignment that cleared the target before copying
    // from the source would lose it here.
    assigned = assigned;
    ASSERT_NE(assigned.m_message, nullptr);
    // A source without a message has to clear the one held before, not leave it beside the new
    // text.
    assigned = Parameter("plain");
    EXPECT_EQ(assigned.m_message, nullptr);

    p.MessageValue(nullptr);  // removes the message, keeps the type
    EXPECT_EQ(p.m_message, nullptr);
    EXPECT_EQ(p.m_type, ParamMessage);
}

TEST(Parameter, ElementTrimsAndEscapesTheTextButNotTheStoredValue) {
    const Parameter p(" a<b & c>\"d'\n");
    // Quotes are left alone because in element content, unlike in an attribute value, they end
    // nothing.
    EXPECT_EQ(p.GetString(), "<P T=\"0\">a&lt;b &amp; c&gt;\"d'</P>");
    EXPECT_EQ(p.m_value, " a<b & c>\"d'\n");
    EXPECT_EQ(Parameter(-5).GetString(), "<P T=\"3\">-5</P>");
    EXPECT_EQ(Parameter().GetString(), "<P T=\"0\"></P>");
    // An "&" is escaped even where it already starts a reference, so the text is never taken for
    // ready-made XML.
    EXPECT_EQ(Parameter("&lt;").GetString(), "<P T=\"0\">&amp;lt;</P>");
    EXPECT_EQ(Parameter(5).GetXMLHeader(), "<P T=\"3\">");
    EXPECT_EQ(Parameter(5).GetXMLFooter(), "</P>");
}

TEST(Parameter, NestedMessageElementsAreWrittenAsTheyAre) {
    qk::test::FixedZoneBias zone;
    Message nested(7, "UTIL", SeverityWarning, Parameter("a&b"));
    nested.m_time = MessageTime(std::string("2024-01-05T10:11:12.34+01:00"));
    // Taken from the nested message itself, so the checks below cover only the wrapping. The "a&b"
    // in it would show a second round of escaping.
    const std::string element = nested.GetStringForMessageParam();

    Parameter held(ParamText, "ignored");
    held.MessageValue(&nested);  // the type is not looked at
    EXPECT_EQ(held.GetString(), "<P T=\"0\">" + element + "</P>");

    MessageParameter own(&nested);
    EXPECT_EQ(own.m_type, ParamMessage);
    EXPECT_EQ(own.GetString(), "<P T=\"6\">" + element + "\n</P>");
    // Without a message a MessageParameter writes nothing at all, whereas an empty Parameter still
    // writes an empty P element.
    EXPECT_EQ(MessageParameter().GetString(), "");
    // The cast selects the Message overload; a bare nullptr would fit the VError one equally well.
    EXPECT_EQ(MessageParameter(static_cast<Message*>(nullptr)).GetString(), "");
}

// An error that carries only the older text and no message, for the cases where a MessageParameter
// finds nothing to take.
class OlderTextError : public VError {
public:
    OlderTextError() : VError(3, 1, VString("older error"), VString()) {}
    void LogShow(logopt*, VString) override {}
    VError* Clone() override { return std::make_unique<OlderTextError>(*this).release(); }
};

TEST(MessageParameter, TakesTheMessageOfAnError) {
    VI18NError withMessage(55, 4150, Parameter("x"));
    MessageParameter fromI18N(&withMessage);
    EXPECT_EQ(fromI18N.m_type, ParamMessage);
    ASSERT_NE(fromI18N.m_message, nullptr);
    EXPECT_EQ(*fromI18N.m_message, *withMessage.GetMessage());

    OlderTextError plain;
    MessageParameter fromPlain(&plain);
    EXPECT_EQ(fromPlain.m_type, ParamMessage);
    EXPECT_EQ(fromPlain.m_message, nullptr);
    EXPECT_EQ(fromPlain.GetString(), "");

    MessageParameter fromNone(static_cast<VError*>(nullptr));
    EXPECT_EQ(fromNone.m_type, ParamMessage);
    EXPECT_EQ(fromNone.m_message, nullptr);

    // A VI18NError without a message gives its older text instead.
    VI18NError empty(static_cast<const VError*>(&plain));
    // The same older text has a different outcome here: plain, passed directly, gave ParamMessage
    // with no message, while wrapped in a VI18NError it makes the parameter a ParamText holding
    // that text.
    MessageParameter fromEmpty(&empty);
    EXPECT_EQ(fromEmpty.m_type, ParamText);
    EXPECT_EQ(fromEmpty.m_value, "older error");
    EXPECT_EQ(fromEmpty.m_message, nullptr);
}

}  // namespace
