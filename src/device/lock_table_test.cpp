// The lock test of a file its owner may not open: the system's lock table, read line by line,
// answers for the file's device and inode; a lock another process really holds is seen, and
// the restore replaces such a file only once the lock is gone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "device/disk_file.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(LockTable, ALineAnswersOnlyForAHeldLockOfAnotherProcessOnTheFile)
{
    const dev_t device = makedev(0x103, 0x2a);
    const ino_t inode = 123456;
    const pid_t self = 77;
    // Lines as the kernel prints them (fs/locks.c): device numbers in hexadecimal.
    const struct {
        const char* line;
        bool holds;
    } cases[] = {
        {"1: POSIX  ADVISORY  WRITE 1557 103:2a:123456 0 EOF", true},
        {"1: POSIX  ADVISORY  READ  1557 103:2a:123456 0 99", true},
        {"2: OFDLCK ADVISORY  READ  -1 103:2a:123456 0 EOF", true},
        {"3: POSIX  ADVISORY  WRITE 77 103:2a:123456 0 EOF", false},  // our own
        {"4: -> POSIX  ADVISORY  WRITE 1600 103:2a:123456 0 EOF", false},  // waiting
        {"5: FLOCK  ADVISORY  WRITE 1557 103:2a:123456 0 EOF", false},
        {"6: LEASE  ACTIVE    READ  1557 103:2a:123456 0 EOF", false},
        {"7: POSIX  ADVISORY  WRITE 1557 103:2a:1234567 0 EOF", false},  // another inode
        {"8: POSIX  ADVISORY  WRITE 1557 103:2b:123456 0 EOF", false},   // another device
        {"9: POSIX  ADVISORY  WRITE 1557 259:42:123456 0 EOF", false},   // decimal is not hex
        {"9: POSIX  ADVISORY  WRITE 1557 100000103:2a:123456 0 EOF", false},  // too wide
        {"9: POSIX  ADVISORY  WRITE 1557 103:10000002a:123456 0 EOF", false},
        // A number is the same in upper case or led by zeros; only the second word marks
        // a waiting request.
        {"9: POSIX  ADVISORY  WRITE 1557 0103:2A:0123456 0 EOF", true},
        {"9: POSIX  ADVISORY  WRITE 1557 103:2a:123456 0 EOF -> waiting", true},
        {"9:  -> POSIX  ADVISORY  WRITE 1600 103:2a:123456 0 EOF", false},  // deeper waiter
        {"10: POSIX  ADVISORY  WRITE 1557 103:2a:123456x 0 EOF", false},
        {"11: POSIX  ADVISORY  WRITE x 103:2a:123456 0 EOF", false},
        {"12: POSIX ADVISORY", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dsk_lock_line_holds(c.line, device, inode, self), c.holds) << c.line;
}

TEST(LockTable, ALockAnotherProcessHoldsOnAFileNobodyMayReadIsSeen)
{
    qk::test::TempDir dir;
    const std::string path = dir.write("none", "bytes");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_FALSE(dsk_locked_by_other(st.st_dev, st.st_ino));

    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);  // the release is the parent's end closing
        const int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
        const char answer = held ? 'y' : 'n';
        (void)!write(ready[1], &answer, 1);
        char wait = 0;
        (void)!read(release[0], &wait, 1);
        _exit(held ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    close(ready[1]);
    close(release[0]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_TRUE(dsk_locked_by_other(st.st_dev, st.st_ino));
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(dsk_locked_by_other(st.st_dev, st.st_ino));
    close(ready[0]);
}

}  // namespace
