// Runs a piece of a test in a forked child, optionally as another user and under a descriptor
// limit, and brings back the lines it reports: what a test must do where its own process may
// not (become an ordinary user, run short of descriptors) without changing the test process.
// The child ends with the test: killed with it (a timeout's SIGKILL), it is killed too, and
// does nothing more in the test's folders.
#pragma once

#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qk::test {

// Runs `body` in a child that first becomes `user` (its group the same number, no other
// groups) when one is given, and takes `limit` as its descriptor limit when one is given.
// Answers the lines the body returned, "threw: <what>" for an exception, a line when the child
// could not become the user or take the limit, and a last line `failure` when the child did
// not end by itself (a sanitizer's report, a signal).
inline std::vector<std::string> child_report(const std::function<std::vector<std::string>()>& body,
                                             std::optional<uid_t> user, std::optional<rlim_t> limit,
                                             const std::string& failure = "the child did not end well") {
    int out[2];
    if (pipe(out) != 0) return {"pipe failed"};
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string report;
        const struct rlimit rl {limit.value_or(0), limit.value_or(0)};
        const bool became = !user || (setgroups(0, nullptr) == 0 && setresgid(*user, *user, *user) == 0 &&
                                      setresuid(*user, *user, *user) == 0);
        // Killed when the test's process ends: set after the change of user, which clears it;
        // a test already gone by then is not outlived.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
        if (!became) {
            report = "could not become the user\n";
        } else if (limit && setrlimit(RLIMIT_NOFILE, &rl) != 0) {
            report = "could not set the limit\n";
        } else {
            try {
                for (const std::string& line : body()) report += line + "\n";
            } catch (const std::exception& e) {
                report = std::string("threw: ") + e.what() + "\n";
            }
        }
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = write(out[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        lines.push_back(failure + ": " + std::to_string(status));
    return lines;
}

}  // namespace qk::test
