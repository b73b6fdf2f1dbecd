// The texts of the messages the volume, file-set and full-path record handlers raise, as the
// shipped language file gives them.
#include <gtest/gtest.h>

#include <string>

#include "diag/message.h"
#include "diag/translation_engine.h"

namespace {

TEST(EntryNameMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        I18NMessage::MessageSeverity severity;
        const char* parameter;  // null: the message has none
        const char* second;
        const char* expected;
        const char* third = nullptr;
    } cases[] = {
        {4217, I18NMessage::SeverityError, nullptr, nullptr,
         "The pass key does not match the key the safeset was encrypted with."},
        {4452, I18NMessage::SeverityWarning, nullptr, nullptr,
         "A pass key was given, but the safeset is not encrypted: it is restored without one."},
        {7381, I18NMessage::SeverityError, "/restore/f", nullptr,
         "/restore/f is restored under only some of its names: the others are not selected."},
        // The device layer's texts, raised here for names of the safeset.
        {4392, I18NMessage::SeverityError, "/data/../x", nullptr,
         "/data/../x is not restored: its name holds \"..\"."},
        {4393, I18NMessage::SeverityError, "vol:/restore/f", "/restore/",
         "vol:/restore/f is not restored: it lies outside the restore target /restore/."},
        {4389, I18NMessage::SeverityError, "/data/b/f", "/restore/f",
         "/data/b/f is not restored to /restore/f: this restore gave that name to /data/a/f already.",
         "/data/a/f"},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, "REST", c.severity);
        if (c.parameter != nullptr) m.AddParameter(std::string(c.parameter));
        if (c.second != nullptr) m.AddParameter(std::string(c.second));
        if (c.third != nullptr) m.AddParameter(std::string(c.third));
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
