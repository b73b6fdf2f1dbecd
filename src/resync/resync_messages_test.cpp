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
    EXPECT_EQ(text(I18NMessage::Message(resync::kMsgAltCacheRead, "RSYN", I18NMessage::SeverityInfo)),
              "The alternate vault list was read from the local cache.");
}

}  // namespace
