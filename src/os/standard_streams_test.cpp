// Tests of the standard streams, in programs really started with descriptors closed: this
// test program runs itself again as the child (closed before the exec, as a shell runs
// "program <&-"),
// where the start-up has given it /dev/null for each one closed, and where a file the child
// opens itself at descriptor 0 is never read as an operator's answer.
#include "os/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/console.h"
#include "os/operator_request.h"
#include "tests/support/captured_messages.h"
#include "tests/support/self_program.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

constexpr char kChildVariable[] = "QK_STANDARD_STREAMS_CHILD";
// A child whose checks all held ends with this, so that one that ran no test (0) is told apart.
constexpr int kChildPassed = 42;

struct SsChildEnd {
    int code = -1;       // the exit status, or -1 when it did not end normally
    std::string output;  // its standard output, when it had one
};

// This program again, with the one test `test` and descriptors `closed` closed from its start.
// Its standard output is collected unless descriptor 1 is among the closed.
SsChildEnd ss_run_child(const std::string& test, const std::vector<int>& closed,
                        const std::string& argument = "") {
    std::string self = qk::test::self_program_path().string();
    std::string filter = "--gtest_filter=StandardStreamsChild." + test;
    std::string quiet = "--gtest_brief=1";
    std::vector<char*> argv = {self.data(), filter.data(), quiet.data(), nullptr};
    std::vector<std::string> variables;
    // Not the run's sharding or report file: the child runs its one test, and writes no report.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("GTEST_", 0) != 0) variables.emplace_back(*entry);
    variables.push_back(std::string(kChildVariable) + "=" + (argument.empty() ? "1" : argument));
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int out[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
        for (int fd : closed) close(fd);
        qk::test::exec_self_program(argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    SsChildEnd end;
    if (pid < 0) {
        close(out[0]);
        return end;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        end.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// The child's part runs only in the child.
const char* ss_child_argument() { return std::getenv(kChildVariable); }

// Whether `fd` is open on /dev/null.
bool ss_is_null(int fd) {
    struct stat at {}, null {};
    return fstat(fd, &at) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(at.st_mode) &&
           at.st_rdev == null.st_rdev;
}

// ---- the children ------------------------------------------------------------------------
// Each ends with kChildPassed when all its checks hold, else with the number of the first that
// failed, which the parent reports.

TEST(StandardStreamsChild, ClosedStreamsAreDevNullAndTheNextFileIsNotOne) {
    if (ss_child_argument() == nullptr) GTEST_SKIP() << "runs as the child of StandardStreams";
    int failed = 0;
    for (int fd = 0; fd <= 2 && failed == 0; ++fd)
        if (!ss_is_null(fd)) failed = 10 + fd;
    // Each acts as the closed stream did: using it fails with EBADF.
    char byte = 0;
    if (failed == 0 && (read(STDIN_FILENO, &byte, 1) != -1 || errno != EBADF)) failed = 13;
    if (failed == 0 && (write(STDOUT_FILENO, "x", 1) != -1 || errno != EBADF)) failed = 14;
    if (failed == 0 && (write(STDERR_FILENO, "x", 1) != -1 || errno != EBADF)) failed = 15;
    const int next = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (failed == 0 && next <= STDERR_FILENO) failed = 20;
    if (failed == 0 && !sys_open_standard_streams()) failed = 30;  // again: nothing to do
    if (failed == 0 && sys_has_standard_input()) failed = 40;
    std::_Exit(failed == 0 ? kChildPassed : failed);
}

// Descriptor 0 closed at the start, and a file of the program's own taking it (as one opened
// before the start-up would): the question reads none of it.
TEST(StandardStreamsChild, AQuestionNeverReadsAFileTheProgramOpened) {
    const char* answers = ss_child_argument();
    if (answers == nullptr) GTEST_SKIP() << "runs as the child of StandardStreams";
    close(STDIN_FILENO);
    const int fd = open(answers, O_RDONLY);
    if (fd != STDIN_FILENO) std::_Exit(10);
    qk::test::CapturedMessages messages;
    char answer[kOperatorAnswerMax + 1] = {};
    const int first = sys_localOperReq(1, "Overwrite a?", OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL,
                                       2, answer, 0, false);
    if (first != 2 || std::string(answer) != "NO") std::_Exit(20);
    if (!sys_console_input_ended()) std::_Exit(30);
    const int second = sys_localOperReq(1, "Overwrite b?", OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL,
                                        2, answer, 0, false);
    if (second != 2) std::_Exit(40);
    if (lseek(STDIN_FILENO, 0, SEEK_CUR) != 0) std::_Exit(50);  // not a byte read
    if (messages.count(4788, "SYST", 'W') != 1 || messages.texts.size() != 1) std::_Exit(60);
    std::fflush(stdout);
    std::_Exit(kChildPassed);
}

// ---- the parents ---------------------------------------------------------------------------

TEST(StandardStreams, AProgramStartedWithoutThemGetsDevNullForEach) {
    if (ss_child_argument() != nullptr) GTEST_SKIP() << "the parent's part";
    EXPECT_EQ(ss_run_child("ClosedStreamsAreDevNullAndTheNextFileIsNotOne", {0, 1, 2}).code, kChildPassed);
}

TEST(StandardStreams, TheQuestionTakesItsDefaultAndSaysOnceThatNoOperatorCanAnswer) {
    if (ss_child_argument() != nullptr) GTEST_SKIP() << "the parent's part";
    qk::test::TempDir dir;
    // What a save set at descriptor 0 would have answered: YES to every question.
    const std::string answers = dir.write("answers", "YES\nYES\n");
    const SsChildEnd end = ss_run_child("AQuestionNeverReadsAFileTheProgramOpened", {0}, answers);
    EXPECT_EQ(end.code, kChildPassed) << end.output;
    // Each question is shown, its line ended though no answer came.
    EXPECT_NE(end.output.find("*** Overwrite a? (YES, YES TO ALL, NO, NO TO ALL, CANCEL) [NO]:\n"),
              std::string::npos)
        << end.output;
    EXPECT_NE(end.output.find("*** Overwrite b? (YES, YES TO ALL, NO, NO TO ALL, CANCEL) [NO]:\n"),
              std::string::npos)
        << end.output;
    EXPECT_EQ(end.output.find("try again"), std::string::npos) << end.output;
}

}  // namespace
