// Child programs and processes of the operating-system layer.
#include "os/child_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Waits up to `seconds` seconds for the child; true when it has been collected.
bool wait_for(pid_t child, unsigned seconds) {
    for (unsigned poll = 0; poll < seconds; ++poll) {
        const pid_t ended = waitpid(child, nullptr, WNOHANG);
        if (ended == 0) {
            if (wait_pause()) {
                wait_pause()();
            } else {
                sys_sleep(1);
            }
            continue;
        }
        if (ended == child || errno == ECHILD) return true;  // ECHILD: collected elsewhere
        if (errno != EINTR) log_system_error(errno);
        return false;
    }
    return false;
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

int sys_sleep(int seconds) {
    if (seconds > 0) sleep(static_cast<unsigned>(seconds));
    return 1;
}
