// File systems a test mounts inside its own temporary folder (see test_mounts.h).
#include "tests/support/test_mounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/sshd_peer.h"
#include "tests/support/tied_child.h"

namespace qk::test {

namespace fs = std::filesystem;

namespace {

// Whether `point` is a mount point in this program's mount table (/proc/self/mountinfo: the
// fifth field; the test's paths hold no character the table escapes).
bool mounted_at(const fs::path& point) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (field == point.string()) return true;
    }
    return false;
}

// The first line of a file, or "" (what a failed bindfs wrote).
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

void hand_over(const fs::path& folder, uid_t owner) {
    if (owner == 0 || geteuid() != 0) return;
    (void)lchown(folder.c_str(), owner, owner);
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        (void)lchown(entry.path().c_str(), owner, owner);
}

// Undoes the mount at `point`: at once when nothing holds it, else lazily (it goes when the
// last file open there closes). A plain user's FUSE mount is undone by fusermount.
void unmount(const fs::path& point) {
    if (geteuid() == 0) {
        if (umount2(point.c_str(), 0) != 0 && errno == EBUSY) (void)umount2(point.c_str(), MNT_DETACH);
        return;
    }
    for (const char* lazily : {"-u", "-uz"}) {
        const pid_t child = fork();
        if (child == 0) {
            execlp("fusermount", "fusermount", lazily, point.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
    }
}

}  // namespace

std::string mount_kind_name(MountKind kind) {
    switch (kind) {
        case MountKind::Plain: return "plain folder (control)";
        case MountKind::BindfsForcedOwner: return "bindfs forced owner";
        case MountKind::BindfsRootSquash: return "bindfs root-squash map";
        case MountKind::OverlayLower: return "overlay lower layer";
        case MountKind::BindfsAllOpen: return "bindfs all open";
        case MountKind::Ntfs: return "ntfs-3g";
        case MountKind::BindfsSmallBacking: return "bindfs over a small tmpfs";
        case MountKind::NtfsPermissions: return "ntfs-3g -o permissions";
        case MountKind::FatOpen: return "fusefat umask=0";
        case MountKind::Exfat: return "exfat-fuse";
        case MountKind::Vfat: return "vfat";
        case MountKind::OverlayRedirectDir: return "overlay redirect_dir=on";
        case MountKind::Sshfs: return "sshfs";
    }
    return "?";
}

TestMount::TestMount(MountKind kind, const fs::path& folder, const std::function<void(const fs::path&)>& fill,
                     uid_t owner)
    : kind_(kind) {
    if (kind == MountKind::Plain) {
        path_ = folder / "plain";
        fs::create_directories(path_);
        if (fill) fill(path_);
        hand_over(folder, owner);
        return;
    }
    if (kind == MountKind::OverlayLower || kind == MountKind::OverlayRedirectDir) {
        for (const char* layer : {"lower", "upper", "work", "merged"}) fs::create_directories(folder / layer);
        if (fill) fill(folder / "lower");
        hand_over(folder, owner);  // the upper layer's root is the merged folder's
        mountOverlay(folder);
        return;
    }
    if (kind == MountKind::Ntfs || kind == MountKind::NtfsPermissions || kind == MountKind::FatOpen ||
        kind == MountKind::Exfat || kind == MountKind::Vfat) {
        // Filled through the mount: an image has no folder of its own to fill before.
        path_ = folder / "mnt";
        fs::create_directories(path_);
        mountImage(folder);
        if (!mounted()) return;
        if (fill) fill(path_);
        hand_over(path_, owner);
        return;
    }
    const fs::path back = folder / "back";
    fs::create_directories(back);
    if (kind == MountKind::Sshfs) {
        // The backing folder as this machine's own sshd serves it.
        if (fill) fill(back);
        hand_over(folder, owner);
        path_ = folder / "mnt";
        fs::create_directories(path_);
        sshd_ = std::make_unique<SshdPeer>(folder / "sshd");
        why_ = sshd_->why();
        if (mounted()) mountFuse(sshd_->sshfs_words(back, path_), folder / "sshfs.log");
        if (!mounted() && !sshd_->said().empty()) why_ += " (sshd: " + sshd_->said() + ")";
        return;
    }
    if (kind == MountKind::BindfsSmallBacking) {
        if (geteuid() != 0) {
            why_ = "no small backing file system: only root mounts one here, and this test runs as uid " +
                   std::to_string(geteuid());
            return;
        }
        const std::string size = "size=" + std::to_string(kSmallBackingBytes);
        if (mount("tmpfs", back.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            why_ = std::string("no small backing file system: tmpfs refused: ") + std::strerror(errno);
            return;
        }
        backingMount_ = back;
    }
    if (fill) fill(back);
    hand_over(folder, owner);
    const char* options = kind == MountKind::BindfsForcedOwner ? "--force-user=nobody --force-group=nogroup"
                          : kind == MountKind::BindfsAllOpen   ? "--perms=a+rwX"
                                                               : "--map=0/65534:@0/@65534";
    mountBindfs(back, options);
}

void TestMount::mountOverlay(const fs::path& folder) {
    path_ = folder / "merged";
    if (geteuid() != 0) {
        why_ = "no overlay: only root mounts one here, and this test runs as uid " + std::to_string(geteuid());
        return;
    }
    const std::string options = "lowerdir=" + (folder / "lower").string() + ",upperdir=" +
                                (folder / "upper").string() + ",workdir=" + (folder / "work").string() +
                                (kind_ == MountKind::OverlayRedirectDir ? ",redirect_dir=on" : "");
    if (mount("overlay", path_.c_str(), "overlay", 0, options.c_str()) != 0) {
        why_ = std::string("no overlay: mount refused it: ") + std::strerror(errno);
        return;
    }
    kernelMount_ = true;
}

void TestMount::mountBindfs(const fs::path& back, const char* option) {
    std::vector<std::string> words = {"bindfs", "-f"};
    std::istringstream options(option);
    for (std::string word; options >> word;) words.push_back(word);
    words.push_back(back.string());
    path_ = back.parent_path() / "mnt";
    fs::create_directories(path_);
    words.push_back(path_.string());
    mountFuse(std::move(words), back.parent_path() / "bindfs.log");
}

// Mounts a fresh image of the kind at path_: NTFS and FAT through their FUSE programs, which a
// plain user may run where the program allows it (ntfs-3g here does not), vfat by the kernel.
void TestMount::mountImage(const fs::path& folder) {
    const bool root = geteuid() == 0;
    const std::string uid = std::to_string(geteuid());
    const fs::path image = folder / "image";
    if (kind_ == MountKind::Vfat) {
        std::ifstream known("/proc/filesystems");
        bool vfat = false;
        for (std::string line; std::getline(known, line);) vfat = vfat || line.ends_with("\tvfat");
        if (!vfat) {
            why_ = "no vfat: this machine's kernel has none (/proc/filesystems does not name it)";
            return;
        }
        if (!root) {
            why_ = "no vfat: only root mounts one here, and this test runs as uid " + uid;
            return;
        }
        if (!makeImage(image, {"mkfs.fat"}) || !attachLoop(image)) return;
        if (mount(loopDevice_.c_str(), path_.c_str(), "vfat", 0, "umask=0") != 0) {
            why_ = std::string("no vfat: mount refused it: ") + std::strerror(errno);
        } else {
            kernelMount_ = true;
        }
    } else if (kind_ == MountKind::FatOpen) {
        if (!makeImage(image, {"mkfs.fat"})) return;
        // As root open to other users too, as a stick plugged into a shared machine is.
        mountFuse({"fusefat", "-f", "-o", root ? "rw+,umask=0,allow_other" : "rw+,umask=0", image.string(),
                   path_.string()},
                  folder / "fusefat.log");
    } else if (kind_ == MountKind::Exfat) {
        if (!makeImage(image, {"mkfs.exfat"})) return;
        // Run by root, the program mounts a block device only.
        if (root && !attachLoop(image)) return;
        mountFuse({"mount.exfat-fuse", "-d", root ? loopDevice_ : image.string(), path_.string()},
                  folder / "exfat-fuse.log");
    } else {
        if (!root) {
            why_ = "no NTFS mount: only root mounts FUSE here, and this test runs as uid " + uid;
            return;
        }
        if (!makeImage(image, {"mkntfs", "-Q", "-F"})) return;
        mountFuse({"ntfs-3g", "-o", kind_ == MountKind::NtfsPermissions ? "no_detach,permissions" : "no_detach",
                   image.string(), path_.string()},
                  folder / "ntfs-3g.log");
    }
    // The mount holds the loop device now (or never will): it detaches when that ends.
    if (loop_ >= 0) close(loop_);
    loop_ = -1;
}

// A fresh file system in a sparse image of 64 MiB, quickly formatted.
bool TestMount::makeImage(const fs::path& image, std::vector<std::string> mkfs) {
    {
        std::ofstream make(image, std::ios::binary);
    }
    std::error_code ec;
    fs::resize_file(image, 64L << 20, ec);
    const std::string program = mkfs.front();
    const fs::path log = image.parent_path() / (program + ".log");
    mkfs.push_back(image.string());
    std::vector<char*> argv;
    for (std::string& word : mkfs) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)dup2(out, STDOUT_FILENO);
            (void)dup2(out, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        const char text[] = " is not installed\n";
        (void)!write(STDERR_FILENO, argv[0], strlen(argv[0]));
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        _exit(127);
    }
    int status = 0;
    if (ec || child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string said;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) said = line;  // its last word says why
        why_ = "no image: " + (ec ? ec.message() : said.empty() ? program + " failed" : said);
        return false;
    }
    return true;
}

bool TestMount::attachLoop(const fs::path& image) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    std::string failed = control < 0 ? "/dev/loop-control" : backing < 0 ? image.string() : "";
    int error = errno;
    // Another program may take the free device first: asked again, a few times.
    for (int attempt = 0; failed.empty() && attempt < 8; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            error = errno;
            failed = "a free loop device";
            break;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            failed = device;
            break;
        }
        struct loop_config config {};
        config.fd = static_cast<unsigned>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
            loop_ = fd;
            loopDevice_ = device;
            break;
        }
        error = errno;
        close(fd);
        if (error != EBUSY) failed = device;
    }
    if (control >= 0) close(control);
    if (backing >= 0) close(backing);
    if (loop_ < 0) {
        why_ = "no loop device for the image: " + (failed.empty() ? std::string("every one was taken") : failed) +
               ": " + std::strerror(error);
        return false;
    }
    return true;
}

void TestMount::mountFuse(std::vector<std::string> words, const fs::path& log) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        why_ = errno == ENOENT ? "no FUSE mount: there is no /dev/fuse"
                               : "no FUSE mount: /dev/fuse may not be opened by uid " + std::to_string(geteuid());
        return;
    }
    // Watched before the program starts, so that no change of the table is missed.
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // In the foreground, tied to the program: told to end (SIGTERM) with it, it undoes the
    // mount as it ends.
    std::unique_ptr<TiedChild> program;
    try {
        program = std::make_unique<TiedChild>(
            [&] {
                const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (out >= 0) {
                    (void)dup2(out, STDOUT_FILENO);
                    (void)dup2(out, STDERR_FILENO);
                }
                execvp(argv[0], argv.data());
                const char text[] = " is not installed\n";
                (void)!write(STDERR_FILENO, argv[0], strlen(argv[0]));
                (void)!write(STDERR_FILENO, text, sizeof text - 1);
                _exit(127);
            },
            SIGTERM);
    } catch (const std::exception& e) {
        why_ = std::string("no FUSE mount: ") + e.what();
    }
    if (!program || table < 0) {
        if (why_.empty()) why_ = std::string("no FUSE mount: ") + std::strerror(errno);
        if (table >= 0) close(table);
        return;
    }
    const pid_t child = program->pid();
    fuse_ = std::move(program);
    // Waits for the mount to appear in the table or the program to end; a bound on the wait
    // only keeps a hung program from hanging the test.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool appeared = false;
    for (int changes = 0; changes < 1000 && !(appeared = mounted_at(path_)); ++changes) {
        struct pollfd watched[2] = {{table, POLLPRI, 0}, {ended, POLLIN, 0}};
        if (poll(watched, 2, 60000) <= 0 || (watched[1].revents & POLLIN) != 0) break;
    }
    close(table);
    if (ended >= 0) close(ended);
    if (!appeared) {
        fuse_->end(SIGTERM);
        fuse_.reset();
        const std::string said = first_line(log);
        why_ = "no FUSE mount: " + words[0] + " did not mount" + (said.empty() ? std::string() : ": " + said);
    }
}

TestMount::~TestMount() {
    if (kernelMount_ || fuse_) unmount(path_);
    // Unmounted, it ends by itself; lazily unmounted, it is told to.
    if (fuse_) fuse_->end(SIGTERM);
    if (!backingMount_.empty()) unmount(backingMount_);
    if (loop_ >= 0) close(loop_);
}

}  // namespace qk::test
