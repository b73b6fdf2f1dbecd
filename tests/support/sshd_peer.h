// This machine's own sshd as the peer of an sshfs mount: a network drive as users mount one,
// served over loopback by the real server. It listens on a port of 127.0.0.1 the kernel
// picks and serves the one connection it takes (sshd in inetd mode, root's sftp), with a host
// key, a client key and a configuration of its own in a folder the test made; the client
// checks the host key against the one made here. The server is tied to the test program.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qk::test {

class TiedChild;

class SshdPeer {
  public:
    // Makes the keys and the configuration in `folder` (made here; root's alone) and waits for
    // the connection. Only root: the server hands out root's files, and only root mounts FUSE
    // here.
    explicit SshdPeer(const std::filesystem::path& folder);
    ~SshdPeer();
    SshdPeer(const SshdPeer&) = delete;
    SshdPeer& operator=(const SshdPeer&) = delete;

    // Empty while the peer stands; otherwise why it could not, in one line.
    const std::string& why() const { return why_; }
    // The sshfs program's words that mount `remote` (a folder of this machine) at `point`
    // through this peer, in the foreground.
    std::vector<std::string> sshfs_words(const std::filesystem::path& remote,
                                         const std::filesystem::path& point) const;
    // The server's last word in its log ("" when it said nothing): why a mount failed.
    std::string said() const;

  private:
    bool runs(std::vector<std::string> words, const std::string& what);
    void serve();

    std::filesystem::path folder_;
    std::string why_;
    int listener_ = -1;
    int port_ = 0;
    std::unique_ptr<TiedChild> server_;
};

}  // namespace qk::test
