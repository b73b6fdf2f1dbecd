// The child a test runs a piece in (tests/support/child_report.h), as the mount table's rows
// run theirs as an ordinary user: killed with its test, as a ctest timeout kills a test
// program, it ends at once and does nothing more. (Once it lived on for seconds and wrote into
// the test's folder after the test was gone.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_report.h"

namespace {

TEST(ChildReport, AChildEndsWithItsTestKilledMidRunAndDoesNothingAfter)
{
    std::vector<std::optional<uid_t>> users = {std::nullopt};
    if (geteuid() == 0)
        users.push_back(1001);  // the change of user must not undo the tie
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "as user " + std::to_string(*user) : std::string("as itself"));
        // started: the child's pid once its body runs; release: closed to let the body go on;
        // after: what the body writes once it goes on.
        int started[2], release[2], after[2];
        ASSERT_EQ(pipe(started), 0);
        ASSERT_EQ(pipe(release), 0);
        ASSERT_EQ(pipe(after), 0);
        const pid_t test = fork();
        ASSERT_GE(test, 0) << std::strerror(errno);
        if (test == 0) {  // the test that is killed mid-run
            close(started[0]);
            close(release[1]);
            close(after[0]);
            (void)qk::test::child_report(
                [&] {
                    const pid_t self = getpid();
                    (void)!write(started[1], &self, sizeof self);
                    char byte = 0;
                    (void)!read(release[0], &byte, 1);
                    (void)!write(after[1], "w", 1);
                    return std::vector<std::string>{};
                },
                user, std::nullopt);
            _exit(0);
        }
        close(started[1]);
        close(release[0]);
        close(after[1]);
        pid_t body = 0;
        ASSERT_EQ(read(started[0], &body, sizeof body), static_cast<ssize_t>(sizeof body));
        const int watch = static_cast<int>(syscall(SYS_pidfd_open, body, 0));
        ASSERT_GE(watch, 0) << std::strerror(errno);
        ASSERT_EQ(kill(test, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(test, &status, 0), test);
        EXPECT_TRUE(WIFSIGNALED(status));
        // Let go only now: a child that outlived its test would write.
        close(release[1]);
        struct pollfd ended {watch, POLLIN, 0};
        ASSERT_EQ(poll(&ended, 1, -1), 1);
        char byte = 0;
        EXPECT_EQ(read(after[0], &byte, 1), 0) << "the child wrote after its test was killed";
        close(watch);
        close(started[0]);
        close(after[0]);
    }
}

}  // namespace
