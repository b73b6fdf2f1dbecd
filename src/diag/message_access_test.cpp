// Tests of the language list, the current language and the look-ups over it.
#include "diag/message_access.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/language_test_support.h"

namespace {

using namespace I18NTranslation;
using qk::test::LanguageFileBytes;

class MessageAccessTest : public ::testing::Test {
  protected:
    void put(const std::string& name, const LanguageFileBytes& file) { dir_.put(name, file); }
    std::string folder() const { return dir_.path(); }

    // A French and a British file, the British one named as the default.
    void french_and_british() {
        // Message 2 exists only in this file, so its text tells which language's table is loaded.
        put("fr.lng", LanguageFileBytes::header("fr-FR", "Francais", {{"Number", " |,"}})
                          .message(1, "un")
                          .message(2, "deux"));
        put("Default.lng",
            LanguageFileBytes::header("en-GB", "British", {{"Number", ",|."}}).message(1, "one"));
    }

    // Declared before access_, so the folder object is destroyed after the object that reads from
    // it.
    qk::test::LanguageFolder dir_;
    MessageAccess access_;
};

TEST_F(MessageAccessTest, TheDefaultFileChoosesTheLanguage) {
    french_and_british();
    access_.Initialize(folder());
    EXPECT_EQ(access_.Languages().size(), 2u);
    ASSERT_NE(access_.DefaultLanguageInfo(), nullptr);
    EXPECT_EQ(access_.DefaultLanguageInfo()->m_name, "en-GB");
    // The file says "en-GB"; matching it against the non-empty list left the stored tag in lower
    // case.
    EXPECT_EQ(access_.CurrentLanguageTag(), "en-gb");
    EXPECT_EQ(access_.GetCurrentLanguageDisplayName(), "British");
    EXPECT_EQ(access_.GetMessageById(1), "one");
    EXPECT_EQ(access_.GetMessageById(2), "");
    EXPECT_EQ(access_.GetLanguageDependentFormat("Number"), ",|.");
    EXPECT_EQ(access_.LanguagePath(), folder());
}

TEST_F(MessageAccessTest, ChangingTheLanguageReloadsItsTexts) {
    french_and_british();
    access_.Initialize(folder());
    // The case differs from the file's "fr-FR" on purpose: the match ignores it, and the stored
    // tag becomes "fr-fr".
    access_.CurrentLanguage("FR-fr");
    EXPECT_EQ(access_.CurrentLanguageTag(), "fr-fr");
    EXPECT_EQ(access_.GetMessageById(1), "un");
    EXPECT_EQ(access_.GetMessageById(2), "deux");
    EXPECT_EQ(access_.GetLanguageDependentFormat("Number"), " |,");
    EXPECT_EQ(access_.GetLanguageDependentFormat("number"), "");  // keys are exact

    access_.SetDefaultAsCurrent();
    // "deux" was loaded a moment ago; the empty text shows that the French table was dropped, not
    // merged with the British one.
    EXPECT_EQ(access_.GetMessageById(2), "");
    EXPECT_EQ(access_.GetMessageById(1), "one");
}

TEST_F(MessageAccessTest, AnUnknownLanguageHasNoTexts) {
    french_and_british();
    access_.Initialize(folder());
    // The British texts are loaded at this point, so the empty answers below show that a failed
    // match also discards the earlier table.
    access_.CurrentLanguage("de-DE");
    EXPECT_EQ(access_.GetMessageById(1), "");
    EXPECT_EQ(access_.GetCurrentLanguageDisplayName(), "");
    EXPECT_EQ(access_.GetLanguageDependentFormat("Number"), "");
}

TEST_F(MessageAccessTest, WithoutADefaultFileEnUsIsCurrent) {
    put("fr.lng", LanguageFileBytes::header("fr-FR", "Francais").message(1, "un"));
    access_.Initialize(folder());
    EXPECT_EQ(access_.DefaultLanguageInfo(), nullptr);
    // The fallback "en-US" is not listed here, but the list holds the French entry, so the tag is
    // still lowered and no texts are loaded.
    EXPECT_EQ(access_.CurrentLanguageTag(), "en-us");
    EXPECT_EQ(access_.GetMessageById(1), "");

    // The second Initialize reads the folder again and finds both files. Neither is a default, so
    // "en-US" is tried once more and now matches "EN-us" without regard to case.
    put("us.lng", LanguageFileBytes::header("EN-us", "American").message(1, "one"));
    access_.Initialize(folder());
    EXPECT_EQ(access_.GetMessageById(1), "one");
    EXPECT_EQ(access_.GetCurrentLanguageDisplayName(), "American");
}

TEST_F(MessageAccessTest, AnEmptyFolderKeepsTheTagAsWritten) {
    access_.Initialize(folder());
    // No language is listed, so the lower-casing is skipped; compare the "en-us" of the test
    // above, where one file was present.
    EXPECT_EQ(access_.CurrentLanguageTag(), "en-US");
    access_.CurrentLanguage("EN-us");
    EXPECT_EQ(access_.CurrentLanguageTag(), "EN-us");
    EXPECT_EQ(access_.GetMessageById(1), "");
}

TEST_F(MessageAccessTest, TwoDefaultFilesTheFirstFoundWins) {
    put("Default.lng", LanguageFileBytes::header("en-GB", "British"));
    // The differing case of the two file names does not matter: both entries count as default.
    put("sub/default.lng", LanguageFileBytes::header("en-AU", "Australian"));
    access_.Initialize(folder());
    ASSERT_EQ(access_.Languages().size(), 2u);
    // Which file comes first depends on the folder walk, so the expectations compare with the
    // front entry instead of naming a language.
    const LanguageInfo& first = access_.Languages().front();
    EXPECT_EQ(access_.DefaultLanguageInfo(), &first);
    EXPECT_EQ(access_.GetCurrentLanguageDisplayName(), first.m_displayName);
}

TEST_F(MessageAccessTest, TheDisplayNameChoosesALanguage) {
    french_and_british();
    access_.Initialize(folder());
    access_.SetCurrentLanguageByDisplayName("FRANCAIS");
    EXPECT_EQ(access_.CurrentLanguageTag(), "fr-fr");
    EXPECT_EQ(access_.GetMessageById(1), "un");

    // No display name matches, so neither the tag nor the loaded table is touched, unlike an
    // unknown tag given to CurrentLanguage, which empties the texts.
    access_.SetCurrentLanguageByDisplayName("Klingon");
    EXPECT_EQ(access_.CurrentLanguageTag(), "fr-fr");
    EXPECT_EQ(access_.GetMessageById(1), "un");
}

TEST_F(MessageAccessTest, LanguagesInSubfoldersCount) {
    put("a/b/it.lng", LanguageFileBytes::header("it-IT", "Italiano").message(3, "tre"));
    access_.Initialize(folder());
    access_.CurrentLanguage("it-IT");
    EXPECT_EQ(access_.GetMessageById(3), "tre");
}

TEST_F(MessageAccessTest, NothingIsFoundBeforeInitialize) {
    EXPECT_EQ(access_.GetMessageById(1), "");
    EXPECT_EQ(access_.GetCurrentLanguageDisplayName(), "");
    EXPECT_EQ(access_.GetLanguageDependentFormat("Number"), "");
    // With an empty list the search finds nothing, so LoadMessages returns before it uses the
    // loader, which does not exist yet.
    access_.LoadMessages();
    EXPECT_EQ(access_.GetMessageById(1), "");
}

}  // namespace
