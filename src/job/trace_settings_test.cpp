// Tests of tracing set up from real options files and from the parameter store, through
// the job layer's trace settings.
#include "job/trace_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "diag/moapptracer.h"
#include "tests/support/trace_fixture.h"
#include "diag/tracewriter.h"
#include "job/parameter_store.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::TempDir;

// The store's layers are globals that outlive a test, so they are emptied both before and after
// each one; otherwise a layer left by one test would answer the next one's lookups.
class TraceSettingsTest : public qk::test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        clearStore();
        job_register_trace_settings();
    }
    void TearDown() override {
        clearStore();
        TraceTest::TearDown();
    }
    static void clearStore() {
        cmdCfg.reset();
        prmCfg.clear();
        prmCfgI = 0;
        tskCfg.reset();
        gblCfg.reset();
        lastConfigEntry.clear();
        lastConfigValue.clear();
    }
    static std::unique_ptr<VTaskData> document(std::string text) {
        auto doc = std::make_unique<VTaskData>(std::string("layer"), false);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. A text that
        // does not parse fails the test, but the document is still returned.
        EXPECT_TRUE(doc->Deserialize(text, false)) << text;
        return doc;
    }
};

TEST_F(TraceSettingsTest, ApplicationTracerReadsARealOptionsFile) {
    dir_.write("kelvop.vpo",
               "KpCVersion = 672\r\n"
               "Trace {\r\n"
               "  Flags = ORACLE NET\r\n"
               "  Format = SIMPLE\r\n"
               "}\r\n");
    // Capturing has to start before the tracer is built, since its constructor prints the message.
    testing::internal::CaptureStderr();
    csl::MoAppTracer tracer("kelvop", dir_.path().string());
    std::string err = testing::internal::GetCapturedStderr();
    // The options give no trace file, so the expected name comes from the tracer's folder and
    // name: "kelvop" becomes kelvop.trace.log.
    EXPECT_EQ(err, "MOTRACE Enabled using flags: 'ORACLE NET', tracefile: '" +
                       dir_.path().string() + "/kelvop.trace.log'\n");
    // The same two switches as in the file, but listed in the order of categoriesOn, not in that
    // of the Flags line.
    EXPECT_EQ(categoriesOn(), "NET ORACLE");
    auto* writer = dynamic_cast<csl::TraceWriter*>(csl::MoTrace::GetOutputPolicy());
    // The cast gives null for any other kind of output policy; ASSERT stops the test before writer
    // is dereferenced.
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetOpenMode(), "a+");
    EXPECT_STREQ(writer->GetFormatFlags(), "SIMPLE");
}

TEST_F(TraceSettingsTest, OptionsFileThatDoesNotParseIsNotUsed) {
    // Without its version line the file knows no trace keys.
    dir_.write("kelvop.vpo", "Trace {\n  Flags = RST\n}\n");
    // A file that does not parse and one that does not exist give the same null, so the caller
    // cannot tell them apart.
    EXPECT_EQ(job_load_trace_options(dir_.file("kelvop.vpo")), nullptr);
    EXPECT_EQ(job_load_trace_options(dir_.file("missing.vpo")), nullptr);
    testing::internal::CaptureStderr();
    csl::MoAppTracer tracer("kelvop", dir_.path().string());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("MOTRACE Enabled using defaults"), std::string::npos) << err;
    // ALL instead of RST shows that nothing was taken from the rejected file.
    EXPECT_EQ(categoriesOn(), "ALL");
}

TEST_F(TraceSettingsTest, ParameterStoreLayersGiveTheSettings) {
    EXPECT_FALSE(csl::TraceData().Initialize(nullptr, nullptr, nullptr));  // no store yet
    std::string value;
    EXPECT_EQ(prs_getstring(453, value), -1);

    std::string file = dir_.file("job.trace.log");
    // Both layers set Trace.Flags, so the lookup has to choose: PRS from cmdCfg hides NET from
    // gblCfg. The file and the overwrite setting stand only in gblCfg and still come through, so
    // layers are merged key by key, not replaced as a whole.
    cmdCfg = document("KpCVersion = 672\nTrace.Flags = PRS\n");
    gblCfg = document("KpCVersion = 672\nTrace.Flags = NET\nTrace.File = \"" + file +
                      "\"\nTrace.Overwrite_File = No\n");
    EXPECT_EQ(prs_getstring(453, value), 1);
    EXPECT_EQ(value, "PRS");  // the command line wins
    EXPECT_EQ(lastConfigValue, "PRS");
    bool found = true;
    // The default passed is true, so a false result can only come from the stored "No".
    EXPECT_TRUE(prs_getboolean(454, true, &found) == false && found);
    EXPECT_EQ(lastConfigValue, "No");

    ASSERT_TRUE(csl::TraceData().Initialize(nullptr, nullptr, nullptr));
    EXPECT_EQ(categoriesOn(), "PRS");
    auto* writer = dynamic_cast<csl::TraceWriter*>(csl::MoTrace::GetOutputPolicy());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->GetOpenMode(), "a+");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// With a file but no switches, Initialize throws instead of returning false as it does for an
// empty store. The error carries the name of the absent setting, Trace.Flags, as its parameter.
TEST_F(TraceSettingsTest, TraceFileWithoutFlagsIsAMissingValue) {
    cmdCfg = document("KpCVersion = 672\nTrace.File = /tmp/never.log\n");
    auto raised = qk::test::raised_by([] { csl::TraceData().Initialize(nullptr, nullptr, nullptr); });
    EXPECT_EQ(raised, qk::test::expected_error(45, 5152, {"Trace.Flags"}));
}

}  // namespace
