#include <gtest/gtest.h>

#include <string>

#include "diag/message.h"
#include "diag/translation_engine.h"
#include "resync/resync_module.h"

namespace {

TEST(ResyncMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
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
        if (c.parameter != nullptr) m.AddParameter(std::string(c.parameter));
        EXPECT_EQ(text(m), c.expected) << c.id;
    }
}

}  // namespace
