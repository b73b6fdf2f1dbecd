// Tests of the line head, the path rules and the date text of trace records.
#include "diag/traceformatter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "tests/support/trace_fixture.h"
#include "diag/traceutil.h"

namespace {

// Compares complete line heads and shortened paths with literal texts, so each blank counts. The
// fixture's switches are set through format strings, and a fresh formatter then renders a head
// from them. The path helpers and the date read no switches and are tested without the fixture.
class TraceFormatterTest : public qk::test::TraceTest {};

// Chosen so that the full path, the base path and the file name all come out different.
constexpr char kFile[] = "/b/agent/main/src/x.src";
// The C library's asctime text without its newline, as a POSIX extended expression.
const std::string kDate =
    "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

TEST_F(TraceFormatterTest, LineHeadFollowsTheLineFormatSwitches) {
    const std::string pid = std::to_string(getpid());
    struct Case {
        std::string format;
        std::string module;
        std::string head;
    };
    // Rows with several file switches show which one wins. With an empty module name MODNAME still
    // yields its blank, so "MODNAME FUNCNAME" gives " run(42) ". The thread id reads 0 on the
    // thread that runs the tests.
    const std::vector<Case> cases = {
        {"", "kelvop", ""},
        {"FUNCNAME", "kelvop", "run(42) "},
        {"FILENAME", "kelvop", "x.src(42) "},
        {"BASEPATH", "kelvop", "src/x.src(42) "},
        {"FULLPATH", "kelvop", "/b/agent/main/src/x.src(42) "},
        {"FULLPATH BASEPATH FILENAME FUNCNAME", "kelvop", "/b/agent/main/src/x.src run(42) "},
        {"BASEPATH FILENAME", "kelvop", "src/x.src(42) "},
        {"SIMPLE", "kelvop", "x.src run(42) "},
        {"MODNAME", "", " "},
        {"MODNAME FUNCNAME", "", " run(42) "},
        {"PID TID MODNAME", "kelvop", pid + " 0 kelvop "},
        {"TID FILENAME", "kelvop", "0 x.src(42) "},
    };
    for (const Case& c : cases) {
        // Format strings add to what is already on, so without this a row would also show the
        // fields of the rows before it.
        reset();
        ASSERT_TRUE(lineFormat(c.format));
        csl::TraceFormatter formatter;
        formatter.SetModuleName(c.module.c_str());
        EXPECT_EQ(formatter.LineHead(kFile, "run", 42), c.head) << "'" << c.format << "'";
    }
}

TEST_F(TraceFormatterTest, DefaultHeadReadsDatePidTidModuleFileFunction) {
    ASSERT_TRUE(lineFormat("DEFAULT"));
    csl::TraceFormatter formatter;
    formatter.SetModuleName("kelvop");
    std::string head = formatter.LineHead("main.src", "run", 42);
    // The expression has to match the whole head, so an extra or missing blank fails. The dot and
    // parentheses are escaped because they are operators in the expression.
    EXPECT_THAT(head, testing::MatchesRegex(kDate + " " + std::to_string(getpid()) +
                                            " 0 kelvop main\\.src run\\(42\\) "));
}

TEST_F(TraceFormatterTest, FixedParts) {
    csl::TraceFormatter formatter;
    EXPECT_EQ(formatter.LineTail(), "\n");
    EXPECT_EQ(formatter.Header(), "");
    EXPECT_EQ(formatter.Footer(), "");
    EXPECT_EQ(formatter.Delimiter(), " ");
    EXPECT_EQ(formatter.Message("as is"), "as is");
    EXPECT_EQ(formatter.GetModuleName(), "");
    formatter.SetModuleName(nullptr);
    EXPECT_EQ(formatter.GetModuleName(), "");
}

TEST(TraceFormatterPaths, BaseBranchPathAndSourceFileName) {
    csl::TraceFormatter formatter;
    // The rules are tried in order and only the first that fits is applied. That is why
    // "/t/u/../..//src/x.src" keeps a leading "/" after the last "../" is cut, while
    // "/b/agent/x.src" loses its own.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"/b/agent/main/src/x.src", "src/x.src"},
        {"/b/agent/x.src", "b/agent/x.src"},  // no "/" after "agent/": leading "/" dropped
        {"/t/u/../..//src/x.src", "/src/x.src"},
        {"../a/../b/x.src", "b/x.src"},
        {"./x.src", "x.src"},
        {"x.src", "x.src"},
        {"", ""},
    };
    for (const auto& [path, expected] : base)
        EXPECT_EQ(formatter.GetBaseBranchPath(path), expected) << path;

    // Nothing follows the last slash, so the result is empty and not the folder name.
    EXPECT_EQ(formatter.GetSourceFileName("/a/b/"), "");
    EXPECT_EQ(formatter.GetSourceFileName("/a/b/x.src"), "x.src");
    EXPECT_EQ(formatter.GetSourceFileName("x.src"), "x.src");
}

TEST(TraceUtil, DateIsTheAsctimeTextWithoutNewline) {
    EXPECT_THAT(csl::TraceUtil::GetDate(), testing::MatchesRegex(kDate));
}

}  // namespace
