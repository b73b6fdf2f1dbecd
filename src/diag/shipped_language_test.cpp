// Tests of the language file the system ships (built from data/Languages/english.txt): it is
// found and read, it has a text for every message the code raises, its texts are well formed,
// and errors, totals and Oracle messages read as words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// ---- the message ids the code raises, read from the sources ----------------------------

// The text with comments, string literals and character literals blanked out, so that
// what is left is code (line breaks stay, for line numbers).
std::string code_only(const std::string& text) {
    std::string out = text;
    std::size_t i = 0;
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.size(); ++k)
            if (out[k] != '\n') out[k] = ' ';
    };
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            std::size_t end = text.find('\n', i);
            if (end == std::string::npos) end = text.size();
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            std::size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (text[i] == '"' || text[i] == '\'') {
            // A quote between digits is a digit separator.
            if (text[i] == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))) {
                ++i;
                continue;
            }
            const char quote = text[i];
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != quote && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return out;
}

struct SourceFile {
    std::string path;
    std::string code;
};

// The code of the sources of the system (src and apps), tests and test helpers left out.
std::vector<SourceFile> system_sources() {
    std::vector<SourceFile> files;
    for (const char* folder : {"src", "apps"}) {
        const std::filesystem::path root = std::filesystem::path(QK_SOURCE_DIR) / folder;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            if (name.ends_with("_test.cpp") || name.find("test_support") != std::string::npos)
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files.push_back({entry.path().string(), code_only(text.str())});
        }
    }
    return files;
}

struct RaisedId {
    int id;
    std::string where;  // file:line of the call
};

// The ids in the id place of the calls that raise a message: LogMsg(id, ...),
// VI18NError(module, id, ...) (also made with make_unique), Message(id, ...) and a Message
// variable built with an id.
// An id is a number or a constant defined somewhere in the sources as "const... name =
// number;" (one defined in the calling file wins); ids passed on in variables are not seen.
std::vector<RaisedId> raised_ids(const std::vector<SourceFile>& files) {
    const std::regex definition(R"(\bconst(?:expr)?\b[^;={}()]*?\b([A-Za-z_]\w*)\s*=\s*(\d+)\s*;)");
    const std::regex call(
        R"(\b(?:LogMsg\s*\(|VI18NError\s*>?\s*\(\s*[^,();]+,|Message\s*\(|Message\s+[A-Za-z_]\w*\s*\()\s*)"
        R"(((?:[A-Za-z_]\w*::)*[A-Za-z_]\w*|\d+)\s*[,)])");
    std::map<std::string, std::map<std::string, int>> constants;  // name -> file -> value
    // Message ids are 16-bit; longer numbers are other constants.
    auto number = [](const std::string& digits) {
        return digits.size() > 5 ? -1 : std::stoi(digits) > 0xFFFF ? -1 : std::stoi(digits);
    };
    for (const SourceFile& f : files) {
        for (std::sregex_iterator m(f.code.begin(), f.code.end(), definition), end; m != end; ++m)
            if (const int value = number((*m)[2]); value >= 0) constants[(*m)[1]].emplace(f.path, value);
    }
    std::vector<RaisedId> ids;
    auto add = [&](const SourceFile& f, std::ptrdiff_t at, std::string arg) {
        const std::size_t line = 1 + std::count(f.code.begin(), f.code.begin() + at, '\n');
        const std::string where = f.path + ":" + std::to_string(line);
        if (std::isdigit(static_cast<unsigned char>(arg[0]))) {
            if (const int id = number(arg); id > 0) ids.push_back({id, where});
            return;
        }
        arg = arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1);
        const auto found = constants.find(arg);
        if (found == constants.end()) return;
        const auto same = found->second.find(f.path);
        if (same != found->second.end()) {
            if (same->second != 0) ids.push_back({same->second, where});
        } else {
            for (const auto& [file, value] : found->second)
                if (value != 0) ids.push_back({value, where});
        }
    };
    // Ids also reach those calls through helpers (a file's own raise or log function): a
    // constant (not a module or a count) given as the first or second argument of a call,
    // when the constant is named as a message ("...Msg...", "...Message...") or the
    // function as raising or logging one; not after a first argument 0 (a message of id 0
    // carries its arguments as parameters).
    const std::regex messageName(R"(k\w*(Msg|Message)\w*)");
    const std::regex raising(R"(.*(raise|throw|Throw|error|Error|log|fail|refus).*)");
    const std::regex notAnId(R"(.*(Module|Count|Size|Length).*)");
    const std::regex zero(R"(\s*0\s*)");
    const std::regex helperCall(
        R"(\b(\w+)\s*\(\s*(?:((?:[^,;{}()]|\([^()]*\))*?)\s*,\s*)?(k\w+)\s*[,)])");
    for (const SourceFile& f : files) {
        for (std::sregex_iterator m(f.code.begin(), f.code.end(), call), end; m != end; ++m)
            add(f, m->position(0), (*m)[1]);
        for (std::sregex_iterator m(f.code.begin(), f.code.end(), helperCall), end; m != end;
             ++m) {
            const std::string function = (*m)[1];
            const std::string name = (*m)[3];
            if (std::regex_match(name, notAnId)) continue;
            if (!std::regex_match(name, messageName) && !std::regex_match(function, raising))
                continue;
            if ((*m)[2].matched && std::regex_match((*m)[2].str(), zero)) continue;
            add(f, m->position(0), name);
        }
    }
    return ids;
}

TEST_F(ShippedLanguageTest, HasATextForEveryMessageTheCodeRaises) {
    const std::vector<RaisedId> ids = raised_ids(system_sources());
    std::set<int> distinct;
    for (const RaisedId& raised : ids) distinct.insert(raised.id);
    // The reading of the sources still finds the calls (far more than this).
    EXPECT_GT(distinct.size(), 60u);

    MessageAccess access;
    access.Initialize(kLanguages);
    for (const RaisedId& raised : ids) {
        EXPECT_NE(access.GetMessageById(static_cast<unsigned short>(raised.id)), "")
            << "message " << raised.id << " raised at " << raised.where;
    }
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
