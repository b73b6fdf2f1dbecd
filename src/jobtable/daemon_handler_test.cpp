// Tests of the daemon set-up with real processes: a daemon started from a forked child,
// examined through /proc and stopped through its pid file; the signal policy checked in
// forked children (so this test process keeps its own); the pid file's rules on real files.
#include "jobtable/daemon_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/test_processes.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using csl::DaemonHandler;
using qk::test::eventually;
using qk::test::ForkedChild;
using qk::test::TempDir;

// A field of /proc/<process>/status ("SigIgn", "Umask", ...), as its text.
std::string status_field(const std::string& process, const std::string& name) {
    std::ifstream in("/proc/" + process + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":")) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return "";
}

bool in_mask(const std::string& process, const std::string& name, int signal) {
    const std::uint64_t mask = std::stoull(status_field(process, name), nullptr, 16);
    return (mask >> (signal - 1)) & 1U;
}

// The disposition of a signal as /proc shows it: 'I' ignored, 'C' caught, 'D' default.
char disposition(const std::string& process, int signal) {
    if (in_mask(process, "SigIgn", signal)) return 'I';
    if (in_mask(process, "SigCgt", signal)) return 'C';
    return 'D';
}

// The session id of a process (the sixth field of /proc/<pid>/stat).
long session_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0, session = 0;
    rest >> state >> parent >> group >> session;
    return session;
}

std::string target_of(const std::string& link) {
    std::error_code error;
    return fs::read_symlink(link, error).string();
}

// Puts back the dispositions that a handler's destructor changes in this process.
class SavedDispositions {
  public:
    SavedDispositions() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], nullptr, &saved_[i]);
    }
    ~SavedDispositions() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &saved_[i], nullptr);
    }

  private:
    static constexpr int kSignals[] = {SIGUSR1, SIGTERM, SIGINT, SIGPIPE};
    struct sigaction saved_[std::size(kSignals)]{};
};

// A child of this test program that only waits to be ended (a process of the same program
// as a daemon would be), collected and killed when the test ends.
class Sleeper {
  public:
    Sleeper() : pid_(fork()) {
        if (pid_ == 0) {
            for (int i = 0; i < 3000; ++i) usleep(10000);
            _exit(0);
        }
    }
    ~Sleeper() {
        // A failed fork leaves -1, which kill would take for every process there is.
        if (started() && !collected_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The signal that ended it, or 0.
    int endedBy() {
        int status = 0;
        if (!started() || waitpid(pid_, &status, 0) != pid_) return 0;
        collected_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

  private:
    pid_t pid_;
    bool collected_ = false;
};

std::string g_stopMark;  // where a daemon's stop routine notes the signal

// Ends a daemon that outlives its test.
struct DaemonGuard {
    pid_t pid = 0;
    ~DaemonGuard() {
        if (pid > 0 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(DaemonHandler, ARealDaemonDetachesRunsAloneAndStopsThroughItsPidFile) {
    TempDir dir;
    const std::string pidFile = dir.file("qkd.pid");
    g_stopMark = dir.file("stopped");
    // Orphans of this test come to it, so the daemon can be collected at the end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    ForkedChild launcher([&pidFile] {
        DaemonHandler handler("qkd", false);
        handler.setPidFilename(pidFile.c_str());
        DaemonHandler::_stop_handler = [](int signal) { std::ofstream(g_stopMark) << signal; };
        handler.start(true);
        // Only the daemon comes here; it ends when stopped, or on its own after a while.
        for (int i = 0; i < 3000 && !DaemonHandler::dispatchStop(); ++i) usleep(10000);
        return 0;
    });
    ASSERT_TRUE(launcher.started());
    EXPECT_EQ(launcher.exitCode(), 0);  // the starting process ends at once

    DaemonGuard daemon;
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    daemon.pid = static_cast<pid_t>(std::stol(TempDir::read(pidFile)));
    const std::string process = std::to_string(daemon.pid);
    EXPECT_EQ(TempDir::read(pidFile), process);  // decimal, no line end
    EXPECT_EQ(fs::status(pidFile).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read |
                                                     fs::perms::others_read);

    EXPECT_NE(daemon.pid, launcher.pid());
    EXPECT_EQ(status_field(process, "PPid"), std::to_string(getpid()));  // orphaned
    EXPECT_EQ(session_of(daemon.pid), daemon.pid);                       // its own session
    EXPECT_EQ(status_field(process, "Umask"), "0022");
    for (int fd : {0, 1, 2})
        EXPECT_EQ(target_of("/proc/" + process + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
    for (int signal : {SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP})
        EXPECT_EQ(disposition(process, signal), 'I') << strsignal(signal);
    for (int signal : {SIGUSR1, SIGTERM, SIGINT, SIGPIPE, SIGALRM})
        EXPECT_EQ(disposition(process, signal), 'C') << strsignal(signal);

    SavedDispositions saved;
    {
        DaemonHandler control("qkd", true);  // another instance of the same program
        control.setPidFilename(pidFile.c_str());
        EXPECT_TRUE(control.isRunning());
        control.stop(false);
        EXPECT_TRUE(eventually([] { return TempDir::read(g_stopMark) == "15"; }));
        int status = 0;
        ASSERT_EQ(waitpid(daemon.pid, &status, 0), daemon.pid);
        daemon.pid = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(fs::exists(pidFile));  // removed by the daemon's handler on its way out
        EXPECT_FALSE(control.isRunning());
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Checks made inside forked children, which report the number of the first failed check
// (0: all held).
TEST(DaemonHandler, InTheForegroundOnlyTheSignalPolicyIsSet) {
    TempDir dir;
    const std::string pidFile = dir.file("qkf.pid");
    ForkedChild child([&pidFile] {
        DaemonHandler handler("qkf", true);
        handler.setPidFilename(pidFile.c_str());
        const pid_t before = getpid();
        handler.start(false);
        if (getpid() != before || handler.getPid() != before) return 1;
        if (fs::exists(pidFile)) return 2;
        for (int signal : {SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP})
            if (disposition("self", signal) != 'I') return 3;
        for (int signal : {SIGUSR1, SIGTERM, SIGINT, SIGPIPE, SIGALRM})
            if (disposition("self", signal) != 'C') return 4;
        if (status_field("self", "Umask") != "0022") return 5;
        // A broken pipe is reported to the writer instead of ending the process.
        int ends[2];
        if (pipe(ends) != 0) return 6;
        close(ends[0]);
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE) return 7;
        if (disposition("self", SIGPIPE) != 'C') return 8;
        // A stop is only noted; the same signal is ignored from then on.
        raise(SIGTERM);
        if (DaemonHandler::pendingStop() != SIGTERM) return 9;
        if (disposition("self", SIGTERM) != 'I' || disposition("self", SIGINT) != 'C') return 10;
        static int stoppedWith = 0;
        DaemonHandler::_stop_handler = [](int signal) { stoppedWith = signal; };
        if (!DaemonHandler::dispatchStop() || stoppedWith != SIGTERM) return 11;
        if (DaemonHandler::pendingStop() != 0 || DaemonHandler::dispatchStop()) return 12;
        // SIGALRM only interrupts what it meets.
        ualarm(20000, 0);
        if (pause() != -1 || errno != EINTR) return 13;
        return 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(DaemonHandler, SetSignalHandlersInstallsItsColumnOnly) {
    ForkedChild child([] {
        // From the defaults, whatever this program inherited: a shell's background job
        // starts with SIGINT ignored, for one.
        for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP, SIGPIPE, SIGALRM, SIGCHLD, SIGUSR1,
                           SIGTERM, SIGINT})
            if (std::signal(signal, SIG_DFL) == SIG_ERR) return 4;
        DaemonHandler::setSignalHandlers();
        for (int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP})
            if (disposition("self", signal) != 'I') return 1;
        for (int signal : {SIGPIPE, SIGALRM})
            if (disposition("self", signal) != 'C') return 2;
        for (int signal : {SIGCHLD, SIGUSR1, SIGTERM, SIGINT})
            if (disposition("self", signal) != 'D') return 3;
        raise(SIGPIPE);  // survives
        return 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(DaemonHandler, TheDestructorIgnoresStopSignalsAndRemovesOnlyItsOwnPidFile) {
    TempDir dir;
    const std::string own = dir.file("own.pid");
    const std::string other = dir.write("other.pid", "1");
    ForkedChild child([&] {
        {
            DaemonHandler creator("own", true);
            creator.setPidFilename(own.c_str());
            creator.start(true);
            if (!fs::exists(own)) return 1;
            DaemonHandler bystander("other", true);
            bystander.setPidFilename(other.c_str());
        }
        if (fs::exists(own)) return 2;
        if (!fs::exists(other)) return 3;
        for (int signal : {SIGUSR1, SIGTERM, SIGINT, SIGPIPE})
            if (disposition("self", signal) != 'I') return 4;
        if (disposition("self", SIGALRM) != 'C') return 5;
        return 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(DaemonHandler, ThePidFileIsNamedAfterTheProcessUntilChanged) {
    SavedDispositions saved;
    DaemonHandler handler("qkname", true);
    EXPECT_EQ(handler.getPidFilename(), "/var/run/pelder/qkname.pid");
    EXPECT_EQ(handler.getPid(), getpid());
    handler.setPidFilename("/somewhere/else.pid");
    EXPECT_EQ(handler.getPidFilename(), "/somewhere/else.pid");
    handler.setPid(77);
    EXPECT_EQ(handler.getPid(), 77);
}

TEST(DaemonHandler, StopSignalsOnlyARunningProcessOfThisProgram) {
    SavedDispositions saved;
    TempDir dir;
    const std::string pidFile = dir.file("qks.pid");
    DaemonHandler handler("qks", true);
    handler.setPidFilename(pidFile.c_str());

    // No file, no number, no process: nothing to stop.
    EXPECT_EQ(handler.readPidFile(), 0);
    EXPECT_FALSE(handler.isRunning());
    handler.stop(true);
    for (const char* text : {"", "abc", "0", "-5"}) {
        dir.write("qks.pid", text);
        EXPECT_FALSE(handler.isRunning()) << text;
        handler.stop(true);
    }
    dir.write("qks.pid", "123");
    EXPECT_EQ(handler.readPidFile(), 123);

    // Processes of this program: SIGTERM, or SIGKILL when forced.
    for (bool force : {false, true}) {
        Sleeper process;
        ASSERT_TRUE(process.started());
        dir.write("qks.pid", std::to_string(process.pid()));
        EXPECT_TRUE(handler.isRunning());
        handler.stop(force);
        EXPECT_EQ(process.endedBy(), force ? SIGKILL : SIGTERM);
    }

    // A number that has gone to another program: left alone.
    pid_t other = 0;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    dir.write("qks.pid", std::to_string(other));
    EXPECT_FALSE(handler.isRunning());
    handler.stop(true);
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0);  // still running
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

TEST(DaemonHandler, CreatingThePidFileNeverOverwritesARunningInstanceOrFollowsALink) {
    SavedDispositions saved;
    TempDir dir;
    const std::string folder = dir.file("pelder");
    const std::string pidFile = folder + "/qkc.pid";
    const std::string mine = std::to_string(getpid());
    const mode_t mask = umask(022);  // as a started daemon has it
    {
        DaemonHandler handler("qkc", true);
        handler.setPidFilename(pidFile.c_str());
        handler.createPidFile();  // makes the missing folder too
        EXPECT_EQ(TempDir::read(pidFile), mine);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
    }
    umask(mask);
    EXPECT_FALSE(fs::exists(pidFile));

    // Another instance runs: its file stays, and this handler does not remove it.
    {
        Sleeper running;
        ASSERT_TRUE(running.started());
        dir.write("pelder/qkc.pid", std::to_string(running.pid()));
        {
            DaemonHandler handler("qkc", true);
            handler.setPidFilename(pidFile.c_str());
            handler.createPidFile();
        }
        EXPECT_EQ(TempDir::read(pidFile), std::to_string(running.pid()));
    }

    // A file left by a daemon that has ended is replaced.
    {
        Sleeper ended;
        ASSERT_TRUE(ended.started());
        const pid_t gone = ended.pid();
        kill(gone, SIGKILL);
        ended.endedBy();
        dir.write("pelder/qkc.pid", std::to_string(gone));
        DaemonHandler handler("qkc", true);
        handler.setPidFilename(pidFile.c_str());
        handler.createPidFile();
        EXPECT_EQ(TempDir::read(pidFile), mine);
    }

    // A link put in its place is replaced, never written through.
    const std::string target = dir.write("target", "keep");
    fs::create_symlink(target, pidFile);
    {
        DaemonHandler handler("qkc", true);
        handler.setPidFilename(pidFile.c_str());
        handler.createPidFile();
        EXPECT_FALSE(fs::is_symlink(pidFile));
        EXPECT_EQ(TempDir::read(pidFile), mine);
    }
    EXPECT_EQ(TempDir::read(target), "keep");
}

// The names of the folder's entries that were written to, from the events of an inotify
// watch; "!" when the events could not be read.
std::vector<std::string> written_names(int watch) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const ssize_t length = read(watch, buffer, sizeof buffer);
        if (length < 0 && errno == EAGAIN) return names;
        if (length <= 0) return {"!"};
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0 && event->len > 0)
                names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST(DaemonHandler, ThePidFileAppearsOnlyWithItsNumber) {
    // An instance that starts meanwhile must never find the file without the number and
    // take it for one left by a daemon that has ended: nothing is written to the file once
    // it has its name.
    SavedDispositions saved;
    TempDir dir;
    const std::string pidFile = dir.file("qkw.pid");
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_NE(watch, -1);
    ASSERT_NE(inotify_add_watch(watch, dir.path().c_str(), IN_MODIFY | IN_CLOSE_WRITE), -1);
    {
        DaemonHandler handler("qkw", true);
        handler.setPidFilename(pidFile.c_str());
        handler.createPidFile();
        EXPECT_EQ(TempDir::read(pidFile), std::to_string(getpid()));
        const std::vector<std::string> written = written_names(watch);
        EXPECT_EQ(std::count(written.begin(), written.end(), "qkw.pid"), 0);
        EXPECT_EQ(std::count(written.begin(), written.end(), "!"), 0);
        // Nothing else is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    close(watch);
    EXPECT_FALSE(fs::exists(pidFile));
}

TEST(DaemonHandler, APidFileNamingThisVeryProcessIsItsOwn) {
    // Left by an earlier process that had the same number (a restarted container gives its
    // daemon the same pid each time): taken over, and removed when the handler goes.
    SavedDispositions saved;
    TempDir dir;
    const std::string pidFile = dir.write("qko.pid", std::to_string(getpid()));
    {
        DaemonHandler handler("qko", true);
        handler.setPidFilename(pidFile.c_str());
        handler.createPidFile();
        EXPECT_EQ(TempDir::read(pidFile), std::to_string(getpid()));
    }
    EXPECT_FALSE(fs::exists(pidFile));
}

}  // namespace
