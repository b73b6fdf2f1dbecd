// The making of folders on a drive whose times are coarse (FAT through fusefat, every folder
// open to all), and the owner probe's file where the look of it fails.
#include "device/folder_making.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/restore_place.h"
#include "device/restoring_user.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

// Named, not unnamed: the program's test files are compiled in batches, one unit each.
namespace folder_making {

// Armed by a test: the look (statx) of a file of the owner probe's fails (EIO), as ntfs-3g's
// default mount may fail it.
std::atomic<bool> probeLookFails{false};

bool probe_look_fails(int fd, const char* path, int flags)
{
    if (!probeLookFails.load() || (flags & AT_EMPTY_PATH) == 0 || path == nullptr || path[0] != '\0')
        return false;
    char shown[4096] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(self.c_str(), shown, sizeof shown - 1) <= 0)
        return false;
    const char* leaf = std::strrchr(shown, '/');
    return leaf != nullptr && std::strncmp(leaf + 1, ".qk-owner.", 10) == 0;
}

}  // namespace folder_making

// The test program's own statx: the system's call, or the failure a test armed.
extern "C" int statx(int dir, const char* path, int flags, unsigned int mask, struct statx* out)
{
    if (folder_making::probe_look_fails(dir, path, flags)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_statx, dir, path, flags, mask, out));
}

namespace folder_making {

namespace fs = std::filesystem;

// A FAT image of 8 MiB mounted through fusefat with umask 0 (every entry shows 0777, root's, as
// FAT keeps no owner or mode): modification times in 2-second steps, no birth time. Ended with
// the test (the program undoes the mount as it ends). Root only.
class FatMount {
public:
    explicit FatMount(const fs::path& folder) : path_(folder / "mnt")
    {
        fs::create_directories(path_);
        const fs::path image = folder / "fat.img";
        if (geteuid() != 0) {
            why_ = "no FAT mount: only root mounts FUSE here, and this test runs as uid " + std::to_string(geteuid());
            return;
        }
        if (run({"mkfs.fat", "-C", image.string(), "8192"}, folder / "mkfs.log") != 0) {
            why_ = "no FAT image: mkfs.fat failed or is not installed";
            return;
        }
        const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        std::vector<std::string> words = {"fusefat", "-f", "-o", "rw+,umask=0,allow_other", image.string(),
                                          path_.string()};
        const fs::path log = folder / "fusefat.log";
        fuse_ = std::make_unique<qk::test::TiedChild>([&] { exec(words, log); }, SIGTERM);
        // Waits for the mount to appear or the program to end; the bound only keeps a hung
        // program from hanging the test.
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, fuse_->pid(), 0));
        for (int changes = 0; changes < 1000 && !mounted(); ++changes) {
            struct pollfd watched[2] = {{table, POLLPRI, 0}, {ended, POLLIN, 0}};
            if (poll(watched, 2, 60000) <= 0 || (watched[1].revents & POLLIN) != 0)
                break;
        }
        if (table >= 0)
            close(table);
        if (ended >= 0)
            close(ended);
        if (!mounted()) {
            fuse_->end(SIGTERM);
            fuse_.reset();
            why_ = "no FAT mount: fusefat did not mount (is it installed?)";
        }
    }
    ~FatMount()
    {
        if (fuse_ && umount2(path_.c_str(), 0) != 0 && errno == EBUSY)
            (void)umount2(path_.c_str(), MNT_DETACH);
    }
    FatMount(const FatMount&) = delete;
    FatMount& operator=(const FatMount&) = delete;

    bool mounted() const
    {
        struct statfs st {};
        constexpr long kFuse = 0x65735546;
        return statfs(path_.c_str(), &st) == 0 && st.f_type == kFuse;
    }
    const fs::path& path() const { return path_; }
    const std::string& why() const { return why_; }

private:
    static void exec(std::vector<std::string>& words, const fs::path& log)
    {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)dup2(out, STDOUT_FILENO);
            (void)dup2(out, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    static int run(std::vector<std::string> words, const fs::path& log)
    {
        qk::test::TiedChild child([&] { exec(words, log); });
        const int status = child.wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path path_;
    std::string why_;
    std::unique_ptr<qk::test::TiedChild> fuse_;
};

// On FAT (fusefat, umask 0), whose folders' times go in 2-second steps, folders made in an odd
// second, where a folder's modification time shows the even second before the making: each is
// the folder made and held, in the top folder and in a folder made there, never refused as
// moved or replaced; nothing of the restore's own is left beside them.
TEST(FolderMakingOnACoarseDrive, AFolderMadeInAnOddSecondIsHeldAsMade)
{
    qk::test::TempDir dir;
    const FatMount fat(dir.path());
    if (!fat.mounted())
        GTEST_SKIP() << fat.why();
    dsk_set_restore_root(fat.path().string());
    int at = open(fat.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    for (const char* name : {"one", "two"}) {
        SCOPED_TRACE(name);
        // At the start of an odd second, so that the making falls within it.
        for (struct timespec now {}; clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                                     (now.tv_sec % 2 == 0 || now.tv_nsec > 300000000);)
            sched_yield();
        const MadeFolderOpen made = dsk_make_folder(at, name, 0755, true);
        ASSERT_EQ(made.how, FolderMaking::Made) << std::strerror(made.error);
        struct stat held {};
        struct stat there {};
        ASSERT_EQ(fstat(made.fd, &held), 0);
        ASSERT_EQ(fstatat(at, name, &there, AT_SYMLINK_NOFOLLOW), 0);
        EXPECT_EQ(held.st_ino, there.st_ino);
        close(at);
        at = made.fd;  // the next one goes into it
    }
    close(at);
    dsk_set_restore_root("");
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fat.path()))
        names.push_back(entry.path().lexically_relative(fat.path()).string());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "one/two"}));
}

// The owner probe's file, made under a name where the file system makes no unnamed file (FAT
// through fusefat), whose look fails (EIO, as ntfs-3g's default mount may fail it): removed by
// its descriptor's identity all the same, or named; never left unnamed.
TEST(OwnerProbe, AFileWhoseLookFailsIsRemovedOrNamed)
{
    qk::test::TempDir dir;
    const FatMount fat(dir.path());
    if (!fat.mounted())
        GTEST_SKIP() << fat.why();
    dsk_set_restore_root(fat.path().string());
    const int at = open(fat.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    qk::test::CapturedMessages messages;
    probeLookFails = true;
    const bool learned = dsk_probe_made(at);
    probeLookFails = false;
    EXPECT_FALSE(learned);
    close(at);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fat.path()))
        left.push_back(entry.path().filename().string());
    const std::size_t named = qk::test::count_messages(messages.texts, 4161, "DISK", 'E');
    EXPECT_TRUE(left.empty() || named == left.size()) << left.front() << " is left unnamed";
    dsk_set_restore_root("");
}

}  // namespace folder_making
