// Tests of the switch-string grammar and of the trace set-up from strings, from the
// parameter store and from a host tracer.
#include "diag/tracedata.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "tests/support/raised_error.h"
#include "tests/support/trace_fixture.h"
#include "diag/tracewriter.h"
#include "os/lockable_impl.h"

namespace {

using qk::test::TempDir;

class TraceDataTest : public qk::test::TraceTest {};

// Every category name in table order, except the ones given.
std::string allBut(const std::vector<std::string>& left_out) {
    // Walks the table up to its null row, so a category added to the table joins the expected text
    // without an edit here. A blank goes in only between names, because the comparison is exact.
    std::string out;
    for (const csl::TraceClass* row = csl::TraceClassTable; row->name != nullptr; ++row) {
        bool skip = false;
        for (const std::string& name : left_out) skip = skip || name == row->name;
        if (skip) continue;
        if (!out.empty()) out += ' ';
        out += row->name;
    }
    return out;
}

// Tokens act from left to right and the last one wins: "-THROW ALL" ends with everything on, while
// "ALL -THROW" lacks THROW. The text reads back as "ALL" only when no category is missing.
// "-SERVICE" leaves nothing on, not even MEMORY_DETAIL, which the expansion of SERVICE itself
// excludes.
TEST_F(TraceDataTest, SwitchStringsSetCategories) {
    struct Case {
        std::string text;
        bool result;
        std::string on;       // ReconstructFlagString afterwards
        std::string printed;  // standard output
    };
    const std::vector<Case> cases = {
        {"DTA NET", true, "DTA NET", ""},
        {"NET DTA", true, "DTA NET", ""},  // table order, not string order
        {"  NET   DTA  ", true, "DTA NET", ""},
        {"   ", true, "", ""},
        {"", true, "", ""},
        {"ALL", true, "ALL", ""},
        {"SERVICE", true, allBut({"MEMORY_DETAIL"}), ""},
        {"-SERVICE", true, "", ""},
        {"ALL_FS -FILE", true, "DIRECTORY FILE_DETAIL", ""},
        {"ALL -THROW", true, allBut({"THROW"}), ""},
        {"-THROW ALL", true, "ALL", ""},
        {"DEBUG_PLUGIN", true, "THROW PLUGIN VMWARE MESSAGE", ""},
        {"DEBUG -ENTER -EXIT", true,
         "FILE MEMORY QFS SHM SS SV THROW MAIN BCK RST LVR VAULT BAMS AMP PLUGIN MESSAGE KPAGENT",
         ""},
        {"ALL -ALL_FS", true, allBut({"DIRECTORY", "FILE_DETAIL", "FILE"}), ""},
        {"net", false, "", "Invalid trace flag: net\n"},
        {"NET -bogus DTA", false, "NET", "Invalid trace flag: bogus\n"},  // earlier tokens stay
        {"NET\tDTA", false, "", "Invalid trace flag: NET\tDTA\n"},  // only blanks separate
        {"-", false, "", "Invalid trace flag: \n"},
        {"DEFAULT", false, "", "Invalid trace flag: DEFAULT\n"},  // a line-format name
    };
    for (const Case& c : cases) {
        // Each row expects the result of its own string alone, so switches left on by the row
        // before must be cleared first.
        reset();
        // The capture encloses just the call under test and is ended before the checks, so that
        // failure messages do not land in the captured text.
        testing::internal::CaptureStdout();
        bool result = categories(c.text);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << "'" << c.text << "'";
        EXPECT_EQ(categoriesOn(), c.on) << "'" << c.text << "'";
        EXPECT_EQ(printed, c.printed) << "'" << c.text << "'";
    }
}

TEST_F(TraceDataTest, LineFormatStringsSetHeadFields) {
    ASSERT_TRUE(lineFormat("SIMPLE"));
    EXPECT_TRUE(motrace::tlfFILENAME);
    EXPECT_TRUE(motrace::tlfFUNCNAME);
    EXPECT_FALSE(motrace::tlfDATETIME);
    // There is no reset after SIMPLE, which does no harm: its two fields are also part of DEFAULT.
    // The text below is again in table order, not in the order in which DEFAULT lists its fields.
    ASSERT_TRUE(lineFormat("DEFAULT -TID"));
    std::string on;
    csl::TraceData::ReconstructFlagString(csl::TraceLogFmtClassTable, on);
    EXPECT_EQ(on, "DATETIME FILENAME FUNCNAME MODNAME PID");
    EXPECT_FALSE(lineFormat("NET"));  // a category is no line-format name
}

TEST_F(TraceDataTest, ReconstructAndLookUp) {
    csl::TraceData data;
    EXPECT_EQ(categoriesOn(), "");
    // The tables hold the addresses of these variables, so a direct assignment is seen by the
    // reconstruction and by TraceIsOn just like a switch string.
    motrace::tDTA = motrace::tNET = true;
    EXPECT_EQ(categoriesOn(), "DTA NET");
    EXPECT_TRUE(data.TraceIsOn());
    ASSERT_TRUE(categories("ALL"));
    EXPECT_EQ(categoriesOn(), "ALL");
    EXPECT_TRUE(data.ResetTraceFlags(csl::TraceClassTable));
    EXPECT_FALSE(data.TraceIsOn());

    EXPECT_EQ(data.FindSimple(csl::TraceClassTable, "DIRECTORY"), 0);
    // The result is the row index, counted from 0, so inserting or removing a row before ORACLE
    // changes this number. The next two checks show that a name must match in case and in full
    // length.
    EXPECT_EQ(data.FindSimple(csl::TraceClassTable, "ORACLE"), 52);
    EXPECT_EQ(data.FindSimple(csl::TraceClassTable, "Oracle"), -1);
    EXPECT_EQ(data.FindSimple(csl::TraceClassTable, "ORACL"), -1);
    EXPECT_EQ(data.FindAggregate(csl::TraceAggregateClassTable, "DEBUG_PLUGIN"), 3);
    EXPECT_EQ(data.FindAggregate(csl::TraceAggregateClassTable, "NET"), -1);

    // Repeated calls on the same vector step through it, and an exhausted vector gives the empty
    // string instead of failing.
    std::vector<std::string> tokens = {"A", "B"};
    EXPECT_EQ(data.GetNextToken(tokens), "A");
    EXPECT_EQ(data.GetNextToken(tokens), "B");
    EXPECT_EQ(data.GetNextToken(tokens), "");
}

TEST_F(TraceDataTest, InitializeWithNothingToDoChangesNothing) {
    csl::TraceData data;
    std::string file = dir_.file("t.log");
    std::string empty;
    std::string flags = "NET";
    std::string format;
    // A missing flag text or a missing file name each means that no trace is wanted. That counts
    // as success, so callers cannot take true as proof that a writer is installed.
    EXPECT_TRUE(data.Initialize(file, empty, format, true, "m", nullptr));
    EXPECT_TRUE(data.Initialize(empty, flags, format, true, "m", nullptr));
    EXPECT_EQ(categoriesOn(), "");
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TraceDataTest, InitializeOpensTheWriterAndInstallsThePolicies) {
    csl::TraceData data;
    std::string file = dir_.file("t.log");
    std::string flags = "NET DTA";
    std::string format;
    ASSERT_TRUE(data.Initialize(file, flags, format, true, "mod", nullptr));
    // The format argument is also an output: an empty one is replaced by the name of the default
    // that was applied.
    EXPECT_EQ(format, "DEFAULT");
    EXPECT_TRUE(motrace::tlfDATETIME && motrace::tlfPID && motrace::tlfTID &&
                motrace::tlfMODNAME && motrace::tlfFILENAME && motrace::tlfFUNCNAME);
    EXPECT_EQ(categoriesOn(), "DTA NET");
    EXPECT_EQ(csl::MoTrace::TraceModuleName(), "mod");

    auto* writer = dynamic_cast<csl::TraceWriter*>(csl::MoTrace::GetOutputPolicy());
    ASSERT_NE(writer, nullptr);
    // The writer keeps the flag text as it was given, "NET DTA", whereas the reconstruction above
    // gives "DTA NET".
    EXPECT_STREQ(writer->GetTraceFlags(), "NET DTA");
    EXPECT_STREQ(writer->GetFormatFlags(), "DEFAULT");
    // The fourth argument asks for overwriting and leads to mode "w". The parameter store test
    // below gets "a+" from a false setting.
    EXPECT_EQ(writer->GetOpenMode(), "w");
    EXPECT_NE(TempDir::read(file).find("TRACE BEGIN\n"), std::string::npos);

    // The set-up made the writer, so releasing the policies closes the file.
    data.Terminate();
    EXPECT_NE(TempDir::read(file).find("TRACE END\n"), std::string::npos);
}

// The bare switch-string grammar keeps what earlier tokens set, as "NET -bogus DTA" shows above.
// Initialize is stricter: one bad token in either string and no category stays on.
TEST_F(TraceDataTest, InvalidSwitchStringLeavesEveryCategoryOff) {
    csl::TraceData data;
    std::string file = dir_.file("t.log");
    std::string flags = "NET DTA bogus";
    std::string format;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(data.Initialize(file, flags, format, true, "mod", nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid trace flag: bogus\n");
    EXPECT_EQ(categoriesOn(), "");
    // The flags are checked before the file is opened, so a rejected string leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(file));

    // The category string is valid here, so NET has to be taken back once the format string turns
    // out to be bad.
    std::string goodFlags = "NET";
    std::string badFormat = "SIMPLE nope";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(data.Initialize(file, goodFlags, badFormat, true, "mod", nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid trace flag: nope\n");
    EXPECT_EQ(categoriesOn(), "");
}

TEST_F(TraceDataTest, UnopenableFileLeavesEveryCategoryOffButThePoliciesInstalled) {
    csl::TraceData data;
    // The parent folder does not exist, which makes the open fail although both switch strings are
    // valid.
    std::string file = dir_.file("missing-folder/t.log");
    std::string flags = "NET";
    std::string format = "SIMPLE";
    EXPECT_FALSE(data.Initialize(file, flags, format, true, "mod", nullptr));
    EXPECT_EQ(categoriesOn(), "");
    // A failed open does not undo the installation, so a non-null output policy does not prove
    // that a file is open. The categories being off is what stops the tracing.
    EXPECT_NE(csl::MoTrace::GetOutputPolicy(), nullptr);
}

// A host tracer that is not a trace writer: it records what it is asked to write.
class ForeignHost : public Plugins::ITrace {
public:
    void TraceLog(const char* text) override { lines.push_back(text); }
    const char* GetTraceFlags() override { return flags; }
    const char* GetFormatFlags() override { return format; }

    // Deliberately not in table order, so a test that reads back "SHM RST" shows that the text was
    // parsed into the switches.
    const char* flags = "RST SHM";
    const char* format = "SIMPLE";
    std::vector<std::string> lines;
};

TEST_F(TraceDataTest, PluginCopiesTheSwitchesOfATracingHostWriter) {
    // Declared before the TraceData, so it is destroyed after it; the set-up installs a pointer to
    // this very object as the output policy.
    csl::TraceWriter host(true);
    host.SetLockObject(std::make_unique<OS::LockableImpl<OS::Traits::CriticalSection>>(""));
    ASSERT_TRUE(host.Initialize(dir_.file("host.log")));
    host.SetFlags(csl::TraceWriter::FlagText::Trace, "PLUGIN MESSAGE", 0);
    host.SetFlags(csl::TraceWriter::FlagText::Format, "FUNCNAME", 0);

    csl::TraceData data;
    EXPECT_TRUE(data.Initialize(&host, nullptr, "plug"));
    EXPECT_EQ(categoriesOn(), "PLUGIN MESSAGE");
    EXPECT_TRUE(motrace::tlfFUNCNAME);
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), &host);
    EXPECT_EQ(csl::MoTrace::GetModuleType(), csl::MoTrace::MODULE_PLUGIN);
    EXPECT_EQ(csl::MoTrace::TraceModuleName(), "plug");
    { csl::MoTrace(1).Message("/src/p.cpp", "load", 7) << "hello"; }
    // Releasing the policies only forgets the host's writer.
    data.Terminate();
    host.Terminate();
    // FUNCNAME is the one head field on, so the record is "load", "(7) ", the text and the
    // newline; the source path does not appear.
    EXPECT_NE(TempDir::read(dir_.file("host.log")).find("load(7) hello\n"), std::string::npos);
}

TEST_F(TraceDataTest, PluginWithItsOwnSwitchesKeepsThemAndInstallsNothing) {
    ForeignHost host;
    // A switch that is already on marks the plug-in as having its own tracing. The host's "RST
    // SHM" is then not copied, and the module name stays unset although the call returns true.
    motrace::tNET = true;
    csl::TraceData data;
    EXPECT_TRUE(data.Initialize(&host, nullptr, "plug"));
    EXPECT_EQ(categoriesOn(), "NET");
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
    EXPECT_EQ(csl::MoTrace::TraceModuleName(), "");
}

TEST_F(TraceDataTest, PluginOfAForeignHostTracesNowhere) {
    ForeignHost host;
    csl::TraceData data;
    EXPECT_TRUE(data.Initialize(&host, nullptr, "plug"));
    // The switches are still taken over from the host, but there is no writer to hand records to.
    // Categories being on therefore does not mean that output goes anywhere.
    EXPECT_EQ(categoriesOn(), "SHM RST");
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
    { csl::MoTrace(1).Message("/src/p.cpp", "load", 7) << "dropped"; }
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(TraceDataTest, PluginWithoutTracingHostAndWithConfigurationIsOff) {
    ForeignHost host;
    host.flags = nullptr;  // does not trace
    // Switched on beforehand so that the check below proves an active clearing. Unlike in the test
    // with a tracing host, the plug-in's own switch does not survive here.
    motrace::tNET = true;
    csl::TraceData data;
    auto* cfg = reinterpret_cast<Plugins::ICfgService*>(&host);  // only tested for null
    EXPECT_FALSE(data.Initialize(&host, cfg, "plug"));
    EXPECT_EQ(categoriesOn(), "");
}

// A parameter store holding some of the trace settings.
class Store : public csl::TraceSettingsSource {
public:
    // Remembers the key even when the lookup fails, because ThrowMissingValue names the key asked
    // for last.
    bool GetString(int key, std::string& value) override {
        value.clear();
        last = key;
        auto it = texts.find(key);
        if (it == texts.end()) return false;
        value = it->second;
        return true;
    }
    // A stored text is true only when it is exactly "True"; the default applies just to a key that
    // is absent.
    bool GetBool(int key, bool defaultValue) override {
        last = key;
        auto it = texts.find(key);
        return it == texts.end() ? defaultValue : it->second == "True";
    }
    [[noreturn]] void ThrowMissingValue() override {
        throw std::runtime_error("missing " + std::to_string(last));
    }

    // Keyed by the ids of traceservices.h: 451 file, 452 format, 453 flags, 454 overwrite.
    std::map<int, std::string> texts;
    int last = 0;
};

TEST_F(TraceDataTest, ParameterStoreSetUp) {
    csl::TraceData data;
    // Removed: without the parameter store a job's trace settings cannot be known.
    csl::RegisterTraceParameterStore(nullptr);
    // With neither a host nor a configuration service the settings must come from the parameter
    // store, so its absence is an error and not a quiet "off".
    EXPECT_EQ(qk::test::raised_by([&] { data.Initialize(nullptr, nullptr, nullptr); }),
              qk::test::expected_seam_error(csl::kTraceSettingsSeam));

    Store store;
    csl::RegisterTraceParameterStore(&store);
    motrace::tNET = true;
    EXPECT_FALSE(data.Initialize(nullptr, nullptr, nullptr));  // no Trace.File
    EXPECT_EQ(categoriesOn(), "");

    // The file setting is a comma-separated list of which the first field counts. Here that field
    // is blank, so the set-up returns false before it asks for the flags, whose absence would
    // throw.
    store.texts[451] = " , ";
    EXPECT_FALSE(data.Initialize(nullptr, nullptr, nullptr));  // no first field

    // The blank in the name shows that the quotes hold the field together and are stripped; the
    // second field, "ignored", is dropped.
    std::string file = dir_.file("job trace.log");
    store.texts[451] = "\"" + file + "\", ignored";
    try {
        data.Initialize(nullptr, nullptr, nullptr);
        ADD_FAILURE() << "Trace.File without Trace.Flags must throw";
    } catch (const std::runtime_error& e) {
        // 453 is the flags key, so the error was raised before any other key was looked up.
        EXPECT_STREQ(e.what(), "missing 453");
    }

    // Key 452 stays absent, which is why the writer reports the DEFAULT format below.
    store.texts[453] = "PRS";
    store.texts[454] = "False";
    ASSERT_TRUE(data.Initialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(categoriesOn(), "PRS");
    auto* writer = dynamic_cast<csl::TraceWriter*>(csl::MoTrace::GetOutputPolicy());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetOpenMode(), "a+");
    EXPECT_STREQ(writer->GetFormatFlags(), "DEFAULT");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(TraceDataTest, LifeManagerEndsPluginTracesThenItsOwn) {
    // Static, so that the lambda can use it without a capture; a lambda that captures would not
    // convert to the plain function pointer the registration takes. It is cleared because a static
    // outlives one run of the test.
    static std::vector<std::string> events;
    events.clear();
    csl::RegisterPluginTraceTerminator([] {
        events.push_back(csl::MoTrace::GetOutputPolicy() != nullptr ? "plugins, own still open"
                                                                    : "plugins, own closed");
    });
    std::string file = dir_.file("t.log");
    {
        csl::TraceData::LifeManager life("life");
        EXPECT_EQ(csl::MoTrace::TraceModuleName(), "life");
        std::string flags = "ALL";
        std::string format = "SIMPLE";
        csl::MoTrace::SetApplicationModuleType();
        // The temporary TraceData is gone at the end of this statement, yet the trace stays open
        // until `life` leaves its scope.
        ASSERT_TRUE(csl::TraceData().Initialize(file, flags, format, true, nullptr, nullptr));
    }
    // One entry means that the terminator ran exactly once, while this module's own policy was
    // still installed.
    EXPECT_EQ(events, std::vector<std::string>{"plugins, own still open"});
    EXPECT_EQ(categoriesOn(), "");
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), nullptr);
    EXPECT_NE(TempDir::read(file).find("TRACE END\n"), std::string::npos);
}

}  // namespace
