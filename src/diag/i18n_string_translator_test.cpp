// Tests of the string translator: XML texts in and words out, ids and severities, results,
// and changing the language of a translator in use.
#include "diag/i18n_string_translator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diag/diag_test_support.h"
#include "diag/language_test_support.h"

namespace {

using namespace I18NTranslation;
using I18NMessage::Message;
using I18NMessage::Parameter;
using qk::test::LanguageFileBytes;

// Runs a translator against a temporary folder of small language files, so each expected text can
// be read off the fixture. The fixture writes an English and a German file and then calls
// Initialize; a test sets m_input or passes a message, translates and compares GetResult. Every
// test gets a fresh folder and its own translator, so a changed language does not leak into the
// next test. The last two tests need no folder: they check the joining of results and the shared
// instance.
class I18NStringTranslatorTest : public ::testing::Test {
  protected:
    I18NStringTranslatorTest() {
        folder_.put("english.lng", LanguageFileBytes::header("en-US", "English")
                                       .message(4151, "Error reading the file {0}.")
                                       .message(7395, "{0}")
                                       .message(12, "twelve"));
        folder_.put("de.lng", LanguageFileBytes::header("de-DE", "Deutsch")
                                  .message(4151, "Fehler beim Lesen der Datei {0}."));
        translator_->Initialize(folder_.path());
    }

    qk::test::LanguageFolder folder_;
    // Declared after folder_, so it is destroyed first, while the language files still exist. Both
    // members are ready before the constructor body writes the files and calls Initialize.
    std::unique_ptr<I18NStringTranslator> translator_{
        I18NStringTranslator::CreateI18NStringTranslator()};
};

TEST_F(I18NStringTranslatorTest, TranslatesTheXmlTextOfAMessage) {
    const Message m(4151, "BSTR", I18NMessage::SeverityWarning, Parameter("a<b>.dat"));
    translator_->m_input = "  \t" + m.GetString() + "\r\n";
    translator_->Translate();
    EXPECT_EQ(translator_->GetResult(), "Error reading the file a<b>.dat.");
    // Translate crops m_input in place, so the caller sees the change. GetString ends in one white
    // space character of its own, which is cropped as well; hence the size less 1.
    EXPECT_EQ(translator_->m_input, m.GetString().substr(0, m.GetString().size() - 1));
    EXPECT_EQ(translator_->m_messageId, 4151);
    EXPECT_EQ(translator_->m_severity, I18NMessage::SeverityWarning);
}

TEST_F(I18NStringTranslatorTest, TextThatIsNoMessageIsShownThroughText7395) {
    translator_->m_input = "not a message";
    translator_->Translate();
    // The parser makes a message of id 0 with the whole text as its parameter, and text 7395,
    // which is just "{0}", gives that parameter back unchanged.
    EXPECT_EQ(translator_->GetResult(), "not a message");
    EXPECT_EQ(translator_->m_messageId, 0);
    EXPECT_EQ(translator_->m_severity, I18NMessage::SeverityError);
}

TEST_F(I18NStringTranslatorTest, TheIdAndSeverityAreThoseBeforeResolving) {
    const Message m(9999, "UTIL", I18NMessage::SeverityFatal);
    long id = 0;
    I18NMessage::MessageSeverity severity = I18NMessage::SeverityInfo;
    std::string text;
    EXPECT_TRUE(translator_->GetTranslation(m.GetString(), id, severity, text));
    EXPECT_EQ(id, 9999);
    EXPECT_EQ(severity, I18NMessage::SeverityFatal);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // without fixing the rest of the XML.
    EXPECT_EQ(text.rfind("<M ID=\"9999\"", 0), 0u) << text;  // no text, no fallback: the XML
}

TEST_F(I18NStringTranslatorTest, KeepsTheLastResultUntilTheNextTranslation) {
    EXPECT_EQ(translator_->GetResult(), "");
    EXPECT_EQ(translator_->Translate(12), "twelve");
    EXPECT_EQ(translator_->m_messageId, 12);
    // A null message returns before the results are cleared, and so does an empty m_input below;
    // "twelve" therefore survives both.
    translator_->Translate(nullptr, true);
    EXPECT_EQ(translator_->GetResult(), "twelve");
    translator_->m_input.clear();
    translator_->Translate();
    EXPECT_EQ(translator_->GetResult(), "twelve");
}

TEST_F(I18NStringTranslatorTest, TranslatesAMessageAsTextOrLogLine) {
    qk::test::FixedZoneBias zone;
    Message m(12, "UTIL", I18NMessage::SeverityInfo);
    m.m_time = I18NMessage::MessageTime(std::string("2024-03-05T14:07:09.00+01:00"));
    translator_->Translate(&m, true);
    EXPECT_EQ(translator_->GetResult(), "twelve");
    translator_->Translate(&m, false);
    // The log line puts a head before the same text: month and day, time, module code, severity
    // letter and the id padded to five digits, so 12 becomes 00012.
    EXPECT_EQ(translator_->GetResult(), "Mar05 14:07 UTIL-I-00012 twelve");
}

TEST_F(I18NStringTranslatorTest, ChangingTheLanguageReadsTheFolderAgain) {
    folder_.put("fr.lng", LanguageFileBytes::header("fr-FR", "Francais").message(12, "douze"));
    translator_->Language("fr-FR");  // added after Initialize
    EXPECT_EQ(translator_->Translate(12), "douze");
    EXPECT_EQ(translator_->Language(), "fr-fr");
    // English, German and the French file added by this test; the count shows that reading the
    // folder again replaces the list and does not append to it.
    EXPECT_EQ(translator_->LanguageInfoList()->size(), 3u);

    // The file says "Deutsch"; display names are compared without case.
    translator_->SetLanguageByDisplayName("DEUTSCH");
    EXPECT_EQ(translator_->GetLanguageDisplayName(), "Deutsch");
    Message m(4151, "BSTR", I18NMessage::SeverityError, Parameter("x"));
    translator_->Translate(&m, true);
    EXPECT_EQ(translator_->GetResult(), "Fehler beim Lesen der Datei x.");
    EXPECT_EQ(translator_->GetLanguagePath(), folder_.path());
}

// Results are joined by the separator; a translator of this system only ever holds one.
TEST(I18NTranslatorBase, JoinsSeveralResultsWithTheSeparator) {
    class TwoResults : public I18NTranslatorBase {
      public:
        TwoResults() : I18NTranslatorBase("\r\n") {}
        // The empty third result still counts: joining gives "first", "second" and nothing, so the
        // separator after "second" stays and only the one after the last result is removed.
        void Translate() override { m_results = {"first", "second", ""}; }
    } translator;
    translator.Translate();
    EXPECT_EQ(translator.GetResult(), "first\r\nsecond\r\n");
}

TEST(I18NStringTranslator, HasOneProcessWideInstance) {
    EXPECT_EQ(I18NStringTranslator::Instance(), I18NStringTranslator::Instance());
}

}  // namespace
