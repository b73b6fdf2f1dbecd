// A test killed at any moment (a time-out's SIGKILL, a user's) leaves nothing of its own
// outside itself: no mount in the mount table it was started from, its folder removable, no
// program it started still running. This program runs itself again with one test that makes a
// mount or starts a program, as the restore's tests and the road's examples do, kills it while
// it holds it, and looks.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/support/self_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// "<what> <folder>": what the child part holds, and the folder it is given.
constexpr char kHoldVariable[] = "QK_KILLED_MID_RUN_HOLD";
// The program the child part starts: it says its number and runs until it is ended.
constexpr char kLongProgram[] = "echo $$; exec sleep 100000";

// Says on standard output, in one line, that it holds what it was told to hold.
void say_held(pid_t program) {
    std::fflush(stdout);
    const std::string line = "held " + std::to_string(program) + "\n";
    (void)!write(STDOUT_FILENO, line.data(), line.size());
}

// Mount points in this program's mount table (the fifth field of /proc/self/mountinfo) that lie
// in `folder`; the test's paths hold no character the table escapes.
std::vector<std::string> mounts_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (field.rfind(folder.string() + "/", 0) == 0) found.push_back(field);
    }
    return found;
}

// The child's part: holds what it is told, says so, and waits to be killed.
TEST(KilledMidRunChild, HoldsWhatItIsTold) {
    const char* told = std::getenv(kHoldVariable);
    if (told == nullptr) GTEST_SKIP() << "runs as the child of ATestKilledMidRun";
    std::istringstream words(told);
    std::string what;
    std::string folder;
    words >> what >> folder;
    if (what == "bind") {
        // As the restore's tests bind a folder over another.
        fs::create_directories(folder + "/from");
        fs::create_directories(folder + "/at");
        ASSERT_EQ(::mount((folder + "/from").c_str(), (folder + "/at").c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        say_held(0);
        for (;;) pause();
    }
    std::vector<std::string> program = {"/bin/sh", "sh", "-c", kLongProgram};
    if (what == "nobody")
        program = {"/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                   kLongProgram};
    qk::test::ChildOptions options;
    bool said = false;
    options.onOutput = [&](pid_t, const std::string& out) {
        if (said || out.find('\n') == std::string::npos) return;
        said = true;
        say_held(static_cast<pid_t>(std::stol(out)));
    };
    qk::test::runChild(program[0], std::vector<std::string>(program.begin() + 1, program.end()), options);
    FAIL() << "the program ended before it was killed";
}

TEST(ATestKilledMidRun, LeavesNoMountAndNoProgramRunning) {
    const struct {
        const char* what;
        const char* held;
        bool root;  // only root may make it
    } rows[] = {{"bind", "a bind mount", true},
                {"program", "a program it started", false},
                {"nobody", "a program it started as another user", true}};
    const std::string self = qk::test::self_program_path().string();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.held);
        if (row.root && geteuid() != 0) continue;
        qk::test::TempDir folder;
        // This program again with the child's part alone: not the run's shards or report.
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("GTEST_", 0) != 0) variables.emplace_back(*entry);
        variables.push_back(std::string(kHoldVariable) + "=" + row.what + " " + folder.path().string());
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string filter = "--gtest_filter=KilledMidRunChild.HoldsWhatItIsTold";
        std::string brief = "--gtest_brief=1";
        std::vector<char*> argv = {const_cast<char*>(self.c_str()), filter.data(), brief.data(), nullptr};
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        qk::test::TiedChild killed([&] {
            if (dup2(out[1], STDOUT_FILENO) < 0) _exit(127);
            qk::test::exec_self_program(argv.data(), envp.data());
            _exit(127);
        });
        close(out[1]);
        // Until it says it holds it (or ends without).
        std::string said;
        char buffer[512];
        for (ssize_t n; said.find("held ") == std::string::npos || said.find('\n', said.find("held ")) == std::string::npos;) {
            if ((n = read(out[0], buffer, sizeof buffer)) <= 0) {
                if (n < 0 && errno == EINTR) continue;
                break;
            }
            said.append(buffer, static_cast<std::size_t>(n));
        }
        close(out[0]);
        const std::size_t at = said.find("held ");
        ASSERT_NE(at, std::string::npos) << said;
        const pid_t program = static_cast<pid_t>(std::stol(said.substr(at + 5)));
        // Watched from before the kill, so that its end is not missed.
        const int watched = program > 0 ? static_cast<int>(syscall(SYS_pidfd_open, program, 0)) : -1;
        if (program > 0) {
            ASSERT_GE(watched, 0) << std::strerror(errno);
        }

        // The test program alone, as a user or a time-out kills it.
        ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
        const int status = killed.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        if (watched >= 0) {
            // Its end is the event; the bound only keeps one left running from hanging the test.
            pollfd ended{watched, POLLIN, 0};
            const bool gone = poll(&ended, 1, 30000) == 1;
            EXPECT_TRUE(gone) << "program " << program << " still runs";
            if (!gone) (void)kill(program, SIGKILL);
            close(watched);
        }
        const std::vector<std::string> left = mounts_in(folder.path());
        EXPECT_TRUE(left.empty()) << "still mounted: " << left.front();
        std::error_code ec;
        fs::remove_all(folder.path() / "at", ec);
        EXPECT_FALSE(ec) << "the test's folder cannot be removed: " << ec.message();
        for (auto it = left.rbegin(); it != left.rend(); ++it) (void)umount2(it->c_str(), MNT_DETACH);
    }
}

}  // namespace
