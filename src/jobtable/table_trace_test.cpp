// Tests of the job table's trace records and of the one way its operations report the
// errors they catch.
#include "jobtable/table_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "diag/i18n_error.h"
#include "diag/traceformatter.h"
#include "jobtable/process_manager.h"
#include "tests/support/captured_messages.h"
#include "tests/support/trace_fixture.h"

namespace {

// Turns the recorded trace into counts, so that a test can check how often an event was traced as
// well as whether it was.
class TableTrace : public qk::test::RecordingTraceTest {
  protected:
    TableTrace() : RecordingTraceTest(nullptr) {}
    // How many records hold `text`.
    long recordsWith(std::string_view text) const {
        // A record that holds the text twice still counts once.
        return std::count_if(recorder_.records.begin(), recorder_.records.end(),
                             [&](const std::string& record) {
                                 return record.find(text) != std::string::npos;
                             });
    }
};

// Runs `raise` inside a try block and reports what it throws as operation "op".
template <class Raise>
void failWith(Raise raise) {
    try {
        raise();
    } catch (...) {
        // Must stay inside the handler: the report rethrows the current exception to find out its
        // type.
        csl::reportTableFailure("op");
    }
}

// Covers both ways of throwing a message error and three errors that carry no message. The first
// two keep their numbers 5136 and 5143, the other three become message 4495 with the operation's
// name.
TEST_F(TableTrace, CaughtErrorsAreLoggedAsMessagesAndTracedAsFailed) {
    qk::test::CapturedMessages messages;
    motrace::tSHM = true;
    failWith([] { throw new VI18NError(60, 5136); });
    failWith([] { throw VI18NError(60, 5143); });
    failWith([] { throw std::runtime_error("not a message"); });
    failWith([] { throw new VI18NError(); });
    failWith([] { throw -1; });
    EXPECT_EQ(messages.count(5136, "UTIL", 'E'), 1u);
    EXPECT_EQ(messages.count(5143, "UTIL", 'E'), 1u);
    EXPECT_EQ(messages.count(4495, "UTIL", 'E', "op"), 3u);
    // Together with the counts above (1 + 1 + 3), this total shows that no error is logged twice
    // or under a further number.
    EXPECT_EQ(messages.texts.size(), 5u);
    EXPECT_EQ(recorder_.records.size(), 5u);
    EXPECT_EQ(recordsWith("failed\n"), 5);
}

TEST_F(TableTrace, TheTableRecordsItsCreationAndAttachment) {
    qk::test::TempDir dir;
    // A key file in a new directory gives this test a table of its own, so the first manager
    // creates it and the second finds it.
    const std::string keyFile = dir.file("key");
    motrace::tSHM = true;
    {
        csl::ProcessManager first(keyFile);
        first.initialize();
        EXPECT_EQ(recordsWith("ENTER"), 1);
        EXPECT_EQ(recordsWith("Initializing shared memory"), 1);
        EXPECT_EQ(recordsWith("EXIT"), 1);
        csl::ProcessManager second(keyFile);
        second.initialize();
        EXPECT_EQ(recordsWith("Shared memory already exists"), 1);
        // Still one: attaching must not format a table that is already in use.
        EXPECT_EQ(recordsWith("Initializing shared memory"), 1);
    }
    // Both managers have left their scope here, and each one unmaps and releases for itself.
    EXPECT_EQ(recordsWith("Unmapping view of file"), 2);
    EXPECT_EQ(recordsWith("Releasing global lock, m_pGlobalLock=0x"), 2);
}

}  // namespace
