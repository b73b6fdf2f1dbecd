// Test fixture for the trace subsystem: every test starts and ends with tracing off, no
// policies installed, no module name, no registered services and "MOTRACE" unset. The
// trace-settings seams that the start-up registers are removed on purpose: they would read
// the job's parameter store and real options files, and each test registers what it needs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diag/itrace.h"
#include "diag/motrace.h"
#include "diag/traceformatter.h"
#include "diag/tracedata.h"
#include "diag/traceservices.h"
#include "tests/support/temp_dir.h"

namespace qk::test {

// A trace output that keeps every record it is given, for tests that read records back.
class TraceRecorder : public Plugins::ITrace {
public:
    void TraceLog(const char* text) override { records.push_back(text); }
    const char* GetTraceFlags() override { return nullptr; }
    const char* GetFormatFlags() override { return nullptr; }
    // All records joined, as they would stand in a trace file.
    std::string text() const {
        std::string all;
        for (const std::string& record : records) all += record;
        return all;
    }

    std::vector<std::string> records;
};

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        { csl::TraceData::Cleaner cleaner; }  // categories off, policies released
        csl::TraceData data;
        data.ResetTraceFlags(csl::TraceLogFmtClassTable);
        csl::MoTrace::TraceModuleName(nullptr);
        csl::RegisterTraceOptionsLoader(nullptr);
        csl::RegisterTraceParameterStore(nullptr);
        csl::RegisterPluginTraceTerminator(nullptr);
        unsetenv("MOTRACE");
    }

    // Applies a switch string to the categories or to the line head.
    static bool categories(const std::string& text) {
        csl::TraceData data;
        return data.ProcessTraceData(csl::TraceClassTable, csl::TraceAggregateClassTable, text);
    }
    static bool lineFormat(const std::string& text) {
        csl::TraceData data;
        return data.ProcessTraceData(csl::TraceLogFmtClassTable,
                                     csl::TraceLogFmtAggregateClassTable, text);
    }
    // The categories that are on, as ReconstructFlagString gives them.
    static std::string categoriesOn() {
        std::string out;
        csl::TraceData::ReconstructFlagString(csl::TraceClassTable, out);
        return out;
    }

    TempDir dir_;
};

// A TraceTest whose records are kept in `recorder_`, written by the standard formatter with
// the line head `head` ("SIMPLE" unless the test passes another; null keeps the default).
class RecordingTraceTest : public TraceTest {
protected:
    explicit RecordingTraceTest(const char* head = "SIMPLE") : head_(head) {}

    void SetUp() override {
        TraceTest::SetUp();
        if (head_ != nullptr) {
            ASSERT_TRUE(lineFormat(head_));
        }
        csl::MoTrace::SetOutputPolicy(&recorder_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
    }

    const std::vector<std::string>& records() const { return recorder_.records; }
    void clearRecords() { recorder_.records.clear(); }

    TraceRecorder recorder_;

private:
    const char* head_;
};

// For a test of another subsystem: while it lives, the records of one trace category (its
// switch turned on) are kept in `recorder`; before and after, tracing is off and no policy is
// installed.
class CategoryTraceCapture {
public:
    explicit CategoryTraceCapture(bool& category) {
        clear();
        csl::MoTrace::SetOutputPolicy(&recorder);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        category = true;
    }
    ~CategoryTraceCapture() { clear(); }
    CategoryTraceCapture(const CategoryTraceCapture&) = delete;
    CategoryTraceCapture& operator=(const CategoryTraceCapture&) = delete;

    // The records holding `text`.
    std::vector<std::string> containing(const std::string& text) const {
        std::vector<std::string> out;
        for (const std::string& record : recorder.records)
            if (record.find(text) != std::string::npos) out.push_back(record);
        return out;
    }

    TraceRecorder recorder;

private:
    static void clear() {
        { csl::TraceData::Cleaner cleaner; }
        csl::TraceData data;
        data.ResetTraceFlags(csl::TraceLogFmtClassTable);
    }
};

}  // namespace qk::test
