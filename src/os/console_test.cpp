// Tests of the operator console and of local operator requests on a real terminal: the code
// under test runs in a child process whose standard streams are a pseudo-terminal, and the
// test plays the operator at the terminal's other end, reading what is shown and typing
// answers.
#include "os/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/operator_request.h"
#include "tests/support/captured_messages.h"

namespace {

using namespace std::chrono_literals;

// A child process on a pseudo-terminal. The terminal keeps its usual line editing and echo;
// output processing is off, so the test sees exactly the bytes that were written.
class TerminalSession {
  public:
    // Runs `body` in the child; its result becomes the child's exit code, and it may print
    // what the test should see.
    explicit TerminalSession(std::function<int()> body) {
        std::fflush(nullptr);
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            termios mode{};
            tcgetattr(STDIN_FILENO, &mode);
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            tcsetattr(STDIN_FILENO, TCSANOW, &mode);
            const int code = body();
            std::fflush(nullptr);
            _exit(code);
        }
    }
    ~TerminalSession() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads what the child shows until the output holds `text` (true) or a few seconds
    // have passed (false).
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (output_.find(text, consumed_) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !readSome(static_cast<int>(left.count()))) return false;
        }
        consumed_ = output_.find(text, consumed_) + text.size();
        return true;
    }
    // Waits until the child has switched echo off.
    bool waitForEchoOff() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        termios mode{};
        while (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return (mode.c_lflag & ECHO) == 0;
    }
    bool echoIsOn() {
        termios mode{};
        return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // The child's exit code once it ends (reading what it still shows), or nothing.
    std::optional<int> exitCode() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            readSome(10);
        }
        ended_ = true;
        while (readSome(0)) {
        }
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }
    const std::string& output() const { return output_; }

  private:
    bool readSome(int timeoutMs) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[512];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string output_;
    std::size_t consumed_ = 0;
};

// Prints what a request gave, for the test to read: "#RESULT <result> [<answer>]#".
int report(int result, const char* answer) {
    std::printf("#RESULT %d [%s]#", result, answer);
    return 0;
}

std::string result_line(int result, const std::string& answer) {
    return "#RESULT " + std::to_string(result) + " [" + answer + "]#";
}

TEST(LocalOperatorRequest, ShowsTheHeaderAndThePromptLineOnTheTerminal) {
    TerminalSession session([] {
        char answer[kOperatorAnswerMax + 1];
        const int result = sys_localOperReq(1, "Mount tape 3", "OK,Cancel", 0, answer, 0, false);
        return report(result, answer);
    });
    ASSERT_TRUE(session.started());
    // The header has a colon of its own: wait for the end of the prompt line itself.
    ASSERT_TRUE(session.waitFor("[OK]:"));
    EXPECT_EQ(session.output(),
              "\n* \nOperator response required:\n\n\n\r*** Mount tape 3 (OK, CANCEL) [OK]:");
    session.type("c\n");
    EXPECT_TRUE(session.waitFor(result_line(1, "CANCEL")));
    EXPECT_EQ(session.exitCode(), 0);
}

TEST(LocalOperatorRequest, TypedAnswersAreMatchedAgainstTheOptions) {
    // One step of a dialogue: what must be shown, then what the operator types.
    struct Step {
        std::string shown;
        std::string typed;
    };
    struct Case {
        const char* what;
        const char* options;
        unsigned defaultIndex;
        unsigned flags;
        std::vector<Step> dialogue;
        int result;
        std::string answer;
    };
    const std::string again = "try again.\n\n\n<Press any key to continue>\n\n";
    const Case cases[] = {
        {"abbreviation", "OK,Cancel", 0, 0, {{"]:", "c\n"}}, 1, "CANCEL"},
        {"any case", "OK,Cancel", 0, 0, {{"]:", "ok\n"}}, 0, "OK"},
        {"equal beats prefix",
         OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL,
         0,
         0,
         {{"]:", "YES\n"}},
         0,
         "YES"},
        {"ambiguous, then unique",
         OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL,
         0,
         0,
         {{"]:", "Y\n"},
          {"\n* \nError:\n\n\nResponse to operator request was ambiguous, " + again, "\n"},
          {"]:", "yes t\n"}},
         1,
         "YES TO ALL"},
        {"invalid, then valid",
         "OK,Cancel",
         0,
         0,
         {{"]:", "x\n"},
          {"Response to operator request was invalid, " + again, "\n"},
          {"]:", "o\n"}},
         0,
         "OK"},
        {"free text", "OK,Cancel", 0, 1, {{"]:", "Maybe later\n"}}, 2, "Maybe later"},
        {"free text keeps case", "OK,Cancel", 0, 1, {{"]:", "ok\n"}}, 2, "ok"},
        {"free text equal", "OK,Cancel", 0, 1, {{"]:", "OK\n"}}, 0, "OK"},
        {"empty line takes the default", "OK,Cancel", 1, 0, {{"[CANCEL]:", "\n"}}, 1, "CANCEL"},
        {"end of input takes the default", "OK,Cancel", 1, 0, {{"]:", "\x04"}}, 1, "CANCEL"},
        {"no options", nullptr, 0, 0, {{"*** Go:", "abc\n"}}, 0, "ABC"},
        {"no options, free text", "", 0, 1, {{"*** Go:", "abc\n"}}, 0, "abc"},
        {"default beyond the options", "OK,Cancel", 5, 0, {{"(OK, CANCEL):", "\n"}}, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalSession session([&c] {
            char answer[kOperatorAnswerMax + 1];
            return report(
                sys_localOperReq(1, "Go", c.options, c.defaultIndex, answer, c.flags, false),
                answer);
        });
        ASSERT_TRUE(session.started());
        for (const Step& step : c.dialogue) {
            ASSERT_TRUE(session.waitFor(step.shown)) << session.output();
            session.type(step.typed);
        }
        EXPECT_TRUE(session.waitFor(result_line(c.result, c.answer))) << session.output();
        EXPECT_EQ(session.exitCode(), 0);
    }
}

TEST(LocalOperatorRequest, ADefaultBeyondTheOptionsIsNotShown) {
    TerminalSession session([] {
        char answer[kOperatorAnswerMax + 1];
        return report(sys_localOperReq(0, "Go", "OK,Cancel", 2, answer, 0, false), answer);
    });
    ASSERT_TRUE(session.waitFor("*** Go (OK, CANCEL):"));
    session.type("\x04");
    EXPECT_TRUE(session.waitFor(result_line(2, "")));
    EXPECT_EQ(session.output().find('['), session.output().find("[]#"));
}

// Runs `body` in a child whose standard input is a pipe that holds `input` and then ends, and
// answers what it wrote to standard output.
std::string piped_run(const std::function<int()>& body, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0) return "no pipe";
    if (pipe(out) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        // Nothing this process read before the fork is the child's input.
        clearerr(stdin);
        __fpurge(stdin);
        const int code = body();
        std::fflush(nullptr);
        _exit(code);
    }
    close(in[0]);
    close(out[1]);
    const bool written = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in[1]);
    std::string shown;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!written) shown += "(input not written)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) shown += "(child did not end well)";
    return shown;
}

// An answer refused, a line typed at the key-press wait, then the answers to this question and
// the next: the wait takes its whole line, so each answer goes to the question it was typed
// for and no operator is said to be missing. Input that ends at the wait leaves every question
// its default, said once. All of it is typed ahead, through a pipe and at a terminal (which
// hands the program one line per read; its end of input is the end-of-file key).
TEST(LocalOperatorRequest, TheLineTypedAtTheWaitAfterARefusalAnswersNoQuestion) {
    const auto two_questions = [] {
        qk::test::CapturedMessages messages;
        char answer[kOperatorAnswerMax + 1];
        const int first = sys_localOperReq(1, "Overwrite a?", OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL, 2,
                                           answer, 0, false);
        const std::string firstAnswer = answer;
        const int second = sys_localOperReq(1, "Overwrite b?", OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL, 2,
                                            answer, 0, false);
        std::printf("#a %d[%s] b %d[%s] 4788 said %zu#", first, firstAnswer.c_str(), second, answer,
                    messages.count(4788, "SYST", 'W'));
        return 0;
    };
    const struct {
        const char* what;
        std::string piped, typed;  // the same input through a pipe and at a terminal
        std::string result;
    } cases[] = {
        {"answers follow", "bogus\nx\nYES\nNO\n", "bogus\nx\nYES\nNO\n", "#a 0[YES] b 2[NO] 4788 said 0#"},
        {"input ends at the wait", "bogus\n", "bogus\n\x04", "#a 2[NO] b 2[NO] 4788 said 1#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = piped_run(two_questions, c.piped);
        EXPECT_NE(shown.find(c.result), std::string::npos) << "through a pipe: " << shown;
        EXPECT_NE(shown.find("invalid, try again."), std::string::npos) << "through a pipe: " << shown;
        TerminalSession session(two_questions);
        ASSERT_TRUE(session.started());
        session.type(c.typed);
        EXPECT_TRUE(session.waitFor(c.result)) << "at a terminal: " << session.output();
        EXPECT_NE(session.output().find("invalid, try again."), std::string::npos) << session.output();
        EXPECT_EQ(session.exitCode(), 0);
    }
}

TEST(ConsoleRead, EchoedLinesAreCutToTheBufferAndTheRestIsDropped) {
    TerminalSession session([] {
        char first[8];
        char second[8];
        const int a = sys_pread(first, sizeof first, 1, "1?", "");
        const int b = sys_pread(second, sizeof second, 1, "2?", "u");
        std::printf("#%d[%s] %d[%s]#", a, first, b, second);
        return 0;
    });
    ASSERT_TRUE(session.waitFor("\r1?"));
    session.type("0123456789\n");
    ASSERT_TRUE(session.waitFor("\r2?"));
    session.type("next\n");
    EXPECT_TRUE(session.waitFor("#7[0123456] 4[NEXT]#")) << session.output();
}

TEST(ConsoleRead, HiddenInputIsNotEchoedAndKeepsWhatFits) {
    struct Case {
        const char* what;
        std::string typed;
        std::string answer;
        int bells;
    };
    const Case cases[] = {
        {"fourth character rings", "abcd\n", "abc", 1},
        {"backspace removes", "ab\bc\n", "ac", 0},
        {"backspace on nothing rings", "\bx\n", "x", 1},
        {"control character rings",
         "a\x01"
         "b\n",
         "ab", 1},
        {"end of input ends the answer", "ab\x04\x04", "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalSession session([] {
            char answer[4];
            const int length = sys_pread(answer, sizeof answer, 1, "Password:", "P");
            termios mode{};
            tcgetattr(STDIN_FILENO, &mode);
            std::printf("#%d[%s] echo %s#", length, answer,
                        (mode.c_lflag & ECHO) != 0 ? "on" : "off");
            return 0;
        });
        ASSERT_TRUE(session.waitFor("\rPassword:"));
        ASSERT_TRUE(session.waitForEchoOff());
        session.type(c.typed);
        const std::string shown =
            "#" + std::to_string(c.answer.size()) + "[" + c.answer + "] echo on#";
        ASSERT_TRUE(session.waitFor(shown)) << session.output();
        const std::string between = session.output().substr(0, session.output().find('#'));
        EXPECT_EQ(between.find(c.typed.substr(0, 2)), std::string::npos) << "echoed: " << between;
        EXPECT_EQ(static_cast<int>(std::count(between.begin(), between.end(), '\a')), c.bells);
        EXPECT_TRUE(between.ends_with("\r\n")) << between;
    }
}

TEST(ConsoleRead, HiddenRequestsThroughTheExchangeFlag) {
    TerminalSession session([] {
        char answer[16];
        const int got = sys_opereq(2, answer, sizeof answer, "Key:", 0, 2);
        std::printf("#%d[%s]#", got, answer);
        return 0;
    });
    ASSERT_TRUE(session.waitFor("\n* \nNote:\n\n\n\rKey:"));
    ASSERT_TRUE(session.waitForEchoOff());
    session.type("s3cret\n");
    ASSERT_TRUE(session.waitFor("#1[s3cret]#"));
    EXPECT_EQ(session.output().find("s3cret"), session.output().find("#1[s3cret]#") + 3);
}

TEST(ConsoleRead, AMessageWaitsForAKey) {
    TerminalSession session([] {
        const int shown = sys_opereq(4, nullptr, 0, "Tape full", 0, 0);
        sys_beep();
        std::printf("#%d#", shown);
        return 0;
    });
    ASSERT_TRUE(
        session.waitFor("\n* \nError:\n\n\nTape full\n\n\n<Press any key to continue>\n\n"));
    session.type("\n");
    EXPECT_TRUE(session.waitFor("\a#1#"));
    EXPECT_EQ(session.exitCode(), 0);
}

TEST(ConsoleRead, RefusesWithoutReadingForChannelZeroAndUnknownModes) {
    char answer[8] = "stale";
    EXPECT_EQ(sys_pread(answer, sizeof answer, 0, "p", ""), -1);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(sys_pread(answer, sizeof answer, 1, "p", "x"), -1);
    EXPECT_EQ(sys_pread(answer, sizeof answer, 1, "p", "Pz"), -1);
    EXPECT_EQ(sys_pread(nullptr, 8, 1, "p", ""), -1);
    EXPECT_EQ(sys_pread(answer, 0, 1, "p", ""), -1);
    EXPECT_EQ(sys_getconsolechan(), 1);
    EXPECT_TRUE(sys_freeconsolechan(1));
    EXPECT_FALSE(sys_freeconsolechan(0));
}

}  // namespace
