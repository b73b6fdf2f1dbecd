// Tests of the job table's trace records and of the one way its operations report the
// errors they catch.
#include "os/upper/table_trace.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "diag/traceformatter.h"
#include "os/upper/process_manager.h"
#include "tests/support/captured_messages.h"
#include "tests/support/trace_fixture.h"

namespace {

// Checks the trace records and error messages of the job table by capturing them instead of
// printing them. SetUp directs trace output to capture_ and gives it a TraceFormatter, and
// records() strips the line heads so that a test can compare bare texts. One test throws several
// kinds of error through failWith and counts the messages and records that result. The other runs
// two ProcessManager objects over one key file and reads what each of them wrote.
class TableTrace : public qk::test::TraceTest {
  protected:
    void SetUp() override {
        TraceTest::SetUp();
        ASSERT_TRUE(lineFormat("SIMPLE"));
        csl::MoTrace::SetOutputPolicy(&capture_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
    }
    // The records written so far, each without its line head.
    std::vector<std::string> records() const {
        std::vector<std::string> out;
        for (const std::string& line : capture_.records) {
            // A line without ") " is kept whole, so an unexpected format shows up in a comparison
            // instead of being lost.
            const auto at = line.find(") ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return out;
    }

    qk::test::TraceRecorder capture_;
};

// Runs `raise` inside a try block and reports what it throws as operation "op".
template <class Raise>
void failWith(Raise raise) {
    try {
        raise();
    } catch (...) {
        csl::reportTableFailure("op");
    }
}

TEST_F(TableTrace, CaughtErrorsAreLoggedAsMessagesAndTracedAsFailed) {
    qk::test::CapturedMessages messages;
    motrace::tSHM = true;
    // Errors thrown by pointer and by value are both covered.
    failWith([] { throw new VI18NError(60, 5136); });
    failWith([] { throw VI18NError(60, 5143); });
    failWith([] { throw std::runtime_error("not a message"); });
    failWith([] { throw new VI18NError(); });
    failWith([] { throw -1; });
    EXPECT_EQ(messages.count(5136, "UTIL", 'E'), 1u);
    EXPECT_EQ(messages.count(5143, "UTIL", 'E'), 1u);
    // The runtime_error, the default-built VI18NError and the int all end as 4495 with the
    // operation's name; with 5136 and 5143 they make the five texts checked next.
    EXPECT_EQ(messages.count(4495, "UTIL", 'E', "op"), 3u);
    EXPECT_EQ(messages.texts.size(), 5u);
    EXPECT_EQ(records(), std::vector<std::string>(5, "failed\n"));
}

TEST_F(TableTrace, TheTableRecordsItsCreationAndAttachment) {
    qk::test::TempDir dir;
    const std::string keyFile = dir.file("key");
    motrace::tSHM = true;
    csl::ProcessManager first(keyFile);
    first.initialize();
    const std::vector<std::string> created = records();
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0], "ENTER\n");
    EXPECT_EQ(created[1], "Initializing shared memory\n");
    EXPECT_EQ(created[2], "EXIT\n");
    capture_.records.clear();
    {
        csl::ProcessManager second(keyFile);
        second.initialize();
        EXPECT_EQ(records()[1], "Shared memory already exists\n");
        // Cleared inside the block, so what is read after it was written while `second` was being
        // destroyed.
        capture_.records.clear();
    }
    EXPECT_EQ(records().front(), "Unmapping view of file\n");
    // rfind from position 0 gives 0 only when the record starts with this text; the address after
    // 0x varies and is not compared.
    EXPECT_EQ(records().back().rfind("Releasing global lock, m_pGlobalLock=0x", 0), 0u);
}

}  // namespace
