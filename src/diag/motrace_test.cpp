// Tests of trace records and the process-wide trace policies.
#include "diag/motrace.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/precondition.h"
#include "tests/support/trace_fixture.h"
#include "diag/traceformatter.h"

namespace {

// An output policy that keeps what it is given.
class Recorder : public Plugins::ITrace {
public:
    explicit Recorder(int* destroyed = nullptr) : destroyed_(destroyed) {}
    // Counts through a pointer to the test's own variable, so the number can still be read once
    // the recorder is gone. Null turns counting off.
    ~Recorder() override {
        if (destroyed_ != nullptr) ++*destroyed_;
    }
    // The text is copied into a string, because MoTrace::print passes a pointer into a temporary
    // that ends with the call.
    void TraceLog(const char* text) override { records.push_back(text); }
    const char* GetTraceFlags() override { return nullptr; }
    const char* GetFormatFlags() override { return nullptr; }

    std::vector<std::string> records;

private:
    int* destroyed_;
};

// The tests start with recorder_ already installed as the output policy, so a test that wants
// another one has to release it first.
class MoTraceTest : public qk::test::RecordingTraceTest {};

TEST_F(MoTraceTest, RecordIsWrittenWholeWhenTheObjectEnds) {
    {
        // The inner block ends the object's life before the final check; until then the text only
        // gathers in its stream.
        csl::MoTrace trace(1);
        trace.Message("/src/a.cpp", "f", 3) << csl::gl_MOTRACE_ENTRY_NAME << " n [" << 5 << "]";
        EXPECT_TRUE(recorder_.records.empty());
    }
    EXPECT_EQ(recorder_.records, std::vector<std::string>{"a.cpp f(3) ENTER n [5]\n"});
}

// With a limit of 1, the second Message finds the count at the limit and prints "one" before
// starting its own line head. The explicit print then writes "two" and sets the count to 0, which
// makes the repeated call write nothing.
TEST_F(MoTraceTest, SecondMessageWritesTheFirstRecord) {
    csl::MoTrace trace(1);
    trace.Message("/src/a.cpp", "f", 1) << "one";
    trace.Message("/src/a.cpp", "f", 2) << "two";
    EXPECT_EQ(recorder_.records, std::vector<std::string>{"a.cpp f(1) one\n"});
    trace.print();
    trace.print();  // nothing pending any more
    EXPECT_EQ(recorder_.records,
              (std::vector<std::string>{"a.cpp f(1) one\n", "a.cpp f(2) two\n"}));
}

// The two drops take different paths. Without a format policy Message never counts the record, so
// print returns early; without an output policy the record is counted, but print skips the writing
// and clears it. The formatter is put back in between so that the second case lacks only the
// output.
TEST_F(MoTraceTest, RecordsWithoutPoliciesAreDropped) {
    csl::MoTrace::ReleaseFormatPolicy();
    { csl::MoTrace(1).Message("/src/a.cpp", "f", 1) << "no format"; }
    csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
    csl::MoTrace::ReleaseOutputPolicy();
    { csl::MoTrace(1).Message("/src/a.cpp", "f", 1) << "no output"; }
    EXPECT_TRUE(recorder_.records.empty());
}

// The precondition is checked before the assignment, so the stack object is never installed and
// may end with the test.
TEST_F(MoTraceTest, PoliciesAreInstalledOnce) {
    Recorder other;
    EXPECT_THROW(csl::MoTrace::SetOutputPolicy(&other), qk::PreconditionError);
    EXPECT_EQ(csl::MoTrace::GetOutputPolicy(), &recorder_);
    EXPECT_THROW(csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>()),
                 qk::PreconditionError);
}

TEST_F(MoTraceTest, ModuleNameReachesTheFormatter) {
    ASSERT_TRUE(lineFormat("MODNAME"));
    csl::MoTrace::TraceModuleName("kelvop");
    { csl::MoTrace(1).Message("/src/a.cpp", "f", 1) << "x"; }
    csl::MoTrace::ReleaseFormatPolicy();
    // Null is stored as an empty name. With no formatter installed, the name lives only in the
    // static string, from which the next SetFormatPolicy call passes it on.
    csl::MoTrace::TraceModuleName(nullptr);
    EXPECT_EQ(csl::MoTrace::TraceModuleName(), "");
    csl::MoTrace::TraceModuleName("later");
    csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());  // gets "later"
    { csl::MoTrace(1).Message("/src/a.cpp", "f", 1) << "y"; }
    EXPECT_EQ(recorder_.records,
              (std::vector<std::string>{"kelvop a.cpp f(1) x\n", "later a.cpp f(1) y\n"}));
}

// The template takes its object by value: an exception object is copied, while for a pointer only
// the address is, so the same heap object comes back and the unique_ptr still owns it.
TEST_F(MoTraceTest, TraceObjectTracesThrownObjectsUnderTHROW) {
    std::runtime_error byValue("by value");
    EXPECT_STREQ(csl::MoTrace::TraceObject("/src/a.cpp", "f", 9, byValue).what(), "by value");
    EXPECT_TRUE(recorder_.records.empty());  // THROW is off

    motrace::tTHROW = true;
    auto heap = std::make_unique<std::runtime_error>("by pointer");
    std::runtime_error* thrown = csl::MoTrace::TraceObject("/src/a.cpp", "f", 9, heap.get());
    EXPECT_EQ(thrown, heap.get());
    csl::MoTrace::TraceObject("/src/a.cpp", "g", 10, byValue);
    EXPECT_EQ(recorder_.records,
              (std::vector<std::string>{"a.cpp f(9) THROWING: by pointer\n",
                                        "a.cpp g(10) THROWING: by value\n"}));
}

TEST_F(MoTraceTest, ApplicationOwnsItsOutputPolicyAPluginDoesNot) {
    int destroyed = 0;
    // Needed because SetOutputPolicy refuses to replace an installed policy; it also sets the
    // module type back to plug-in, which the borrowed case relies on.
    csl::MoTrace::ReleaseOutputPolicy();
    auto borrowed = std::make_unique<Recorder>(&destroyed);
    csl::MoTrace::SetOutputPolicy(borrowed.get());
    csl::MoTrace::ReleaseOutputPolicy();  // plug-in: forgotten only
    EXPECT_EQ(destroyed, 0);

    // Must follow the release above, since each release resets the type to plug-in. From here the
    // policy is deleted on release, so the next recorder is handed over as a raw pointer that no
    // unique_ptr holds any longer.
    csl::MoTrace::SetApplicationModuleType();
    EXPECT_THROW(csl::MoTrace::SetApplicationModuleType(), qk::PreconditionError);
    csl::MoTrace::SetOutputPolicy(std::make_unique<Recorder>(&destroyed).release());
    csl::MoTrace::ReleaseTraceResources();  // application: destroyed
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(csl::MoTrace::GetModuleType(), csl::MoTrace::MODULE_PLUGIN);
}

}  // namespace
