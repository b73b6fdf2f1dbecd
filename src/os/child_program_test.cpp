// Tests of child programs and process signalling with real children (/bin/sleep, /bin/sh,
// /bin/cat): their argument vectors are read back from /proc, their waits timed.
#include "os/child_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "os/test_environment.h"
#include "os/test_processes.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qk::test::CapturedMessages;
using qk::test::collected;
using qk::test::command_line_of;
using qk::test::eventually;
using qk::test::TempDir;
using Clock = std::chrono::steady_clock;

// Ends a child that a test left running, and waits until it is collected.
class RunningChild {
  public:
    long pid = 0;
    ~RunningChild() {
        if (pid > 0 && sys_KillProcess(pid, SIGKILL) == 1)
            eventually([this] { return collected(pid); });
    }
};

TEST(SysSpawn, WordsBecomeTheArgumentVectorAndTheChildIsNotAwaitedWithTimeoutZero) {
    CapturedMessages messages;
    RunningChild child;
    const auto start = Clock::now();
    EXPECT_EQ(sys_spawn("/bin/sleep  30", &child.pid, false, 0), 1);
    EXPECT_LT(Clock::now() - start, 900ms);
    ASSERT_GT(child.pid, 0);
    // The doubled blank gave no empty argument. The child's command line shows only once it
    // has executed the program, which a loaded machine can delay past the spawn's return.
    const std::string expected("/bin/sleep\0"
                               "30\0",
                               14);
    eventually([&] { return command_line_of(child.pid) == expected; });
    EXPECT_EQ(command_line_of(child.pid), expected);
    EXPECT_TRUE(messages.texts.empty());

    // Signalled, it ends and is collected: no zombie remains.
    EXPECT_EQ(sys_KillProcess(child.pid, 0), 1);
    EXPECT_EQ(sys_KillProcess(child.pid, SIGTERM), 1);
    EXPECT_TRUE(eventually([&] { return collected(child.pid); }));
    EXPECT_EQ(sys_KillProcess(child.pid, 0), -1);
}

TEST(SysSpawn, WaitsForAChildThatEndsAndLeavesSigchldAlone) {
    struct sigaction before {};
    sigaction(SIGCHLD, nullptr, &before);
    long pid = 0;
    const auto start = Clock::now();
    EXPECT_EQ(sys_spawn("/bin/true", &pid, false, 10), 1);
    EXPECT_LT(Clock::now() - start, 5s);  // the wait ended with the child
    EXPECT_TRUE(collected(pid));
    struct sigaction after {};
    sigaction(SIGCHLD, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_flags, before.sa_flags);
}

// The wait ends with the child, not at the next whole second: ten children that end at once
// take a fraction of the ten seconds that a check once a second would cost, by both calls.
TEST(SysSpawn, QuickChildrenEndTheWaitAtOnce) {
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
        long pid = 0;
        EXPECT_EQ(sys_spawn("/bin/true", &pid, false, 30), 1);
        EXPECT_TRUE(collected(pid));
        EXPECT_EQ(sys_spawn_argv({"/bin/sh", "-c", "exit 3"}, &pid, 30), 1);
        EXPECT_TRUE(collected(pid));
    }
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(SysSpawn, ChildStillRunningAtTheTimeOutIsLeftRunning) {
    RunningChild child;
    const auto start = Clock::now();
    EXPECT_EQ(sys_spawn("/bin/sleep 30", &child.pid, false, 1), 1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(sys_KillProcess(child.pid, 0), 1);
    EXPECT_FALSE(collected(child.pid));
}

// The shell gets the whole command text, and it is /bin/sh whatever SHELL says: the
// child shell writes its own argument vector where the test can read it.
TEST(SysSpawn, ShellRunsTheWholeCommandText) {
    TempDir dir;
    qk::test::ScopedVariable shell("SHELL", "/bin/false");
    const std::string out = dir.file("argv");
    // The list keeps the shell from handing its process over to its last command.
    const std::string command = "/bin/cat /proc/$$/cmdline  > " + out + "; exit 0";
    long pid = 0;
    EXPECT_EQ(sys_spawn(command.c_str(), &pid, true, 10), 1);
    EXPECT_TRUE(collected(pid));
    EXPECT_EQ(TempDir::read(out), std::string("/bin/sh\0-c\0", 11) + command + '\0');
}

TEST(SysSpawn, ProgramsThatCannotRunAreNotStarted) {
    TempDir dir;
    const std::string plain = dir.write("plain", "#!/bin/sh\n");
    chmod(plain.c_str(), 0644);
    const std::string garbage = dir.write("garbage", "\x01\x02 not a program");
    chmod(garbage.c_str(), 0700);
    const std::string missing = dir.file("missing");

    struct Case {
        std::string command;
        bool useShell;
        int id;  // message logged; 0: none
        const char* module;
        char severity;
        std::string parameter;
    };
    const Case cases[] = {
        {"", false, 0, "", ' ', ""},
        {missing + " a b", false, 4166, "SYST", 'E', missing},
        {missing + " a b", true, 4166, "SYST", 'E', missing},
        {plain, false, 4229, "SYST", 'E', plain},
        // Past the checks, the system refuses to run them: reported as a failed start.
        {garbage + " x", false, 4101, "SYST", 'E', ""},
        {dir.path().string(), false, 4101, "SYST", 'E', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CapturedMessages messages;
        long pid = -7;
        EXPECT_EQ(sys_spawn(c.command.c_str(), &pid, c.useShell, 5), 0);
        EXPECT_EQ(pid, -7);
        if (c.id == 0) {
            EXPECT_TRUE(messages.texts.empty());
        } else {
            EXPECT_EQ(messages.texts.size(), 1u);
            EXPECT_EQ(messages.count(c.id, c.module, c.severity, c.parameter), 1u);
        }
    }
    EXPECT_EQ(sys_spawn(nullptr, nullptr, false, 0), 0);
}

// The argument vector reaches the child as given: blanks inside an argument and an empty
// argument survive, and no shell reads the text.
TEST(SysSpawnArgv, ArgumentsReachTheChildUnsplit) {
    TempDir dir;
    const std::string out = dir.file("argv");
    const std::vector<std::string> argv = {"/bin/sh", "-c", "/bin/cat /proc/$$/cmdline > \"$0\"; exit 0",
                                           out, "two words", "", "$HOME;x"};
    long pid = 0;
    EXPECT_EQ(sys_spawn_argv(argv, &pid, 10), 1);
    EXPECT_TRUE(collected(pid));
    std::string expected;
    for (const std::string& a : argv) expected += a + '\0';
    EXPECT_EQ(TempDir::read(out), expected);
}

// The wait's seconds pass through the pause seam; at the limit the child is ended and
// already collected when the call returns.
TEST(SysSpawnArgv, ChildPastTheLimitIsEndedAndCollected) {
    int pauses = 0;
    sys_set_child_wait_pause([&] { ++pauses; });
    RunningChild child;
    const auto start = Clock::now();
    EXPECT_EQ(sys_spawn_argv({"/bin/sleep", "30"}, &child.pid, 1800), 1);
    sys_set_child_wait_pause(nullptr);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(pauses, 1800);
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(collected(child.pid));
    EXPECT_EQ(sys_KillProcess(child.pid, 0), -1);
    child.pid = 0;
}

// Without the test pause the real limit holds: the child is ended after its second, not
// before, and collected.
TEST(SysSpawnArgv, RealLimitEndsTheChildAfterItsSeconds) {
    RunningChild child;
    const auto start = Clock::now();
    EXPECT_EQ(sys_spawn_argv({"/bin/sleep", "30"}, &child.pid, 1), 1);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 10s);
    EXPECT_TRUE(collected(child.pid));
    child.pid = 0;
}

TEST(SysSpawnArgv, RefusedVectorsStartNothing) {
    TempDir dir;
    const std::string missing = dir.file("missing");
    const std::string marker = dir.file("ran");
    const std::string touch = "/bin/touch";
    struct Case {
        std::vector<std::string> argv;
        int id;  // message logged; 0: none
        std::string parameter;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{""}, 0, ""},
        {{touch, marker, "a\nb"}, 4101, ""},
        {{touch, marker, "tab\there"}, 4101, ""},
        {{touch, marker + "\x7f"}, 4101, ""},
        {{missing, "a b"}, 4166, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? std::string("(empty)") : c.argv.back());
        CapturedMessages messages;
        long pid = -7;
        EXPECT_EQ(sys_spawn_argv(c.argv, &pid, 5), 0);
        EXPECT_EQ(pid, -7);
        EXPECT_FALSE(std::filesystem::exists(marker));
        if (c.id == 0) {
            EXPECT_TRUE(messages.texts.empty());
        } else {
            EXPECT_EQ(messages.texts.size(), 1u);
            EXPECT_EQ(messages.count(c.id, "SYST", 'E', c.parameter), 1u);
        }
    }
}

TEST(SysKillProcess, RefusesIdsThatNameNoSingleProcess) {
    EXPECT_EQ(sys_KillProcess(sys_GetProcessID(), 0), 1);
    // 0 and -1 would reach this process's group and every process there is.
    EXPECT_EQ(sys_KillProcess(0, 0), -1);
    EXPECT_EQ(sys_KillProcess(-1, 0), -1);
    EXPECT_EQ(sys_KillProcess(1L << 40, 0), -1);
    EXPECT_EQ(sys_GetProcessID(), static_cast<unsigned>(getpid()));
}

// There is no batch queue here: the command is neither run nor refused.
TEST(SysSubmit, SubmitsNothingAndSucceeds) {
    TempDir dir;
    const std::string marker = dir.file("ran");
    CapturedMessages messages;
    EXPECT_EQ(sys_submit(("/bin/touch " + marker).c_str()), 1);
    EXPECT_EQ(sys_submit(nullptr), 1);
    EXPECT_EQ(sys_submit(""), 1);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SysSleep, SleepsWholeSecondsAndNothingForNone) {
    auto start = Clock::now();
    EXPECT_EQ(sys_sleep(0), 1);
    EXPECT_EQ(sys_sleep(-3), 1);
    EXPECT_LT(Clock::now() - start, 500ms);
    start = Clock::now();
    EXPECT_EQ(sys_sleep(1), 1);
    EXPECT_GE(Clock::now() - start, 900ms);
}

}  // namespace
