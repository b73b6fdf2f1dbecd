// File systems a test mounts inside its own temporary folder, of the kinds users restore onto
// that show owners, modes or identities other than a local disk's: a FUSE mount (bindfs) that
// shows every entry as nobody's, one that shows what root makes as 65534's (as a root-squashed
// network share does), one that shows every entry open to all, an NTFS drive as ntfs-3g shows
// it by default (every entry 0777 root:root, as an external drive) and with `-o permissions`
// (owners and modes kept, as a drive shared between systems), FAT through FUSE with every
// folder open to all (a USB stick; modification times in 2-second steps) and through the
// kernel's vfat, exFAT through FUSE, an overlay whose lower layer holds what the test put
// there (a container's image; with redirect_dir=on, where renaming a lower folder copies it up),
// a FUSE mount over a backing file system so small that it fills, and a plain folder as the
// control. A mount is undone on every way out
// of the test, lazily when still busy; when it cannot be made, why is said in one line. A test
// killed leaves none behind: root's mounts lie in the test program's own mount namespace, and
// the FUSE program is tied to the test program (tied_child.h), and the loop device an image
// lies on detaches itself once no mount holds it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qk::test {

class TiedChild;
class SshdPeer;

enum class MountKind {
    Plain,              // no mount: a folder of the file system the test folder lies on
    BindfsForcedOwner,  // bindfs --force-user=nobody --force-group=nogroup
    BindfsRootSquash,   // bindfs --map=0/65534:@0/@65534
    OverlayLower,       // overlayfs: what the test put there lies in the lower layer
    BindfsAllOpen,      // bindfs --perms=a+rwX: every entry shows every right to everyone
    Ntfs,               // an NTFS image through ntfs-3g's default mount (root only)
    BindfsSmallBacking, // bindfs --map=0/65534:@0/@65534 over a tmpfs of kSmallBackingBytes (root only)
    NtfsPermissions,    // an NTFS image through ntfs-3g -o permissions (root only)
    FatOpen,            // a FAT image through fusefat -o umask=0: every entry 0777, times in 2-second steps
    Exfat,              // an exFAT image through exfat-fuse (as root on a loop device it detaches at the end)
    Vfat,               // a FAT image through the kernel's vfat, umask=0 (root only; a kernel without vfat has none)
    OverlayRedirectDir, // OverlayLower with redirect_dir=on: a lower-layer folder may be renamed (copied up then)
    Sshfs,              // sshfs of root's over this machine's sshd on loopback (sshd_peer.h; root only)
};

// The size of BindfsSmallBacking's backing file system.
inline constexpr long kSmallBackingBytes = 1L << 20;

// "ext4 control", "bindfs forced owner", ... (the control named by what it is: the type of
// the test folder's file system).
std::string mount_kind_name(MountKind kind);

class TestMount {
  public:
    // `fill` puts into the given folder what the mount is to show before it is mounted (the
    // backing folder, the overlay's lower layer, the plain folder itself); with `owner` set,
    // everything made below `folder`, the mount's own folders included, is handed to that
    // user and group, so that a restore as that user finds its copy there as its own.
    TestMount(MountKind kind, const std::filesystem::path& folder,
              const std::function<void(const std::filesystem::path&)>& fill, uid_t owner = 0);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // Whether the mount stands; otherwise why() says in one line why it could not be made.
    bool mounted() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // The folder the test writes into (the mount point, the overlay's merged folder).
    const std::filesystem::path& path() const { return path_; }

  private:
    void mountBindfs(const std::filesystem::path& back, const char* option);
    // Runs the FUSE program `words` (in the foreground) until its mount at path_ stands.
    void mountFuse(std::vector<std::string> words, const std::filesystem::path& log);
    void mountImage(const std::filesystem::path& folder);
    // A fresh image of 64 MiB made by `mkfs` (its words, the image's name last); false with why().
    bool makeImage(const std::filesystem::path& image, std::vector<std::string> mkfs);
    // The image attached to a free loop device that detaches itself once nothing holds it
    // (the FUSE program or the kernel mount); held through loop_ until the mount stands.
    bool attachLoop(const std::filesystem::path& image);
    void mountOverlay(const std::filesystem::path& folder);

    MountKind kind_;
    std::filesystem::path path_;
    std::string why_;
    std::unique_ptr<TiedChild> fuse_;  // the FUSE program, in the foreground
    bool kernelMount_ = false;
    std::filesystem::path backingMount_;  // a kernel mount under the FUSE mount, undone after it
    std::string loopDevice_;              // the loop device an image is attached to
    int loop_ = -1;                       // held until the mount holds the device itself
    std::unique_ptr<SshdPeer> sshd_;      // the server of an sshfs mount
};

}  // namespace qk::test
