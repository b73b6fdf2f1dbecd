// Daemon set-up, the signal policy and the pid file.
#include "jobtable/daemon_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "diag/motrace.h"
#include "names/vfilename.h"

namespace {

constexpr const char* kPidFolder = "/var/run/pelder/";
constexpr mode_t kPidFolderMode = 0755;
constexpr mode_t kFileCreationMask = 022;
constexpr const char* kDeletedSuffix = " (deleted)";

// The stop signal that came and has not been dispatched. The handler may run on any thread
// and the program dispatches from its own: a lock-free atomic serves both.
std::atomic<int> g_pendingStop{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Sets a signal's action; async-signal-safe, so handlers may use it too.
void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a signal interrupts a blocking call
    sigaction(signal, &action, nullptr);
}

// The column shared by start and setSignalHandlers.
void install_common_policy() {
    for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP}) set_action(signal, SIG_IGN);
    set_action(SIGPIPE, sigpipe_handle_main);
    set_action(SIGALRM, sigx_handle_main);
}

void daemon_trace(const char* func, unsigned line, const std::string& text) {
    if (!motrace::tFILE) return;
    csl::MoTrace record(1);
    record.Message(gl_TraceSourceFile, func, line) << text;
}

// The program file a process runs; empty when it cannot be read (no such process, or one
// of another user). A program file replaced since the process started is named as before.
std::string program_of(const std::string& process) {
    char target[PATH_MAX];
    const ssize_t length =
        readlink(("/proc/" + process + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0) return "";
    std::string program(target, static_cast<std::size_t>(length));
    if (program.ends_with(kDeletedSuffix))
        program.resize(program.size() - std::char_traits<char>::length(kDeletedSuffix));
    return program;
}

// Whether a pid names a running process of the program this process runs: a pid file may
// outlive its daemon, and the number may since have gone to an unrelated process.
bool runs_this_program(int pid) {
    if (pid < 1 || kill(pid, 0) != 0) return false;
    const std::string mine = program_of("self");
    return !mine.empty() && program_of(std::to_string(pid)) == mine;
}

// Writes a new file holding the pid in decimal, no line end. A file of that name left by a
// process that had the same pid is replaced; the new one is never made through a link.
bool write_pid(const std::string& file, int pid) {
    unlink(file.c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd == -1) return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d", pid);
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    if (close(fd) == 0 && written) return true;
    unlink(file.c_str());
    return false;
}

}  // namespace

void (*csl::DaemonHandler::_stop_handler)(int) = nullptr;

extern "C" void daemon_stop(int signal) {
    set_action(signal, SIG_IGN);
    g_pendingStop = signal;
}

extern "C" void sigpipe_handle_main(int) {
    set_action(SIGPIPE, sigpipe_handle_main);
}

extern "C" void sigx_handle_main(int signal) {
    set_action(signal, sigx_handle_main);
}

namespace csl {

DaemonHandler::DaemonHandler(std::string processName, bool foreground)
    : m_foreground(foreground),
      m_pidFileName(kPidFolder + processName + ".pid"),
      m_pid(static_cast<int>(getpid())),
      m_processName(std::move(processName)) {}

DaemonHandler::~DaemonHandler() {
    for (int signal : {SIGUSR1, SIGTERM, SIGINT, SIGPIPE}) set_action(signal, SIG_IGN);
    if (m_pidFileCreated) removePidFile();
}

void DaemonHandler::start(bool createPid) {
    set_action(SIGCHLD, SIG_IGN);
    if (!m_foreground) {
        std::fflush(nullptr);  // what is buffered would otherwise be written twice
        const pid_t child = fork();
        if (child < 0) _exit(-1);
        if (child > 0) _exit(0);
        if (setsid() < 0) _exit(-1);
        m_pid = static_cast<int>(getpid());
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
    }
    errno = 0;
    install_common_policy();
    for (int signal : {SIGUSR1, SIGTERM, SIGINT}) set_action(signal, daemon_stop);
    umask(kFileCreationMask);
    if (createPid) createPidFile();
    daemon_trace("start", __LINE__, m_processName + " started");
}

void DaemonHandler::stop(bool force) {
    const int pid = readPidFile();
    if (!runs_this_program(pid)) return;
    kill(pid, force ? SIGKILL : SIGTERM);
    daemon_trace("stop", __LINE__, m_processName + (force ? " killed" : " stopped"));
}

bool DaemonHandler::isRunning() {
    return runs_this_program(readPidFile());
}

void DaemonHandler::createPidFile() {
    VFileName name(m_pidFileName, VFileName::kLocalNameSpace, false);
    std::string folder = "/";
    folder += static_cast<const char*>(name.GetPart(13));
    mkdir(folder.c_str(), kPidFolderMode);

    // The number goes into a draft first, which then takes the pid file's name whole: an
    // instance starting meanwhile never finds the pid file empty and takes it for one left
    // by a daemon that has ended. The name is taken by a hard link, which fails when the
    // name exists and is never made through a symbolic link.
    const std::string draft = m_pidFileName + "." + std::to_string(m_pid) + ".new";
    if (!write_pid(draft, m_pid)) return;
    bool placed = link(draft.c_str(), m_pidFileName.c_str()) == 0;
    if (!placed && errno == EEXIST && !namesAnotherInstance()) {
        // Left by a daemon that has ended, or by an earlier process that had this pid (or
        // planted): replaced.
        removePidFile();
        placed = link(draft.c_str(), m_pidFileName.c_str()) == 0;
    }
    unlink(draft.c_str());
    if (placed) m_pidFileCreated = true;
}

bool DaemonHandler::namesAnotherInstance() {
    const int pid = readPidFile();
    return pid != m_pid && runs_this_program(pid);
}

int DaemonHandler::readPidFile() {
    FILE* file = std::fopen(m_pidFileName.c_str(), "r");
    if (file == nullptr) return 0;
    int pid = 0;
    if (std::fscanf(file, "%d", &pid) != 1) pid = 0;
    std::fclose(file);
    return pid;
}

void DaemonHandler::removePidFile() {
    unlink(m_pidFileName.c_str());
}

void DaemonHandler::setPidFilename(const char* name) {
    m_pidFileName = name != nullptr ? name : "";
}

void DaemonHandler::setSignalHandlers() {
    errno = 0;
    install_common_policy();
}

int DaemonHandler::pendingStop() {
    return g_pendingStop;
}

bool DaemonHandler::dispatchStop() {
    // Taken in one step: a stop that comes meanwhile stays pending.
    const int signal = g_pendingStop.exchange(0);
    if (signal == 0) return false;
    std::fflush(nullptr);
    if (_stop_handler != nullptr) _stop_handler(signal);
    return true;
}

}  // namespace csl
