// csl::DaemonHandler: turns a service process into a daemon (detached from its terminal,
// in a session of its own, standard streams on /dev/null), routes the stop signals to one
// process-wide stop routine, and keeps the pid file "/var/run/pelder/" + process name +
// ".pid" through which another instance of the same program finds, tests and stops the
// running daemon.
//
// Signal policy:
//
//   signal                          start                 setSignalHandlers   destructor
//   SIGCHLD                         ignored               unchanged           unchanged
//   SIGTTOU, SIGTTIN, SIGTSTP, SIGHUP  ignored            ignored             unchanged
//   SIGUSR1, SIGTERM, SIGINT        daemon_stop           unchanged           ignored
//   SIGPIPE                         sigpipe_handle_main   sigpipe_handle_main ignored
//   SIGALRM                         sigx_handle_main      sigx_handle_main    unchanged
//
// The handlers only record what came: a stop signal is kept for the program, which calls
// dispatchStop from its own loop (a handler may interrupt the program anywhere, where
// output streams or the program's own state must not be touched). A broken pipe then makes
// the write report EPIPE instead of ending the process, and SIGALRM only interrupts a
// blocking call. Trace records go under motrace::tFILE.
#pragma once

#include <string>

namespace csl {

class DaemonHandler {
  public:
    // The pid file is "/var/run/pelder/" + processName + ".pid" until setPidFilename.
    DaemonHandler(std::string processName, bool foreground);
    // Ignores SIGUSR1, SIGTERM, SIGINT and SIGPIPE, and removes the pid file when this
    // object created it.
    ~DaemonHandler();
    DaemonHandler(const DaemonHandler&) = delete;
    DaemonHandler& operator=(const DaemonHandler&) = delete;

    // Ignores SIGCHLD; unless in the foreground, forks (the parent ends at once with exit
    // status 0, a failed fork or setsid ends the process with -1), and the child leads a new
    // session with its standard streams on /dev/null. Then installs the signal policy, sets
    // the file-creation mask to 022, and with `createPid` writes the pid file.
    void start(bool createPid);
    // Sends SIGKILL (`force`) or SIGTERM to the process of the pid file, when the file
    // names a running process of this same program; otherwise does nothing.
    void stop(bool force);
    // Whether the pid file names a running process of this same program.
    bool isRunning();

    // Creates the pid file's folder (mode 0755, a failure ignored) and the pid file, which
    // holds this process's id in decimal, no line end. The file is created anew, with its
    // number already in it, never through a symbolic link: a file left by a daemon that no
    // longer runs (or that names this very process) is replaced, one that names another
    // running instance is left alone. Failures are silent and leave the file unmarked, so
    // the destructor removes nothing.
    void createPidFile();
    // The number in the pid file; 0 when the file is missing or holds none.
    int readPidFile();
    void removePidFile();
    void setPidFilename(const char* name);
    const std::string& getPidFilename() const { return m_pidFileName; }
    void setPid(long pid) { m_pid = static_cast<int>(pid); }
    long getPid() const { return m_pid; }

    // Installs the signal policy's setSignalHandlers column without detaching.
    static void setSignalHandlers();

    // The program's stop routine, null at start; dispatchStop calls it with the signal.
    static void (*_stop_handler)(int);
    // The stop signal received and not yet dispatched; 0 when none.
    static int pendingStop();
    // When a stop signal is pending: flushes all output streams, then calls _stop_handler
    // with the signal (when one is set), and returns true; the signal is then no longer
    // pending. False when none is pending.
    static bool dispatchStop();

  private:
    // Whether the pid file names a running process of this program other than this one.
    bool namesAnotherInstance();

    bool m_foreground;
    std::string m_pidFileName;
    int m_pid;
    std::string m_processName;
    bool m_pidFileCreated = false;
};

}  // namespace csl

// Signal handlers of the policy. daemon_stop sets its signal to ignored (a second one is
// not handled again) and records it as the pending stop; the other two re-install
// themselves and do nothing else.
extern "C" void daemon_stop(int signal);
extern "C" void sigpipe_handle_main(int signal);
extern "C" void sigx_handle_main(int signal);
