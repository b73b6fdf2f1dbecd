// Child processes of the end-to-end tests.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/tied_child.h"

// Starts a program with its standard output and error on two pipes, drains both in one poll loop
// until each reaches end of file, then waits for the child and turns its status into an exit code.
// The argument and environment arrays are built before the child starts and stay alive in the
// caller's frame while it runs.
extern char** environ;

namespace qk::test {

namespace {

// Both ends are close-on-exec, so the started program keeps just the copies made by dup2, which
// don't inherit that flag. A closed end becomes -1, so closing it early and again in the
// destructor is harmless.
class Pipe {
  public:
    Pipe() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { close(0); }
    void closeWrite() { close(1); }

  private:
    void close(int end) {
        if (fds_[end] >= 0) ::close(fds_[end]);
        fds_[end] = -1;
    }
    int fds_[2] = {-1, -1};
};

// Inherited entries named in the options are dropped first, then those with a value are appended;
// MOTRACE mapped to nothing thus removes an inherited "MOTRACE=ALL".
std::vector<std::string> childEnvironment(const ChildOptions& options) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        if (options.environment.count(name) == 0) variables.push_back(variable);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) variables.push_back(name + "=" + *value);
    }
    return variables;
}

// The result borrows the strings' buffers, so `texts` must outlive it unchanged; execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildResult runChild(const std::string& program, const std::vector<std::string>& arguments,
                     const ChildOptions& options) {
    Pipe out;
    Pipe err;
    std::vector<std::string> argumentTexts = arguments;
    std::vector<std::string> environmentTexts = childEnvironment(options);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);
    const char* input = options.inputFile.empty() ? "/dev/null" : options.inputFile.c_str();
    // Tied to this program: a test killed while the program runs leaves it running nowhere.
    TiedChild child([&] {
        // The child meets Ctrl-C as a user's program started from a terminal does, even when
        // the tests run in the background of a shell, which ignores SIGINT and SIGQUIT for them.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        // The file must already exist, as there is no O_CREAT.
        const int output = options.outputFile.empty() ? out.write() : ::open(options.outputFile.c_str(), O_WRONLY);
        if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(err.write(), STDERR_FILENO) < 0) _exit(127);
        if (options.closeInput) {
            ::close(STDIN_FILENO);
        } else {
            const int in = ::open(input, O_RDONLY);
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0) _exit(127);
        }
        // Changing folder after the opens keeps relative input and output paths based on the
        // parent's folder; a relative `program` resolves in the new one.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(127);
        ::execve(program.c_str(), argv.data(), envp.data());
        const char text[] = "cannot start the program\n";
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        _exit(127);
    });
    const pid_t pid = child.pid();
    // While the parent held a write end, its reads would never see end of file.
    out.closeWrite();
    err.closeWrite();

    ChildResult result;
    pollfd fds[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::strerror(errno));
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // poll skips negative descriptors and clears their revents.
                fds[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
            // The child is not yet waited for here, so its id is still valid for signals.
            if (i == 0 && options.onOutput) options.onOutput(pid, result.out);
        }
    }
    const int status = child.wait();
    // A child killed by SIGINT (2) gives -2.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

}  // namespace qk::test
