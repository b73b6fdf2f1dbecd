// This machine's own sshd as the peer of an sshfs mount (see sshd_peer.h).
#include "tests/support/sshd_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/tied_child.h"

namespace qk::test {

namespace fs = std::filesystem;

namespace {

// The server, run by its absolute name as it requires in inetd mode.
constexpr const char* kSshd = "/usr/sbin/sshd";
// The name the client checks the host key under, whatever the port.
constexpr const char* kHostAlias = "qk-sshd-peer";

// The last line of a file that says something, or "".
std::string last_said(const fs::path& file) {
    std::ifstream in(file);
    std::string said;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) said = line;
    return said;
}

// Writes `text` where the child's standard error goes, safely in a forked child.
void say_in_child(const char* text) { (void)!write(STDERR_FILENO, text, strlen(text)); }

}  // namespace

SshdPeer::SshdPeer(const fs::path& folder) : folder_(folder) {
    if (geteuid() != 0) {
        why_ = "no sshd peer: it serves root's files, and this test runs as uid " + std::to_string(geteuid());
        return;
    }
    if (access(kSshd, X_OK) != 0) {
        why_ = std::string("no sshd peer: ") + kSshd + " is not installed (openssh-server)";
        return;
    }
    std::error_code ec;
    fs::create_directories(folder_, ec);
    fs::permissions(folder_, fs::perms::owner_all, ec);
    for (const char* key : {"host_key", "client_key"})
        if (!runs({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", (folder_ / key).string()},
                  "ssh-keygen"))
            return;
    {
        std::ofstream config(folder_ / "sshd_config");
        config << "HostKey " << (folder_ / "host_key").string() << "\n"
               << "AuthorizedKeysFile " << (folder_ / "client_key.pub").string() << "\n"
               << "AllowUsers root\nPermitRootLogin prohibit-password\nPubkeyAuthentication yes\n"
               << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
               // The test's folders lie below a folder everyone may write (/tmp).
               << "StrictModes no\nPidFile none\nLogLevel ERROR\nSubsystem sftp internal-sftp\n";
        std::ifstream hostKey(folder_ / "host_key.pub");
        std::ofstream known(folder_ / "known_hosts");
        known << kHostAlias << " " << hostKey.rdbuf();
        if (!config || !known) {
            why_ = "no sshd peer: its configuration could not be written in " + folder_.string();
            return;
        }
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        why_ = std::string("no sshd peer: no loopback port: ") + std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    serve();
}

SshdPeer::~SshdPeer() {
    if (listener_ >= 0) close(listener_);
    // A server still waiting for its connection, or serving one its client left, is ended.
}

// Runs a program to its end, its words in `words`; false, with why_ said, when it failed.
bool SshdPeer::runs(std::vector<std::string> words, const std::string& what) {
    const fs::path log = folder_ / (what + ".log");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)dup2(out, STDOUT_FILENO);
            (void)dup2(out, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        say_in_child("it is not installed (openssh-client)\n");
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = last_said(log);
    why_ = "no sshd peer: " + what + " failed" + (said.empty() ? std::string() : ": " + said);
    return false;
}

// Starts the server, which takes the first connection on the listener and serves it.
void SshdPeer::serve() {
    const std::string log = (folder_ / "sshd.log").string();
    std::vector<std::string> words = {kSshd, "-i", "-e", "-f", (folder_ / "sshd_config").string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int listener = listener_;
    try {
        server_ = std::make_unique<TiedChild>([&] {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out >= 0) (void)dup2(out, STDERR_FILENO);
            // Its unprivileged part needs the empty folder /run/sshd, which only a running
            // service makes: a /run of its own, in a mount namespace of its own, made private
            // first so that nothing of it reaches another.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
                mkdir("/run/sshd", 0755) != 0) {
                say_in_child("no /run/sshd of its own could be made\n");
                _exit(126);
            }
            const int connection = accept4(listener, nullptr, nullptr, 0);
            if (connection < 0 || dup2(connection, STDIN_FILENO) < 0 || dup2(connection, STDOUT_FILENO) < 0) {
                say_in_child("no connection\n");
                _exit(125);
            }
            execv(argv[0], argv.data());
            say_in_child("sshd did not start\n");
            _exit(127);
        });
    } catch (const std::exception& e) {
        why_ = std::string("no sshd peer: ") + e.what();
    }
    // The server holds the listener now.
    close(listener_);
    listener_ = -1;
}

std::vector<std::string> SshdPeer::sshfs_words(const fs::path& remote, const fs::path& point) const {
    std::vector<std::string> words = {"sshfs", "-f", "-F", "/dev/null", "-p", std::to_string(port_)};
    for (const std::string& option :
         {"IdentityFile=" + (folder_ / "client_key").string(), std::string("IdentitiesOnly=yes"),
          std::string("HostKeyAlias=") + kHostAlias, "UserKnownHostsFile=" + (folder_ / "known_hosts").string(),
          std::string("GlobalKnownHostsFile=/dev/null"), std::string("StrictHostKeyChecking=yes"),
          std::string("BatchMode=yes"), std::string("LogLevel=ERROR")}) {
        words.push_back("-o");
        words.push_back(option);
    }
    words.push_back("root@127.0.0.1:" + remote.string());
    words.push_back(point.string());
    return words;
}

std::string SshdPeer::said() const { return last_said(folder_ / "sshd.log"); }

}  // namespace qk::test
