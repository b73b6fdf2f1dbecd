// Child programs and processes of the operating-system layer.
#include "os/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/moccl/file.h"
#include "core/moccl/string_utils.h"
#include "diag/message.h"
#include "diag/module_table.h"

namespace {

constexpr int kProgramMissing = 4166;
constexpr int kProgramNotExecutable = 4229;
// The shell of shell commands: a fixed one, so that the environment cannot choose what
// runs the command.
constexpr const char* kShell = "/bin/sh";

void log_system_error(int error) {
    I18NMessage::Message::LogSysMsg(msg_mod2str(kSystemModule), static_cast<unsigned>(error));
}

void log_program_error(int messageId, const std::string& program) {
    I18NMessage::Message::LogMsg(messageId, msg_mod2str(kSystemModule), I18NMessage::SeverityError,
                                 program);
}

// The program must exist and carry its owner's execute bit.
bool check_program(const std::string& program) {
    if (!moccl::File::exists(program)) {
        log_program_error(kProgramMissing, program);
        return false;
    }
    struct stat64 status;
    if (stat64(program.c_str(), &status) != 0 || (status.st_mode & S_IXUSR) == 0) {
        log_program_error(kProgramNotExecutable, program);
        return false;
    }
    return true;
}

// Starts `path` with the arguments; false after logging the system error.
bool start(const std::string& path, std::vector<std::string>& arguments, pid_t& child) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn returns once the program runs, or with the error that kept it from
    // running, so a failed exec is a failed start here and never a child of ours.
    const int error = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) log_system_error(error);
    return error == 0;
}

// Waits until the child has ended and collects it.
void reap(pid_t child) {
    while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
}

// Collects the child once it ends, so that it does not remain a zombie.
void collect_when_ended(pid_t child) {
    try {
        std::thread([child] { reap(child); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the ended child stays a zombie until this process ends.
    }
}

std::function<void()>& wait_pause() {
    static std::function<void()> pause;
    return pause;
}

// Blocks until the child may have ended or `limit` has passed. The child's process
// descriptor becomes readable when it ends, so a child that ends at once costs no more
// than its own run; without one (a kernel before pidfd_open) the child is looked at again
// after a short pause that grows to a tenth of a second.
void wait_a_while(int pidfd, std::chrono::steady_clock::duration limit, std::chrono::milliseconds& pause) {
    using namespace std::chrono;
    const auto bounded = std::min<steady_clock::duration>(limit, seconds(1));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        // Rounded up, so that a wait never spins on a last fraction of a millisecond.
        const auto ms = ceil<milliseconds>(bounded).count();
        if (poll(&ready, 1, static_cast<int>(std::max<long long>(ms, 1))) != -1 || errno == EINTR) return;
    }
    std::this_thread::sleep_for(std::min<steady_clock::duration>(bounded, pause));
    pause = std::min(pause * 2, milliseconds(100));
}

// Waits up to `seconds` seconds for the child; true when it has been collected. The wait
// ends when the child does; a pause installed by a test stands for each second instead.
bool wait_for(pid_t child, unsigned seconds) {
    if (seconds == 0) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    std::chrono::milliseconds pause(1);
    unsigned paused = 0;
    bool ended = false;
    for (;;) {
        const pid_t got = waitpid(child, nullptr, WNOHANG);
        if (got == child || (got == -1 && errno == ECHILD)) {  // ECHILD: collected elsewhere
            ended = true;
            break;
        }
        if (got == -1 && errno != EINTR) {
            log_system_error(errno);
            break;
        }
        if (got == -1) continue;
        if (wait_pause()) {
            if (paused++ == seconds) break;
            wait_pause()();
            continue;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        wait_a_while(pidfd, left, pause);
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

}  // namespace

int sys_spawn(const char* command, long* pid, bool useShell, unsigned timeoutSeconds) {
    if (command == nullptr || *command == '\0') return 0;
    pid_t child = 0;
    try {
        std::vector<std::string> words;
        moccl::string::split(command, ' ', words);  // at least one word, maybe empty
        const std::string program = words.front();
        if (!check_program(program)) return 0;

        std::vector<std::string> arguments;
        if (useShell) {
            arguments = {kShell, "-c", command};
        } else {
            for (std::string& word : words)
                if (!word.empty()) arguments.push_back(std::move(word));
        }
        if (!start(useShell ? std::string(kShell) : program, arguments, child)) return 0;
    } catch (const std::bad_alloc&) {
        log_system_error(ENOMEM);
        return 0;
    }
    if (pid != nullptr) *pid = child;
    if (!wait_for(child, timeoutSeconds)) collect_when_ended(child);
    return 1;
}

int sys_spawn_argv(const std::vector<std::string>& argv, long* pid, unsigned timeoutSeconds) {
    if (argv.empty() || argv.front().empty()) return 0;
    for (const std::string& argument : argv) {
        for (const char c : argument) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                log_system_error(EINVAL);
                return 0;
            }
        }
    }
    pid_t child = 0;
    try {
        std::vector<std::string> arguments(argv);
        if (!check_program(argv.front()) || !start(argv.front(), arguments, child)) return 0;
    } catch (const std::bad_alloc&) {
        log_system_error(ENOMEM);
        return 0;
    }
    if (pid != nullptr) *pid = child;
    if (!wait_for(child, timeoutSeconds)) {
        // Past the limit: the caller goes on with work the child could still be doing.
        kill(child, SIGKILL);
        reap(child);
    }
    return 1;
}

void sys_set_child_wait_pause(std::function<void()> pause) {
    wait_pause() = std::move(pause);
}

int sys_KillProcess(long pid, int signal) {
    // kill would take 0 and below for process groups, -1 for every process there is.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        errno = ESRCH;
        return -1;
    }
    return kill(static_cast<pid_t>(pid), signal) == -1 ? -1 : 1;
}

unsigned sys_GetProcessID() {
    return static_cast<unsigned>(getpid());
}

int sys_submit(const char*) {
    return 1;
}

int sys_sleep(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
    return 1;
}
