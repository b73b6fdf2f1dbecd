// Tests of the language file the system ships (built from data/Languages/english.txt): it is
// found and read, it has a text for every message the code raises, its texts are well formed,
// and errors, totals and Oracle messages read as words.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "diag/diag_test_support.h"
#include "diag/i18n_error.h"
#include "diag/message_access.h"
#include "diag/param_formatter.h"
#include "diag/translation_engine.h"

namespace {

using namespace I18NTranslation;
using I18NMessage::Message;
using I18NMessage::Parameter;

const std::string kLanguages = QK_LANGUAGES_DIR;

class ShippedLanguageTest : public ::testing::Test {
  protected:
    ShippedLanguageTest() { engine_.Initialize(kLanguages); }
    std::string text(Message m) { return engine_.Translate(&m, MsgFormatText); }

    TranslationEngine engine_;
};

TEST_F(ShippedLanguageTest, IsAmericanEnglish) {
    ASSERT_EQ(engine_.LanguageInfoList()->size(), 1u);
    EXPECT_EQ(engine_.Language(), "en-us");
    EXPECT_EQ(engine_.GetLanguageDisplayName(), "English (United States)");
}

TEST_F(ShippedLanguageTest, HasATextForEveryMessageTheCodeRaises) {
    // The ids that the code logs or throws, the Oracle tool's and those of the translation.
    const std::vector<int> ids = {
        4096, 4101, 4109, 4144, 4145, 4148, 4150, 4151, 4152, 4159, 4166, 4204, 4205, 4341, 4352,
        4372, 4456, 4457, 4772, 4783, 5111, 5112, 5113, 5114, 5115, 5152, 8127, 8234, 8235, 8238,
        8242, 8243, 8276, 8299, 6361, 6362, 6363, 6364, 6365, 6368, 6369, 6370, 6371, 6372, 6373,
        6374, 6375, 6376, 6390, 6391, 6392, 6393, 6394, 6395, 7097, 7102, 8277, 8898, 8899, 7393,
        7394, 7395, 18,   19,   20,   21,   22,   23,   24,   25,   26,   28,   29,   30,   31};
    MessageAccess access;
    access.Initialize(kLanguages);
    for (int id : ids) EXPECT_NE(access.GetMessageById(static_cast<unsigned short>(id)), "") << id;
}

// Every "{" that starts a parameter number closes, and names a known type when it names one.
TEST_F(ShippedLanguageTest, EveryPlaceholderIsWellFormed) {
    MessageAccess access;
    access.Initialize(kLanguages);
    int texts = 0;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const std::string text = access.GetMessageById(static_cast<unsigned short>(id));
        if (text.empty()) continue;
        ++texts;
        for (std::size_t open = text.find('{'); open != std::string::npos;
             open = text.find('{', open + 1)) {
            if (open + 1 >= text.size() ||
                !std::isdigit(static_cast<unsigned char>(text[open + 1])))
                continue;
            const std::size_t close = text.find('}', open);
            ASSERT_NE(close, std::string::npos) << id << ": " << text;
            const std::string inside = text.substr(open + 1, close - open - 1);
            const std::size_t colon = inside.find(':');
            if (colon == std::string::npos) continue;
            const std::size_t second = inside.find(':', colon + 1);
            const std::string name = inside.substr(
                colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
            EXPECT_NE(Param_Formatter::StrToFormatType(name), FormatNone) << id << ": " << text;
            if (second == std::string::npos) {
                EXPECT_NE(access.GetLanguageDependentFormat(name), "") << id << ": " << text;
            }
        }
    }
    EXPECT_GT(texts, 100);
}

TEST_F(ShippedLanguageTest, ErrorsReadAsWords) {
    qk::test::RecordedLogging logging;
    logging.services.programsDir = std::filesystem::path(kLanguages).parent_path().string() + "/";
    EXPECT_EQ(VI18NError(55, 4151, "job.cat").what(), "Error reading the file job.cat.");
    EXPECT_EQ(VI18NFileNotFoundError(55, I18NMessage::SeverityError, "a.dat").what(),
              "File not found: a.dat");
    EXPECT_EQ(VI18NError(45, 5152, "Backup.Destination").what(),
              "The setting Backup.Destination has no value.");
    EXPECT_EQ(VI18NError(60, 9998, "x").what(),
              "Message 9998 has no text in this language. Parameter 0 = x");
}

TEST_F(ShippedLanguageTest, TotalsUseTheLanguagesNumberFormats) {
    EXPECT_EQ(text(Message(23, Parameter(VBigInt(1234567u)))), "Files restored: 1,234,567");
    EXPECT_EQ(text(Message(25, Parameter(VBigInt(1536u)))), "Data restored: 1.5 KB");
}

TEST_F(ShippedLanguageTest, OracleErrorsCarryTheStatementAndTheOracleText) {
    Message context(6392, Parameter("USERS"));
    context.AddParameter("SELECT f.name FROM v$datafile f");
    context.AddParameter("");
    Message error(6390);
    I18NMessage::MessageParameter nested(&context);
    error.AddParameter(&nested);
    error.AddParameter(" OERR: ORA-00942: table or view does not exist");
    error.AddParameter("");
    EXPECT_EQ(text(error),
              "Could not obtain the datafiles of the tablespace USERS. "
              "SQL: SELECT f.name FROM v$datafile f OERR: ORA-00942: table or view does not exist");
}

}  // namespace
