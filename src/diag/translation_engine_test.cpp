// Tests of the resolver and the translation engine: texts by id, the fallback texts 7393 to
// 7395, message-id parameters, nested messages and the three kinds of output.
#include "diag/translation_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/precondition.h"
#include "diag/diag_test_support.h"
#include "diag/language_test_support.h"
#include "diag/message.h"
#include "diag/message_resolver.h"

namespace {

using namespace I18NTranslation;
using I18NMessage::Message;
using I18NMessage::Parameter;
using qk::test::LanguageFileBytes;

// English texts with the three fallback texts, or without some of them.
LanguageFileBytes english(bool head = true, bool label = true, bool noId = true) {
    LanguageFileBytes file = LanguageFileBytes::header("en-US", "English", {{"Number", ",|."}});
    file.message(12, "twelve")
        .message(4464, "wrapped")
        .message(4151, "Error reading the file {0}.")
        .message(100, "{0} files in {1}")
        .message(101, "Outer: {0} / {1:Number}")
        .message(102, "Inner {0}");
    // The three fallback texts can be left out one by one: 7393 is the head for an id without a
    // text, 7394 the label before each listed parameter, and 7395 the text for id 0.
    if (head) file.message(7393, "No text for {0}.");
    if (label) file.message(7394, "P");
    if (noId) file.message(7395, "Text: {0}");
    return file;
}

class TranslationEngineTest : public ::testing::Test {
  protected:
    // May be called again within a test: it writes english.lng anew and has the same engine read
    // the folder again. Other files put into the folder stay there and are read too.
    void use(const LanguageFileBytes& file) {
        folder_.put("english.lng", file);
        engine_.Initialize(folder_.path());
    }
    std::string text(Message& m) { return engine_.Translate(&m, MsgFormatText); }

    qk::test::LanguageFolder folder_;
    TranslationEngine engine_;
};

TEST_F(TranslationEngineTest, AMessageWithATextKeepsItsId) {
    use(english());
    Message m(4151, "BSTR", I18NMessage::SeverityError, Parameter("a.dat"));
    EXPECT_EQ(text(m), "Error reading the file a.dat.");
    EXPECT_EQ(m.m_id, 4151);
    EXPECT_TRUE(m.m_resolved);
    // The resolved text still holds its placeholder; the value is put in later, by the formatter.
    EXPECT_EQ(m.m_resolvedText, "Error reading the file {0}.");

    // 70000 - 65536 = 4464, so the text stored under 4464 is found.
    Message wrapped(70000);  // ids are 16 bits in the language files
    EXPECT_EQ(text(wrapped), "wrapped");
}

TEST_F(TranslationEngineTest, AMessageWithoutATextListsItsParametersUnderTheFallbackHead) {
    use(english());
    Message m(9999, "UTIL", I18NMessage::SeverityWarning, Parameter("a"), Parameter(7));
    // Id 9999 has no text, so it becomes parameter 0 and fills {0} of text 7393. The former
    // parameters move up by one, but their labels count from 0: P0 stands before {1}, which is
    // "a", and P1 before {2}, which is 7.
    EXPECT_EQ(text(m), "No text for 9999. P0 = a P1 = 7");
    EXPECT_EQ(m.m_id, 7393);
    ASSERT_EQ(m.m_parameters.size(), 3u);
    EXPECT_EQ(m.m_parameters[0].m_type, I18NMessage::ParamInteger);
    EXPECT_EQ(m.m_parameters[0].m_value, "9999");
    EXPECT_EQ(m.m_parameters[1].m_value, "a");
    EXPECT_EQ(m.m_resolvedText, "No text for {0}. P0 = {1} P1 = {2}");

    // The lookup uses 123456 - 65536 = 57920, which has no text either. With no parameters of its
    // own, the message gets the head without a list.
    Message large(123456);  // the whole former id is kept, not its 16 bits
    EXPECT_EQ(text(large), "No text for 123456.");
}

TEST_F(TranslationEngineTest, WithoutBothFallbackTextsTheXmlTextIsShown) {
    // The first file lacks the label 7394 and the second the head 7393; either gap is enough to
    // rule out the fallback.
    for (const LanguageFileBytes& file : {english(true, false), english(false, true)}) {
        use(file);
        Message m(9999, "UTIL", I18NMessage::SeverityWarning, Parameter("a"));
        // Taken before translating, so the comparison also shows that the failed fallback left the
        // message as it was.
        const std::string xml = m.GetString();
        EXPECT_EQ(text(m), xml);
        EXPECT_EQ(m.m_id, 9999);
        EXPECT_FALSE(m.m_resolved);
    }
}

TEST_F(TranslationEngineTest, IdZeroTakesText7395) {
    use(english());
    Message notXml;
    notXml.AddParameter("plain words");
    EXPECT_EQ(text(notXml), "Text: plain words");

    // Without text 7395 a message with id 0 has nothing to fall back on and is shown as XML.
    use(english(true, true, false));
    Message again;
    again.AddParameter("plain words");
    EXPECT_EQ(text(again), again.GetString());
}

TEST_F(TranslationEngineTest, MessageIdParametersBecomeTheirTexts) {
    // Text 0 is added so that a parameter without a leading number, which counts as id 0, has
    // words to show.
    use(english().message(0, "zero"));
    Message m(100);
    m.AddParameter(I18NMessage::ParamMessageId, "12abc");  // the leading number: 12
    m.AddParameter(I18NMessage::ParamMessageId, "abc");    // no number: id 0
    EXPECT_EQ(text(m), "twelve files in zero");
    EXPECT_EQ(m.m_parameters[0].m_type, I18NMessage::ParamText);

    // Text 100 exists, but one parameter id without a text is enough to make the whole message
    // come out as XML. That parameter keeps its type instead of becoming text.
    Message missing(100);
    missing.AddParameter(I18NMessage::ParamMessageId, "5555");
    missing.AddParameter("x");
    EXPECT_EQ(text(missing), missing.GetString());
    EXPECT_EQ(missing.m_parameters[0].m_type, I18NMessage::ParamMessageId);
}

TEST_F(TranslationEngineTest, NestedMessagesAreTranslatedAsTextFirst) {
    use(english());
    Message inner(102, "NONE", I18NMessage::SeverityInfo, Parameter("x"));
    Message outer(101);
    I18NMessage::MessageParameter nested(&inner);
    outer.AddParameter(&nested);
    outer.AddParameter(1234567);
    // A nested parameter with no message inside. Text 101 has no {2}, so it does not show in the
    // output, and its empty value is checked on its own.
    I18NMessage::MessageParameter empty;
    outer.AddParameter(&empty);
    // The inner message is formatted first and its text "Inner x" fills {0}. The Number format in
    // {1:Number} groups the digits of 1234567.
    EXPECT_EQ(text(outer), "Outer: Inner x / 1,234,567");
    EXPECT_EQ(outer.m_parameters[0].m_value, "Inner x");
    EXPECT_EQ(outer.m_parameters[2].m_value, "");
}

TEST_F(TranslationEngineTest, GivesTextLogLineOrXml) {
    qk::test::FixedZoneBias zone;
    use(english());
    Message m(12, "UTIL", I18NMessage::SeverityInfo);
    m.m_time = I18NMessage::MessageTime(std::string("2024-03-05T14:07:09.00+01:00"));
    EXPECT_EQ(engine_.Translate(&m, MsgFormatText), "twelve");
    // The head is made of time, component, severity letter and id, with the id padded to five
    // digits: 12 becomes 00012.
    EXPECT_EQ(engine_.Translate(&m, MsgFormatLogLine), "Mar05 14:07 UTIL-I-00012 twelve");
    // 7 is no named kind, so the engine's default branch returns the XML text.
    EXPECT_EQ(engine_.Translate(&m, static_cast<MsgFormatterType>(7)), m.GetString());
    EXPECT_EQ(engine_.Translate(nullptr, MsgFormatText), "");
}

TEST_F(TranslationEngineTest, TranslatingBeforeInitializeIsAProgrammingError) {
    Message m(12);
    // The check comes first in Translate, even before the test for a null message.
    EXPECT_THROW(engine_.Translate(&m, MsgFormatText), qk::PreconditionError);
    use(english());
    // Finalize clears the flag but keeps the language data, so it is the flag alone that makes the
    // next call throw.
    engine_.Finalize();
    EXPECT_FALSE(engine_.IsInitialized());
    EXPECT_THROW(engine_.Translate(&m, MsgFormatText), qk::PreconditionError);
}

TEST_F(TranslationEngineTest, KeepsTheLanguageSettings) {
    // Put in place before use() reads the folder, so both languages are in the list and the count
    // below is 2.
    folder_.put("fr.lng", LanguageFileBytes::header("fr-FR", "Francais").message(12, "douze"));
    use(english());
    EXPECT_EQ(engine_.GetLanguagePath(), folder_.path());
    EXPECT_EQ(engine_.Language(), "en-us");
    EXPECT_EQ(engine_.GetLanguageDisplayName(), "English");
    EXPECT_EQ(engine_.LanguageInfoList()->size(), 2u);

    // The display name is matched without regard to case: the file says "Francais".
    engine_.SetLanguageByDisplayName("francais");
    Message m(12);
    EXPECT_EQ(text(m), "douze");
    engine_.Language("EN-US");
    EXPECT_EQ(engine_.Language(), "en-us");

    TranslationEngine french;
    // The two-argument form makes French current at once, where the other engine began with
    // English as its default.
    french.Initialize(folder_.path(), "fr-FR");
    Message again(12);
    EXPECT_EQ(french.Translate(&again, MsgFormatText), "douze");
}

TEST(MessageResolver, NeedsAMessageAndLanguageData) {
    qk::test::OneLanguage language(english());
    Message m(12);
    // A resolver without a message, or one given no language data, returns null. Otherwise it
    // returns the message it was given, with the text filled in.
    EXPECT_EQ(MessageResolver().Resolve(language.access()), nullptr);
    EXPECT_EQ(MessageResolver(&m).Resolve(nullptr), nullptr);
    EXPECT_EQ(MessageResolver(&m, "unused").Resolve(language.access()), &m);
    EXPECT_EQ(m.m_resolvedText, "twelve");
}

}  // namespace
