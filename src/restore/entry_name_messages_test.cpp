// The texts of the messages the volume, file-set, full-path and characteristics record handlers
// and the driver raise, and of the codec's that a restore meets, as the
// shipped language file gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/message_parameter.h"
#include "diag/translation_engine.h"

namespace {

TEST(EntryNameMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        I18NMessage::MessageSeverity severity;
        std::vector<std::string> parameters;
        const char* expected;
        const char* module = "REST";
    } cases[] = {
        {4217, I18NMessage::SeverityError, {},
         "The pass key does not match the key the safeset was encrypted with."},
        {4452, I18NMessage::SeverityWarning, {},
         "A pass key was given, but the safeset is not encrypted: it is restored without one."},
        {7381, I18NMessage::SeverityError, {"/restore/f"},
         "/restore/f is restored under only some of its names: the others are not selected."},
        // The device layer's texts, raised here for names of the safeset.
        // The level the name holds, "." or "..", is the second parameter.
        {4392, I18NMessage::SeverityError, {"/data/../x", ".."}, "/data/../x is not restored: its name holds \"..\"."},
        {4392, I18NMessage::SeverityError, {"/data/./x", "."}, "/data/./x is not restored: its name holds \".\"."},
        {4393, I18NMessage::SeverityError, {"vol:/restore/f", "/restore/"},
         "vol:/restore/f is not restored: it lies outside the restore target /restore/."},
        // A target name given to an earlier entry: refused, or kept beside it.
        {4389, I18NMessage::SeverityError, {"/data/b/f", "/restore/f", "/data/a/f"},
         "/data/b/f is not restored to /restore/f: this restore gave that name to /data/a/f already."},
        {4475, I18NMessage::SeverityWarning, {"/data/b/f", "/restore/f.0001", "/restore/f", "/data/a/f"},
         "/data/b/f goes to /restore/f.0001, beside /restore/f: this restore gave /restore/f to /data/a/f already."},
        {4476, I18NMessage::SeverityWarning, {"/data/b/x", "/restore/x", "/data/a/x"},
         "The folder /data/b/x is restored into /restore/x, which this restore made for /data/a/x already: the "
         "entries below both go there."},
        // A save set of an empty folder.
        {4844, I18NMessage::SeverityInfo, {"/sets/TASK/SET.0001"}, "The safeset /sets/TASK/SET.0001 holds no file."},
        // A save set read in buffers of another size than it was written in.
        {4478, I18NMessage::SeverityFatal, {"/sets/TASK/SET.0001", "8192", "32768"},
         "The save set /sets/TASK/SET.0001 is not read: it was written in buffers of 8192 bytes without recording "
         "that size, and this restore reads buffers of 32768 bytes."},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, c.module, c.severity);
        for (const std::string& p : c.parameters) m.AddParameter(p);
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
    // The codec's words for what is no table where one was expected, with the numbers as the
    // codec gives them.
    const struct {
        int id;
        unsigned number;
        const char* expected;
    } codec[] = {
        {4170, 5, "What was read where a table was expected is no table: its opening field is 5 bytes long, not 2."},
        {4176, 3235168368u,
         "A table does not fit the format at the id 3235168368: it cannot be read or written as it stands."},
    };
    for (const auto& c : codec) {
        I18NMessage::Message m(c.id, "SIDF", I18NMessage::SeverityFatal);
        I18NMessage::Parameter number(c.number);
        m.AddParameter(&number);
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
