// Tests of the application's trace set-up: the path argument, "MOTRACE", the options file
// and the texts it prints. The options file is read through a registered loader; here a
// loader that serves settings the test keeps per path (the task-file loader itself is
// tested with the task-file layer).
#include "diag/moapptracer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/raised_error.h"
#include "tests/support/trace_fixture.h"
#include "diag/tracewriter.h"

namespace {

using qk::test::TempDir;
using testing::MatchesRegex;

// Settings of the options files that the test loader serves, by path; a path without an
// entry fails to load.
std::map<std::string, std::map<int, std::string>> g_optionsFiles;

class OptionsFile : public csl::TraceSettingsSource {
public:
    explicit OptionsFile(std::map<int, std::string> texts) : texts_(std::move(texts)) {}
    // Clearing value first means that a missing key returns false and also wipes what the caller
    // had in it.
    bool GetString(int key, std::string& value) override {
        value.clear();
        auto it = texts_.find(key);
        if (it == texts_.end()) return false;
        value = it->second;
        return true;
    }
    // Just the exact text "True" counts as true. Any other stored text gives false, whatever the
    // default; the default applies when the key is missing.
    bool GetBool(int key, bool defaultValue) override {
        auto it = texts_.find(key);
        if (it == texts_.end()) return defaultValue;
        return it->second == "True";
    }
    [[noreturn]] void ThrowMissingValue() override { throw std::logic_error("not a store"); }

private:
    std::map<int, std::string> texts_;
};

// The settings are copied into the new object, so later changes to the map do not reach a source
// already handed out.
std::unique_ptr<csl::TraceSettingsSource> loadOptions(const std::string& path) {
    auto it = g_optionsFiles.find(path);
    if (it == g_optionsFiles.end()) return nullptr;
    return std::make_unique<OptionsFile>(it->second);
}

class MoAppTracerTest : public qk::test::TraceTest {
protected:
    // The map is global and outlives a test, so it is emptied here to keep one test's settings out
    // of the next. The base set-up runs first and the loader is registered on top of it.
    void SetUp() override {
        TraceTest::SetUp();
        g_optionsFiles.clear();
        csl::RegisterTraceOptionsLoader(loadOptions);
    }

    // Writes the options file "app.vpo" in the test folder with these settings.
    void optionsFile(std::map<int, std::string> settings) {
        // The file on disk is empty and serves to pass the regular-file check in init. The
        // settings come from the map, so the path used as key here must equal the one that init
        // joins from folder and name.
        std::string path = dir_.write("app.vpo", "");
        g_optionsFiles[path] = std::move(settings);
    }

    // Sets up tracing for "app" with the test folder (or `path`) as path argument and
    // keeps what it printed.
    void setUp(std::optional<std::string> motrace, const std::string& path = "") {
        // An unset variable and an empty one are different cases: nullopt gives no preference,
        // while "" means on.
        if (motrace)
            setenv("MOTRACE", motrace->c_str(), 1);
        else
            unsetenv("MOTRACE");
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The tracer is destroyed when this function returns, but tracing goes on, so tests can
        // look at the writer and the categories afterwards.
        csl::MoAppTracer tracer("app", path.empty() ? dir_.path().string() : path);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
    }

    // Files in the test folder other than the options file.
    std::vector<std::string> traceFiles() const {
        std::vector<std::string> names;
        // The order of a directory listing is not specified, so the tests expect at most one trace
        // file in it.
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            if (entry.path().filename() != "app.vpo")
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Null when no output policy is set or when it is of another type.
    csl::TraceWriter* writer() const {
        return dynamic_cast<csl::TraceWriter*>(csl::MoTrace::GetOutputPolicy());
    }

    std::string folder() const { return dir_.path().string(); }

    std::string out_;
    std::string err_;
};

// The process id is padded to four digits but may be longer, hence the open upper bound.
// MatchesRegex compares the whole string, so nothing may follow the ending.
const std::string kStamp = "-[0-9]{6}-[0-9]{6}-pid[0-9]{4,}\\.trace\\.log";

TEST_F(MoAppTracerTest, NoPreferenceAndNoOptionsFileStaysSilentlyOff) {
    setUp(std::nullopt);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(traceFiles().empty());
    EXPECT_EQ(categoriesOn(), "");
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
}

TEST_F(MoAppTracerTest, OffValuesTurnTracingOff) {
    // Mixed case is used on purpose: the value is upper-cased before it is compared.
    for (const char* value : {"0", "no", "False", "OFF"}) {
        reset();
        // Registered again after the reset, so that the next set-up does not depend on what the
        // reset leaves behind.
        csl::RegisterTraceOptionsLoader(loadOptions);
        setUp(value);
        EXPECT_EQ(err_, "MOTRACE explicit off\n") << value;
        EXPECT_EQ(categoriesOn(), "");
    }
    // With an options file present the same off value prints the other text, and its RST flag must
    // stay without effect.
    optionsFile({{453, "RST"}});
    setUp("off");
    EXPECT_EQ(err_, "MOTRACE forced off by environment settings\n");
    EXPECT_EQ(out_, "");
    EXPECT_TRUE(traceFiles().empty());
    EXPECT_EQ(categoriesOn(), "");
}

TEST_F(MoAppTracerTest, OnValuesUseDefaults) {
    for (const char* value : {"", "1", "yes", "True", "on"}) {
        reset();
        csl::RegisterTraceOptionsLoader(loadOptions);
        // Removing the files of the previous round keeps the count at one. Two rounds within a
        // second would share a name, while rounds in different seconds would leave two files.
        for (const std::string& name : traceFiles()) std::filesystem::remove(dir_.file(name));
        setUp(value);
        std::vector<std::string> files = traceFiles();
        ASSERT_EQ(files.size(), 1u) << value;
        EXPECT_THAT(files[0], MatchesRegex("app" + kStamp));
        EXPECT_EQ(err_, "MOTRACE Enabled using defaults, tracefile: '" + folder() + "/" +
                            files[0] + "'\n")
            << value;
        EXPECT_EQ(categoriesOn(), "ALL");
        ASSERT_NE(writer(), nullptr);
        // With no options file overwrite keeps its initial value true, which gives both the
        // stamped name and the mode "w".
        EXPECT_EQ(writer()->GetOpenMode(), "w");
        EXPECT_STREQ(writer()->GetTraceFlags(), "ALL");
    }
}

TEST_F(MoAppTracerTest, OtherValuesAreUpperCasedSwitchStrings) {
    setUp("net");
    std::vector<std::string> files = traceFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + folder() + "/" +
                        files[0] + "'\n");
    EXPECT_EQ(categoriesOn(), "NET");
    EXPECT_EQ(csl::MoTrace::TraceModuleName(), "app");
    EXPECT_THAT(files[0], MatchesRegex("app" + kStamp));
    char pid[32];
    // Built with the same padding as the real name, so it matches for short and long process ids.
    std::snprintf(pid, sizeof pid, "-pid%04d.trace.log", static_cast<int>(getpid()));
    EXPECT_TRUE(files[0].ends_with(pid)) << files[0];
}

TEST_F(MoAppTracerTest, EnvironmentSwitchesWinOverTheOptionsFile) {
    optionsFile({{453, "RST"}});
    // "1" asks for tracing but leaves the switches empty, so the flag from the options file is
    // used.
    setUp("1");
    EXPECT_EQ(categoriesOn(), "RST");
    reset();
    csl::RegisterTraceOptionsLoader(loadOptions);
    // The map still holds the RST setting, but the switches from the environment are not empty and
    // the file's flags are not read.
    setUp("RST SHM");
    // The categories are listed in an order of their own, not in the order of the switch string.
    EXPECT_EQ(categoriesOn(), "SHM RST");
    EXPECT_THAT(err_, MatchesRegex("MOTRACE Enabled using flags: 'RST SHM', tracefile: '.*'\n"));
}

TEST_F(MoAppTracerTest, OptionsFileAloneTurnsTracingOnAndAppendsToThePlainName) {
    // Two keys are set, and both must arrive at the writer: 453 as the switches and 452 as the
    // format.
    optionsFile({{453, "RST"}, {452, "SIMPLE"}});
    setUp(std::nullopt);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'RST', tracefile: '" + folder() +
                        "/app.trace.log'\n");
    EXPECT_EQ(categoriesOn(), "RST");
    ASSERT_NE(writer(), nullptr);
    EXPECT_EQ(writer()->GetOpenMode(), "a+");  // no Trace.Overwrite_File: false
    EXPECT_STREQ(writer()->GetFormatFlags(), "SIMPLE");
    EXPECT_EQ(traceFiles(), std::vector<std::string>{"app.trace.log"});
}

TEST_F(MoAppTracerTest, OptionsFileWithoutFlagsUsesDefaults) {
    // The overwrite setting alone is enough to bring back the stamped name, while the missing
    // flags fall back to "ALL".
    optionsFile({{454, "True"}});
    setUp(std::nullopt);
    std::vector<std::string> files = traceFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], MatchesRegex("app" + kStamp));
    EXPECT_THAT(err_, MatchesRegex("MOTRACE Enabled using defaults, tracefile: '.*'\n"));
    EXPECT_EQ(categoriesOn(), "ALL");
}

TEST_F(MoAppTracerTest, OptionsFileNamesTheTraceFile) {
    // The name from the options file is used as it stands; the folder argument is not put in front
    // of it.
    std::string named = dir_.file("named.log");
    optionsFile({{451, named}, {453, "NET"}, {454, "True"}});
    setUp(std::nullopt);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + named + "'\n");
    EXPECT_EQ(traceFiles(), std::vector<std::string>{"named.log"});
    EXPECT_EQ(writer()->GetOpenMode(), "w");
}

TEST_F(MoAppTracerTest, InvalidFlagsInTheOptionsFileLeaveTracingOff) {
    optionsFile({{453, "net"}});  // not upper-cased: only the environment's value is
    setUp(std::nullopt);
    // Two lines are expected because the banner is printed before Initialize looks at the
    // switches. The refusal then adds the reason.
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'net', tracefile: '" + folder() +
                        "/app.trace.log'\n"
                        "MOTRACE not enabled: an invalid trace flag in 'net'; no tracefile "
                        "written\n");
    EXPECT_EQ(out_, "Invalid trace flag: net\n");
    EXPECT_EQ(categoriesOn(), "");
    // The flags are refused before anything is opened, so not even an empty trace file is left.
    EXPECT_TRUE(traceFiles().empty());
}

TEST_F(MoAppTracerTest, TheBannerIsFollowedByWhyNoTraceFileIsWritten) {
    // An invalid name in MOTRACE, or in the options file's format.
    setUp("NET BOGUS");
    // One bad name is enough to refuse the whole string, although NET by itself is valid.
    EXPECT_THAT(err_, MatchesRegex("MOTRACE Enabled using flags: 'NET BOGUS', tracefile: '.*'\n"
                                   "MOTRACE not enabled: an invalid trace flag in 'NET BOGUS'; "
                                   "no tracefile written\n"));
    EXPECT_EQ(out_, "Invalid trace flag: BOGUS\n");
    EXPECT_TRUE(traceFiles().empty());
    EXPECT_EQ(categoriesOn(), "");

    reset();
    csl::RegisterTraceOptionsLoader(loadOptions);
    optionsFile({{453, "NET"}, {452, "NOSUCHFORMAT"}});
    setUp(std::nullopt);
    // The refusal does not tell which string was at fault, so the text names both, though just the
    // format is wrong here.
    EXPECT_THAT(err_, testing::EndsWith("MOTRACE not enabled: an invalid trace flag in 'NET' or "
                                        "the format 'NOSUCHFORMAT'; no tracefile written\n"));
    EXPECT_TRUE(traceFiles().empty());

    // A file that cannot be opened: in a folder that does not exist, or a link planted
    // where the trace file goes (never followed).
    reset();
    // For a missing folder stat64 reports ENOENT, the same as for a new file, so init accepts the
    // path and the failure shows up when the file is opened.
    std::string inMissingFolder = dir_.file("missing/given.log");
    setUp("NET", inMissingFolder);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + inMissingFolder +
                        "'\nMOTRACE not enabled: cannot write tracefile '" + inMissingFolder +
                        "': No such file or directory\n");
    EXPECT_EQ(categoriesOn(), "");

    reset();
    std::string target = dir_.write("target", "kept\n");
    std::string planted = dir_.file("planted.log");
    // stat64 follows the link and finds a regular file, so init accepts this path too. It is the
    // opening that refuses the link, and the target must keep its content.
    std::filesystem::create_symlink(target, planted);
    setUp("NET", planted);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + planted +
                        "'\nMOTRACE not enabled: cannot write tracefile '" + planted +
                        "': Too many levels of symbolic links\n");
    EXPECT_EQ(TempDir::read(target), "kept\n");
    EXPECT_EQ(out_, "");
}

TEST_F(MoAppTracerTest, OptionsFileThatFailsToLoadIsNotUsed) {
    dir_.write("app.vpo", "");  // exists, but the loader refuses it
    setUp(std::nullopt);
    std::vector<std::string> files = traceFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_THAT(files[0], MatchesRegex("app" + kStamp));  // overwrite stays true
    // MOTRACE is unset here, so it is the mere presence of the file that turns tracing on, with
    // the defaults for everything it could have set.
    EXPECT_THAT(err_, MatchesRegex("MOTRACE Enabled using defaults, tracefile: '.*'\n"));
}

TEST_F(MoAppTracerTest, WithoutARegisteredLoaderAnOptionsFileFailsLoudly) {
    optionsFile({{453, "RST"}});
    // Removed: an options file that nothing can read must not pass for an absent one.
    csl::RegisterTraceOptionsLoader(nullptr);
    unsetenv("MOTRACE");
    // The tracer is created directly, not through setUp, because an exception there would skip the
    // lines that end the output capture.
    EXPECT_EQ(qk::test::raised_by([&] { csl::MoAppTracer tracer("app", folder()); }),
              qk::test::expected_seam_error(csl::kTraceSettingsSeam));
}

TEST_F(MoAppTracerTest, PathArgumentNamesTheTraceFile) {
    // Nothing exists at this path yet, so it is taken as the name of a file to create, not as a
    // folder.
    std::string missing = dir_.file("given.log");
    setUp("NET", missing);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + missing + "'\n");
    EXPECT_TRUE(std::filesystem::exists(missing));

    reset();
    // An existing file given as path argument is emptied, since no options file has set overwrite
    // to false.
    std::string existing = dir_.write("existing.log", "old content\n");
    setUp("NET", existing);
    EXPECT_EQ(err_, "MOTRACE Enabled using flags: 'NET', tracefile: '" + existing + "'\n");
    EXPECT_EQ(TempDir::read(existing).find("old content"), std::string::npos);  // "w"
}

TEST_F(MoAppTracerTest, PathThatCannotBeExaminedIsReportedAndIgnored) {
    std::string plain = dir_.write("plain", "");
    // A path below a plain file fails with ENOTDIR and not ENOENT, which is the branch that
    // reports the path and drops it.
    std::string bad = plain + "/x.log";
    setUp("off", bad);
    // The second line shows that set-up carries on after the bad path and still evaluates MOTRACE.
    EXPECT_EQ(err_, "Cannot use tracefile " + bad + ": Not a directory\nMOTRACE explicit off\n");
}

TEST_F(MoAppTracerTest, ApplicationVersionIsTracedUnderENTER) {
    // The version record is written just when the ENTER switch is on, so this value has to name
    // it.
    setUp("ENTER");
    reset();  // closes the file
    std::vector<std::string> files = traceFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string text = TempDir::read(dir_.file(files[0]));
    // The record carries the module name given as app, then the source file and the function,
    // ahead of the text checked next.
    EXPECT_NE(text.find(" app moapptracer.cpp init("), std::string::npos) << text;
    EXPECT_NE(text.find(") Application version 6.73.3141\n"), std::string::npos) << text;

    // The file name carries the time to the second: remove the first file so a set-up in
    // the next second cannot leave it behind to be read again.
    std::filesystem::remove(dir_.file(files[0]));
    setUp("NET");
    reset();
    // With NET alone the ENTER switch is off, so the version text must be missing from the new
    // file.
    for (const std::string& name : traceFiles())
        EXPECT_EQ(TempDir::read(dir_.file(name)).find("Application version"), std::string::npos);
}

TEST_F(MoAppTracerTest, NewSetUpReplacesTheEarlierOne) {
    setUp("NET");
    // No reset in between: init itself has to drop the first set-up. If it did not, NET could
    // still be on next to DTA.
    setUp("DTA");
    EXPECT_EQ(categoriesOn(), "DTA");
    EXPECT_EQ(csl::MoTrace::GetModuleType(), csl::MoTrace::MODULE_APPLICATION);
}

}  // namespace
