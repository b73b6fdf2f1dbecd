#include <gtest/gtest.h>

#include <string>

#include "diag/message.h"
#include "diag/translation_engine.h"
#include "resync/resync_module.h"

namespace {

TEST(ResyncMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    // Takes the message by value, so Translate is handed the address of a copy that lives for the
    // call and not the caller's own message.
    auto text = [&](I18NMessage::Message m) {
        return engine.Translate(&m, I18NTranslation::MsgFormatText);
    };
    I18NMessage::Message deleted(resync::kMsgJobFileDeleted, "RSYN", I18NMessage::SeverityInfo);
    deleted.AddParameter(std::string("/work/Daily/00000009.LOG"));
    EXPECT_EQ(text(deleted),
              "Deleted /work/Daily/00000009.LOG: its safeset is no longer in the task's synch file.");
    const struct {
        int id;
        const char* parameter;  // null: the message has none
        const char* expected;
    } cases[] = {
        {resync::kMsgAltCacheRead, nullptr, "The alternate vault list was read from the local cache."},
        {resync::kMsgAlternatesFound, "vault2", "The preferred vault names alternate vaults, the first at vault2."},
        {resync::kMsgNoAlternates, nullptr, "The preferred vault names no alternate vault."},
        {resync::kMsgLvrSupported, "vault1", "The vault vault1 supports alternate vaults."},
        {resync::kMsgLvrUnsupported, "vault1", "The vault vault1 does not support alternate vaults."},
        {resync::kMsgBypassRefused, "vault1", "The vault vault1 refused to bypass its satellite."},
        {resync::kMsgLvrStatusNegative, "vault1",
         "The vault vault1 reports that the task may not back up to an alternate vault."},
        {resync::kMsgLvrStatusPositive, "vault1",
         "The vault vault1 reports that the task may back up to an alternate vault."},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, "RSYN", I18NMessage::SeverityInfo);
        // A std::string must not be built from a null pointer, so the rows without a parameter
        // skip this step and the message carries none.
        if (c.parameter != nullptr) m.AddParameter(std::string(c.parameter));
        // All rows share this one expectation; the id printed with it tells which row failed.
        EXPECT_EQ(text(m), c.expected) << c.id;
    }
}

TEST(ResyncMessages, TheAlternateVaultStepsTextsAndEveryIdOfTheSubsystemHasOne) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    // Builds the message from its id here, unlike the lambda of the test above, so that the table
    // and the sweep over bare ids can both use it.
    auto text = [&](int id, const char* parameter) {
        I18NMessage::Message m(id, "RSYN", I18NMessage::SeverityInfo);
        if (parameter != nullptr) m.AddParameter(std::string(parameter));
        return engine.Translate(&m, I18NTranslation::MsgFormatText);
    };
    const struct {
        int id;
        const char* parameter;
        const char* expected;
    } cases[] = {
        {resync::kMsgNotLvrCapable, nullptr, "An alternate vault does not support alternate vaults."},
        {resync::kMsgDeassignRefused, "vault2", "The vault vault2 refused to release the work folder."},
        {resync::kMsgPreferredUnreachable, nullptr, "The first attempt to connect to the preferred vault failed."},
        {resync::kMsgAlternateUnreachable, nullptr, "The first attempt to connect to an alternate vault failed."},
        {resync::kMsgNoCachedAlternates, nullptr,
         "The preferred vault cannot be reached and no alternate vault is known for it."},
        {resync::kMsgJobLogFailed, nullptr, "The job log of the synch command could not be created."},
        {resync::kMsgNoTarget, nullptr, "No target vault was found."},
        {resync::kMsgTargetSynchFailed, nullptr, "The resynchronisation with the target vault failed."},
        {resync::kMsgTargetChosen, "vault3", "The target vault is vault3."},
        {resync::kMsgLvrFailed, nullptr, "The alternate-vault step failed."},
        {resync::kMsgNoRestoreSource, nullptr, "No vault holding the safeset to restore was found."},
        {resync::kMsgRestoreSource, "vault2", "The safeset is restored from the vault vault2."},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.id, c.parameter), c.expected) << c.id;

    // Every message of resynchronisation, recovery and the alternate vaults reads as a text of
    // its own rather than the stand-in for a missing one.
    const int ids[] = {4110, 4126, 4127, 4128, 4180, 4181, 4183, 4730, 5462, 5466, 5469, 5471,
                       6060, 7206, 7207, 7711, 7712, 7713, 7714, 7715, 7716, 7718, 7721, 7722,
                       7723, 7724, 7725, 7726, 7727, 7728, 7730, 7731, 8864, 8869, 8870};
    // The ids are written out by hand, so a new message is covered only once its number is added
    // to the list.
    for (int id : ids) {
        // Each id gets the parameter "p", even one such as 7713 that has none in the table above.
        // That does no harm, as the wording is not compared here.
        const std::string t = text(id, "p");
        EXPECT_FALSE(t.empty()) << id;
        EXPECT_EQ(t.find("has no text"), std::string::npos) << id << ": " << t;
    }
}

}  // namespace
