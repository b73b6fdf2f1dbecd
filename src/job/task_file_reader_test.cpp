// Tests of reading task documents: the reader's line rules and quirks, loading real files
// and data buffers with their results and error reports, and the plug-in side effects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "diag/diag_test_support.h"
#include "diag/message_parser.h"
#include "job/plugins_list_hook.h"
#include "job/vtaskdata.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::TempDir;

// One text for Deserialize with the plug-in side effects off, and the state expected afterwards.
// Version and type are checked for failing texts too, because the reader keeps what it had read up
// to the failing line. A null text asks LineRules to generate a long key line.
struct ReadCase {
    const char* name;
    const char* text;
    bool parsed;
    // Counted from 1. It stays 0 on success and also for an empty text, which fails before a line
    // is read.
    int errorLine;
    // The failing line with trailing whitespace trimmed but its indentation kept, as in "
    // garbage".
    const char* errorText;
    int version;
    int type;
    std::vector<std::pair<int, const char*>> entries;  // expected values
    // GetRaw must return 0 for these, which shows that a skipped, lost or refused line left
    // nothing behind.
    std::vector<int> absent;                            // ids with no entry
};

// The reader's line rules, one text each.
const std::vector<ReadCase>& readCases() {
    // Paths in the cases build up as text. "Server0.DialUp {" makes the path "Server0.DialUp.",
    // the first closing brace cuts it back to "Server0.", so the next Name is read as
    // Server0.Name, and the second brace empties it.
    static const std::vector<ReadCase> cases = {
        {"an empty text fails before any line", "", false, 0, "", 101, 1, {}, {}},
        {"a key inside a section", "Backup {\nType = Full\n}\n", true, 0, "", 101, 1,
         {{1002, "Full"}}, {}},
        {"Type at the top level is the header key: type 0 recognises no key after it",
         "Type = Full\nKpCVersion = 104\n", false, 2, "KpCVersion = 104", 101, 0, {}, {1002}},
        {"the header keys set version, type and build and make no entries",
         "BuildVersion = 1.2.3\nKpCVersion = 650\nType = 2\n", true, 0, "", 650, 2, {},
         {11, 12, 13}},
        {"a version above 672 fails its line and is kept", "KpCVersion = 673\n", false, 1,
         "KpCVersion = 673", 673, 1, {}, {}},
        {"a comment cuts a section line and a value alike",
         "Backup { // options\nDestination = //server/share\n}\n", true, 0, "", 101, 1,
         {{1001, ""}}, {}},
        {"CR LF ends, indentation and trailing blanks read the same",
         "\t Backup {\r\n    Type = Differential \t\r\n  }\r\n", true, 0, "", 101, 1,
         {{1002, "Differential"}}, {}},
        {"a continued line joins the next one that begins with a quotation mark",
         "KpCVersion = 672\nDescription = abc\"-\n\"def\"-\n\"ghi\n", true, 0, "", 672, 1,
         {{213, "abcdefghi"}}, {}},
        {"a continued line followed by another line is lost",
         "KpCVersion = 672\nDescription = first part \"-\nDiagnostics = yes\n", true, 0, "",
         672, 1, {{103, "yes"}}, {213}},
        {"comments and empty lines between continued lines are skipped",
         "KpCVersion = 672\nDescription = abc\"-\n// note\n\n\"def\n", true, 0, "", 672, 1,
         {{213, "abcdef"}}, {}},
        {"the joint's three characters are removed from any value",
         "KpCVersion = 672\nDescription = a\"-\"b \"-\"c\n", true, 0, "", 672, 1,
         {{213, "ab c"}}, {}},
        {"a text may end inside a section or with a continued line",
         "KpCVersion = 672\nBackup {\nType = Full\nPost_Command = x\"-\n", true, 0, "", 672, 1,
         {{1002, "Full"}}, {1071}},
        {"a section name with a dot opens two levels; each brace closes one",
         "Server0.DialUp {\nUsername = dial\n}\nName = vault\n}\nDiagnostics = 1\n", true, 0,
         "", 101, 1, {{10210, "dial"}, {10010, "vault"}, {103, "1"}}, {}},
        {"nested sections and slots",
         "Server2 {\n  DialUp {\n    Password = p\n  }\n  Name = n\n}\n", true, 0, "", 101,
         1, {{10222, "p"}, {10012, "n"}}, {}},
        {"a closing brace at the top level leaves the path empty", "}\nDiagnostics = no\n",
         true, 0, "", 101, 1, {{103, "no"}}, {}},
        {"a later line for the same key replaces the value",
         "Diagnostics = yes\nDiagnostics = no\n", true, 0, "", 101, 1, {{103, "no"}}, {}},
        {"keys are known only in their versions: Description needs 104",
         "Description = x\n", false, 1, "Description = x", 101, 1, {}, {}},
        {"an unknown key fails its line; entries before it stay",
         "Diagnostics = yes\n\nNoSuch.Key = 1\nTime_Zone = x\n", false, 3, "NoSuch.Key = 1",
         101, 1, {{103, "yes"}}, {102}},
        {"a line that is neither key nor section fails", "Backup {\n  garbage\n}\n", false, 2,
         "  garbage", 101, 1, {}, {}},
        {"a value the key's type refuses fails its line",
         "Backup {\nType = Full\nMax_Log_Copies = -5\n}\n", false, 3, "Max_Log_Copies = -5",
         101, 1, {{1002, "Full"}}, {1010}},
        {"an empty key name at the top level is the key without a name (800)",
         "KpCVersion = 672\n= orphan value\n", true, 0, "", 672, 1, {{800, "orphan value"}},
         {}},
        {"a long key line needs no continuation", nullptr, true, 0, "", 672, 1, {}, {}},
    };
    return cases;
}

// Each case gets its own document, because Deserialize does not clear the entries: values left
// from an earlier case would upset the absent checks.
TEST(TaskFileReader, LineRules) {
    for (const ReadCase& c : readCases()) {
        // All cases run through the same checks, so a failure message needs the case name to tell
        // them apart.
        SCOPED_TRACE(c.name);
        std::string text = c.text != nullptr
                               ? c.text
                               : "KpCVersion = 672\nDescription = " + std::string(3000, 'd') + "\n";
        VTaskData doc(std::string("case.kpc"), false);
        EXPECT_EQ(doc.Deserialize(text, false), c.parsed);
        // Starts with a wrong value so that the check below also proves GetErrorLine overwrites it
        // with an empty text when no line failed.
        std::string errorText = "stale";
        EXPECT_EQ(doc.GetErrorLine(errorText), c.errorLine);
        EXPECT_EQ(errorText, c.errorText);
        EXPECT_EQ(doc.GetVersion(), c.version);
        EXPECT_EQ(doc.GetType(), c.type);
        for (const auto& [id, value] : c.entries) {
            std::string stored;
            EXPECT_EQ(doc.GetRaw(id, &stored), 1) << id;
            EXPECT_EQ(stored, value) << id;
        }
        for (int id : c.absent) {
            std::string stored;
            EXPECT_EQ(doc.GetRaw(id, &stored), 0) << id;
        }
        if (c.text == nullptr) {
            std::string stored;
            EXPECT_EQ(doc.GetRaw(213, &stored), 1);
            EXPECT_EQ(stored.size(), 3000u);
        }
    }
}

// Deserialize resets the header state but leaves the entries alone. Key 213 is not in the text and
// survives, while key 103 is in both and takes the value read.
TEST(TaskFileReader, ReadingAddsToTheEntriesAndResetsVersionAndType) {
    VTaskData doc(std::string("job"), false);
    ASSERT_EQ(doc.SetString(213, "kept", true), 1);
    ASSERT_EQ(doc.SetString(103, "yes", true), 1);
    std::string text = "KpCVersion = 650\nDiagnostics = no\n";
    ASSERT_TRUE(doc.Deserialize(text, false));
    EXPECT_EQ(doc.GetVersion(), 650);
    std::string value;
    EXPECT_EQ(doc.GetRaw(213, &value), 1);
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(doc.GetRaw(103, &value), 1);
    EXPECT_EQ(value, "no");
    // A file without a version line is read as version 101 even into a newer document.
    std::string older = "Diagnostics = yes\n";
    // The second read starts again from the first version, so the 650 of the previous text does
    // not carry over.
    ASSERT_TRUE(doc.Deserialize(older, false));
    EXPECT_EQ(doc.GetVersion(), 101);
}

// The three results are -1 when the file cannot be read, 0 when its text does not parse, and 1 on
// success. Only a parse failure leaves a line to ask for.
TEST(TaskFileReader, LoadFileResults) {
    TempDir dir;
    VTaskData doc(dir.file("missing.kpc"), false);
    // An empty name stands for the file name given to the constructor.
    EXPECT_EQ(doc.LoadFile("", false), -1);
    // stat succeeds on a folder, so the failure has to come from the later open or read.
    EXPECT_EQ(doc.LoadFile(dir.path().string(), false), -1);  // a folder

    const std::string big = dir.file("big.kpc");
    {
        // resize_file needs an existing file, so an empty one is created first.
        std::FILE* file = std::fopen(big.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        // 0x4000001 is 67,108,865 bytes, one more than 64 MiB. LoadFile compares the size from
        // stat with its limit before it opens the file, so none of this is read.
        std::filesystem::resize_file(big, 0x4000001);  // sparse
    }
    EXPECT_EQ(doc.LoadFile(big, false), -1);

    EXPECT_EQ(doc.LoadFile(dir.write("empty.kpc", ""), false), 0);
    EXPECT_EQ(doc.GetErrorLine(), 0);

    // Lines are split at the line feed only, so the carriage return stays on the line until the
    // right trim. The error text expected below therefore has none, but still has its two leading
    // blanks.
    const std::string bad = dir.write("bad.kpc", "KpCVersion = 672\r\nBackup {\r\n  Typo = 1\r\n}\r\n");
    EXPECT_EQ(doc.LoadFile(bad, false), 0);
    std::string text;
    EXPECT_EQ(doc.GetErrorLine(text), 3);
    EXPECT_EQ(text, "  Typo = 1");

    // A damaged value and a version the key table does not know are parse errors.
    using namespace std::string_literals;
    // The s suffix makes a std::string of the full literal length. As a plain C string the text
    // would end at the NUL and the damaged part would never get into the file.
    VTaskData damaged(
        dir.write("nul.kpc",
                  "KpCVersion = 672\r\nBackup {\r\n  Include = /etc/./a\0bcdefghijklmnopqrstuvwxyz/x"
                  "\r\n}\r\n"s),
        false);
    EXPECT_EQ(damaged.LoadFile("", false), 0);
    EXPECT_EQ(damaged.GetErrorLine(), 3);
    // ParseLine refuses the line before it stores anything, so not even the part in front of the
    // NUL becomes an entry.
    EXPECT_EQ(damaged.GetString(1003, &text), 0);
    // A version must consist of digits alone. The check comes before the conversion, which would
    // turn "x" into 0.
    const std::string version = dir.write("version.kpc", "KpCVersion = x\r\nDiagnostics = yes\r\n");
    EXPECT_EQ(doc.LoadFile(version, false), 0);
    EXPECT_EQ(doc.GetErrorLine(text), 1);
    EXPECT_EQ(text, "KpCVersion = x");

    VTaskData named(dir.write("good.kpc", "KpCVersion = 672\nBackup {\n  Type = Full\n}\n"),
                    false);
    EXPECT_EQ(named.LoadFile("", false), 1);
    EXPECT_EQ(named.GetErrorLine(), 0);
    std::string value;
    EXPECT_EQ(named.GetString(1002, &value), 1);
    EXPECT_EQ(value, "Full");
}

// The messages logged so far, read back from their text form.
std::vector<std::unique_ptr<I18NMessage::Message>> loggedMessages(
    const qk::test::RecordingJobServices& services) {
    I18NMessage::MessageParser parser;
    std::vector<std::unique_ptr<I18NMessage::Message>> messages;
    // Parsing the logged text back lets the tests compare ids, severities and parameters one by
    // one instead of searching a formatted line.
    for (const auto& entry : services.logged) messages.emplace_back(parser.FromString(entry.text));
    return messages;
}

// Values come back in order and as text, so a line number is compared as "2".
std::vector<std::string> parameters(const I18NMessage::Message& message) {
    std::vector<std::string> values;
    for (const auto& p : message.m_parameters) values.push_back(p.m_value);
    return values;
}

// LoadFromFile reports only when the result is 0 and the context is not null. showError then
// chooses between one message with the formatted text and the pair from ReportParseError.
TEST(TaskFileReader, LoadFromFileReportsParseErrorsOnly) {
    TempDir dir;
    const std::string bad = dir.write("bad.kpc", "Backup {\nTypo = 1\n}\n");

    {
        qk::test::RecordedLogging logging;
        VTaskData doc(bad, false);
        // An empty context is still a context, so the failure is reported. Without showError the
        // same message id is logged twice, the second time with the failing line as a third
        // parameter.
        EXPECT_EQ(doc.LoadFromFile("", false, "", false), 0);
        const auto messages = loggedMessages(logging.services);
        // ASSERT rather than EXPECT, because the checks below index into the list.
        ASSERT_EQ(messages.size(), 2u);
        for (const auto& m : messages) {
            EXPECT_EQ(m->m_id, 4783);
            EXPECT_EQ(m->m_component, "PARS");
            EXPECT_EQ(m->m_severity, I18NMessage::SeverityError);
        }
        EXPECT_EQ(parameters(*messages[0]), (std::vector<std::string>{bad, "2"}));
        EXPECT_EQ(parameters(*messages[1]), (std::vector<std::string>{bad, "2", "Typo = 1"}));
    }
    {
        qk::test::RecordedLogging logging;
        // The document's own name differs from the file loaded, so the message shows which one is
        // reported: the name passed in wins.
        VTaskData doc(std::string("other"), false);
        EXPECT_EQ(doc.LoadFromFile(bad, true, "reading the job", false), 0);
        const auto messages = loggedMessages(logging.services);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->m_id, 4456);
        EXPECT_EQ(messages[0]->m_severity, I18NMessage::SeverityError);
        EXPECT_EQ(parameters(*messages[0]),
                  (std::vector<std::string>{"syntax error " + bad + ", line 2: Typo = 1",
                                            "reading the job"}));
    }
    {
        qk::test::RecordedLogging logging;
        VTaskData doc(bad, false);
        EXPECT_EQ(doc.LoadFromFile("", true, nullptr, false), 0);  // no context: no report
        // A file that cannot be read returns -1 before the reporting code, even with showError and
        // a context.
        EXPECT_EQ(doc.LoadFromFile(dir.file("missing.kpc"), true, "x", false), -1);
        EXPECT_TRUE(logging.services.logged.empty());
    }
}

// The key is unknown in the file's version, yet its value must be masked: the secret test compares
// the name with the secret rows of the whole key table, regardless of version and type.
TEST(TaskFileReader, ReportsMaskCredentialValues) {
    // VMware keys start with version 110, so the password line of this file fails.
    TempDir dir;
    const std::string file = dir.write(
        "creds.kpc", "KpCVersion = 105\nVMware {\n  Password = 3F9A1C77E0B2D4\"-\n\"99 tail\n}\n");
    qk::test::RecordedLogging logging;
    VTaskData doc(file, false);
    EXPECT_EQ(doc.LoadFromFile("", false, "", false), 0);
    std::string text;
    EXPECT_EQ(doc.GetErrorLine(text), 4);
    EXPECT_EQ(text, "\"99 tail");  // the caller still gets the line itself
    const auto messages = loggedMessages(logging.services);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(parameters(*messages[1]).back(), "\"****");
    // Both halves of the value are searched for in every logged message, not only in the one that
    // carries the line.
    for (const auto& entry : logging.services.logged) {
        EXPECT_EQ(entry.text.find("3F9A"), std::string::npos);
        EXPECT_EQ(entry.text.find("tail"), std::string::npos);
    }

    qk::test::RecordedLogging again;
    // Here key and value share one line, so the report keeps everything up to the equals sign and
    // masks only what follows.
    const std::string one = dir.write("one.kpc", "KpCVersion = 105\nNetShare.Domain = CORP\n");
    VTaskData unknown(one, false);  // NetShare keys start with version 108
    EXPECT_EQ(unknown.LoadFromFile("", true, "ctx", false), 0);
    const auto report = loggedMessages(again.services);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(parameters(*report[0]).front(),
              "syntax error " + one + ", line 2: NetShare.Domain = ****");
}

// A data buffer record lent over a text.
buf_rec lentBuffer(std::string& text) {
    // The record points into the text and owns nothing. The text must outlive it and must not
    // change its length meanwhile, or the pointers and the length go stale.
    buf_rec record;
    record.kind = 2;
    record.base = record.data = text.data();
    record.end = text.data() + text.size();
    record.size = record.length = static_cast<std::uint32_t>(text.size());
    record.space = 0;
    return record;
}

// LoadBuffer always reads with the plug-in side effects on, so these texts avoid the Plugins,
// OraHome and plug-in Path keys, which would change state shared by the process.
TEST(TaskFileReader, Buffers) {
    std::string text = "KpCVersion = 672\r\nLog {\r\n  Detail = Files\r\n}\r\n";
    buf_rec record = lentBuffer(text);
    VTaskData doc(std::string("/tmp/jobs/BUF.kpc"), false);
    EXPECT_EQ(doc.LoadBuffer(&record), 1);
    std::string value;
    EXPECT_EQ(doc.GetRaw(402, &value), 1);
    EXPECT_EQ(value, "Files");
    // A null buffer returns before Deserialize, so the document keeps its entries and error state.
    EXPECT_EQ(doc.LoadBuffer(nullptr), 0);

    std::string empty;
    buf_rec none = lentBuffer(empty);
    // With length 0 the text stays empty and Deserialize fails before any line, which is why the
    // error line is 0.
    EXPECT_EQ(doc.LoadBuffer(&none), 0);
    EXPECT_EQ(doc.GetErrorLine(), 0);

    qk::test::RecordedLogging logging;
    std::string bad = "Log {\nDetail = Loud\n}\n";
    buf_rec badRecord = lentBuffer(bad);
    EXPECT_EQ(doc.LoadFromBuffer(&badRecord), 0);
    const auto messages = loggedMessages(logging.services);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(parameters(*messages[0]), (std::vector<std::string>{"/tmp/jobs/BUF.kpc", "2"}));
    EXPECT_EQ(parameters(*messages[1]),
              (std::vector<std::string>{"/tmp/jobs/BUF.kpc", "2", "Detail = Loud"}));
}

// Saves and restores ORACLE_HOME, the plug-ins receiver and the hand-over flag.
class PluginSideEffects : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied at once, because the pointer from getenv may go stale when the variable is
        // changed or removed.
        if (const char* home = std::getenv("ORACLE_HOME")) savedHome_ = home;
        unsetenv("ORACLE_HOME");
        savedLoaded_ = VTaskData::extensionLoaded;
        // The flag is shared by the whole process. Left set by an earlier load, it would keep
        // ParseLine from calling the receiver.
        VTaskData::extensionLoaded = false;
        received().clear();
        // The lambda captures nothing and gets to the list through the static received(), which
        // SetUp has just emptied.
        job::RegisterPluginsStringReceiver([](const char* text) { received().push_back(text); });
    }
    // Runs even when a test stops at a failed ASSERT, so later tests find the receiver cleared and
    // the flag and variable as they were.
    void TearDown() override {
        job::RegisterPluginsStringReceiver(nullptr);
        VTaskData::extensionLoaded = savedLoaded_;
        if (savedHome_)
            setenv("ORACLE_HOME", savedHome_->c_str(), 1);
        else
            unsetenv("ORACLE_HOME");
    }
    static std::vector<std::string>& received() {
        static std::vector<std::string> texts;
        return texts;
    }
    // The marker keeps an unset variable apart from an empty one and avoids building a string from
    // a null pointer.
    static std::string oracleHome() {
        const char* home = std::getenv("ORACLE_HOME");
        return home != nullptr ? home : "(unset)";
    }

    TempDir dir_;

private:
    // Stays without a value when the variable was not set, so that TearDown removes it instead of
    // setting it to an empty text.
    std::optional<std::string> savedHome_;
    bool savedLoaded_ = false;
};

// The hand-over needs both the plugins argument and a clear flag. The three loads cover no
// argument, the first hand-over, and a load after the flag is set.
TEST_F(PluginSideEffects, ThePluginsListIsHandedOverOncePerProcess) {
    const std::string first = dir_.write("first.kpc", "Plugins = ORACLE, VMWARE\n");
    const std::string second = dir_.write("second.kpc", "Plugins = SS\n");

    VTaskData quiet(first, false);
    ASSERT_EQ(quiet.LoadFile("", false), 1);
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(VTaskData::extensionLoaded);

    VTaskData job(first, false);
    ASSERT_EQ(job.LoadFile("", true), 1);
    // The receiver gets the value as written, blanks included, and the same text is stored as an
    // ordinary entry.
    EXPECT_EQ(received(), std::vector<std::string>{"ORACLE, VMWARE"});
    EXPECT_TRUE(VTaskData::extensionLoaded);
    std::string value;
    EXPECT_EQ(job.GetRaw(14, &value), 1);
    EXPECT_EQ(value, "ORACLE, VMWARE");

    // With the flag set, the line takes the ordinary path: the list is stored in this document but
    // the receiver is not called again.
    VTaskData later(second, false);
    ASSERT_EQ(later.LoadFile("", true), 1);
    EXPECT_EQ(received().size(), 1u);
    EXPECT_EQ(later.GetRaw(14, &value), 1);
    EXPECT_EQ(value, "SS");
}

TEST_F(PluginSideEffects, OracleHomeFoldersGoIntoTheEnvironment) {
    // The version line comes first because each key is looked up under the version read so far.
    const std::string oracle =
        dir_.write("ora.kpc", "KpCVersion = 107\nOracle0 {\n  OraHome = /u01/app/oracle\n}\n");
    VTaskData quiet(oracle, false);
    ASSERT_EQ(quiet.LoadFile("", false), 1);
    EXPECT_EQ(oracleHome(), "(unset)");
    VTaskData job(oracle, false);
    ASSERT_EQ(job.LoadFile("", true), 1);
    EXPECT_EQ(oracleHome(), "/u01/app/oracle");

    // Every slot of Plugin%.Path sets it; of OraHome only slot 0.
    const std::string plugin =
        dir_.write("plug.kpc", "KpCVersion = 672\nPlugin3 {\n  Path = /opt/plugin\n}\n");
    // Plugin3.Path has id 13203, inside the range 13200 to 13209 that sets the variable, so it
    // replaces the folder set by the Oracle key.
    VTaskData next(plugin, false);
    ASSERT_EQ(next.LoadFile("", true), 1);
    EXPECT_EQ(oracleHome(), "/opt/plugin");
    // Slot 1 has another id than the 12150 that ParseLine tests for, so the load succeeds and the
    // variable keeps the plug-in folder.
    const std::string slot1 = dir_.write("slot1.kpc", "KpCVersion = 107\nOracle1.OraHome = /x\n");
    VTaskData last(slot1, false);
    ASSERT_EQ(last.LoadFile("", true), 1);
    EXPECT_EQ(oracleHome(), "/opt/plugin");
}

// The limit is inclusive. "ORACLE_HOME=" takes 12 characters, so the static buffer has 12 + 4096 +
// 1 = 4109 bytes, just enough for the longest folder and the closing NUL.
TEST(TaskFileReader, SetOracleHomeTakesFoldersOfUpTo4096Characters) {
    std::optional<std::string> saved;
    if (const char* home = std::getenv("ORACLE_HOME")) saved = home;
    const std::string longest(4096, 'o');
    EXPECT_TRUE(VTaskData::SetOracleHome(longest.c_str()));
    EXPECT_EQ(std::string(std::getenv("ORACLE_HOME")), longest);
    // The length is tested before the buffer is written. As the environment points into that
    // buffer, this order keeps the old value whole after a refusal.
    EXPECT_FALSE(VTaskData::SetOracleHome((longest + "o").c_str()));
    EXPECT_EQ(std::string(std::getenv("ORACLE_HOME")), longest);
    EXPECT_FALSE(VTaskData::SetOracleHome(nullptr));
    // This test does not use the fixture, so it restores the variable itself. Failed EXPECT checks
    // do not end the test and still lead here.
    if (saved)
        setenv("ORACLE_HOME", saved->c_str(), 1);
    else
        unsetenv("ORACLE_HOME");
}

}  // namespace
