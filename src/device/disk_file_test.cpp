// The file streams against real files: backup access and sub-streams (with real extended
// attributes and POSIX ACLs), locks held by a forked child, and restore of every kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/disk_search_context.h"
#include "device/hard_link_table.h"
#include "records/merge_file_names.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "xattr/acl.h"
#include "tests/support/temp_dir.h"

using qk::test::CapturedMessages;
using qk::test::TempDir;

namespace {

// Drives backup and restore of single files through the dsk_bck_* calls, on real files made in a
// temporary folder, and checks contents, metadata and logged messages. A backup starts with find
// data for a path, which the access call turns into a handle and a header; sub-streams are then
// opened, read and closed one after another until none is left. A restore takes a header and a
// path, is fed sub-streams the same way, and is finished by its close. The hard-link table and the
// list of merged names are globals that both the restores and the tests touch.
UNIX_FIND_DATA find_data(const std::string& path)
{
    UNIX_FIND_DATA d;
    EXPECT_TRUE(dsk_test_find_data(path, d)) << path;
    return d;
}

// Reads a whole open sub-stream in pieces of `piece` bytes.
std::string read_stream(void* handle, std::uint64_t len, unsigned piece = 7)
{
    std::string out;
    std::vector<char> buf(piece + 1);
    while (out.size() < len) {
        // Reset on every turn, so a read that fails without setting it ends the loop instead of
        // repeating the last count. With 18 bytes in pieces of 7 the reads give 7, 7 and 4, and
        // the loop then stops on the length without asking again.
        unsigned got = 0;
        EXPECT_EQ(dsk_bck_read(handle, buf.data(), piece, &got, nullptr), 1);
        if (got == 0)
            break;
        out.append(buf.data(), got);
    }
    return out;
}

// Joins the two halves of the announced length. The high word is widened before the shift, as
// shifting a 32-bit value by 32 is undefined; high 1 and low 5 give 4294967301.
std::uint64_t len_of(const subStreamInfo& info)
{
    return (static_cast<std::uint64_t>(info.len.GetHigh()) << 32) | info.len.GetLow();
}

// A copy of what one sub-stream delivered, so the tests can still look at it after the sub-stream
// and its handle are closed.
struct Stream {
    short seq;
    short type;
    std::string name;
    std::string bytes;
};

// Every sub-stream of a backup handle, then the final answer's code.
std::vector<Stream> backup_all(void* handle, unsigned piece = 7)
{
    std::vector<Stream> streams;
    for (;;) {
        // A fresh request each turn: the open call writes the number of the stream it found over
        // kStreamNext, so a reused record would ask for that number again.
        subStreamInfo info;
        info.seq = kStreamNext;
        // 1 means a sub-stream was opened, 0 that none is left. A refusal, -1, also ends the loop
        // but fails the expectation below.
        const int rc = dsk_bck_opensubstream(handle, &info);
        if (rc != 1) {
            EXPECT_EQ(rc, 0);
            break;
        }
        // The stream is read to its announced length before it is closed, and closed before the
        // next one is asked for.
        streams.push_back({info.seq, info.type, info.name, read_stream(handle, len_of(info), piece)});
        EXPECT_EQ(dsk_bck_closesubstream(handle), 1);
    }
    return streams;
}

// Probes by setting an attribute and taking it away again, so the file is left without it and the
// streams counted later are not changed by the probe. The file has to exist and be writable.
bool has_user_xattrs(const std::string& path)
{
    return setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0 &&
           removexattr(path.c_str(), "user.probe") == 0;
}

// The ACL's listing with users and groups by number (-n): a name is looked up when the
// listing is made, so an account made meanwhile by a test beside this one would change it.
std::string getfacl(const std::string& path)
{
    // -c leaves out the header lines, which name the file and its owner, so the listings of two
    // different files can be compared as text. The path stands between single quotes and must not
    // contain one itself.
    const std::string command = "getfacl -c -p -n '" + path + "' 2>/dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr)
        out += line;
    if (pipe != nullptr)
        pclose(pipe);
    return out;
}

// A child that holds a write lock over the whole file until it is killed.
pid_t lock_in_child(const std::string& path)
{
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    // A separate process is needed because POSIX record locks never conflict within the process
    // that owns them. A forked child does not inherit such locks either, so it has to open the
    // file and take the lock itself.
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the parent, which would otherwise run or print twice.
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0)
            _exit(1);
        (void)write(ready[1], "x", 1);
        // The descriptor stays open while the child sleeps, since closing it would drop the lock.
        pause();
        _exit(0);
    }
    char c = 0;
    // The child sends its byte after it has the lock, so once that byte is here the caller can
    // rely on the file being locked.
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
}

// The wait does two things: it leaves no zombie behind, and it returns after the child has ended,
// when the kernel has already released its lock.
void end_child(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Clears the merged names and the hard-link table on both sides of each test, because they are
// global: names left by one test would make a later restore treat its target as part of another
// set of links. The folder is a member, so each test gets its own.
class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override { mrgVecFileName.clear(); thePhlMgr->clear(); }
    void TearDown() override { mrgVecFileName.clear(); thePhlMgr->clear(); }
    TempDir dir;
};

TEST_F(DiskFileTest, RegularFileWithAclAndTwoAttributesGivesStreamsInOrder)
{
    const std::string path = dir.write("f", "hello, backup data");
    if (!has_user_xattrs(path))
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    // Set in the order b, a, so that finding user.a first below shows an order by name and not by
    // creation.
    ASSERT_EQ(setxattr(path.c_str(), "user.b", "two", 3, 0), 0);
    ASSERT_EQ(setxattr(path.c_str(), "user.a", "one", 3, 0), 0);
    // A number instead of an account name works without such a user on the machine, and it can be
    // searched for in the security text below.
    ASSERT_EQ(std::system(("setfacl -m u:1234:r '" + path + "'").c_str()), 0);

    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    AccessChecksumRecord out;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, &out);
    ASSERT_NE(handle, nullptr);
    const auto* h = static_cast<nfs_fhdr*>(fh);
    // No earlier checksum was passed, so there is nothing to compare with and no part may be
    // marked unchanged.
    EXPECT_EQ(h->flags, kFhBackupAccess);
    EXPECT_EQ(h->mode, fd.mode);
    EXPECT_EQ(h->sizeLow, 18u);
    EXPECT_EQ(h->mtime.seconds, static_cast<std::int32_t>(fd.mtime));
    // The header packs a device number into one word, the major above 18 bits of minor: 8:1
    // becomes 8 * 262144 + 1 = 2097153.
    EXPECT_EQ(h->dev, (major(fd.status.st_dev) << 18) | minor(fd.status.st_dev));
    EXPECT_FALSE(out.checksum.IsNullHdrChecksum());

    const auto streams = backup_all(handle);
    // One security stream, one data stream and one stream for each of the two attributes, numbered
    // 10, 20, 30 and 30; the attributes share a number and are told apart by name.
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0].seq, 10);
    EXPECT_EQ(streams[0].type, 12);
    EXPECT_NE(streams[0].bytes.find("1234"), std::string::npos);
    EXPECT_EQ(streams[1].seq, 20);
    EXPECT_EQ(streams[1].type, 0);
    EXPECT_EQ(streams[1].bytes, "hello, backup data");
    EXPECT_EQ(streams[2].seq, 30);
    EXPECT_EQ(streams[2].type, 11);
    EXPECT_EQ(streams[2].name, "user.a");
    EXPECT_EQ(streams[3].name, "user.b");
    EXPECT_NE(streams[3].bytes.find("two"), std::string::npos);
    // The answer that no stream is left must also leave the handle with no current sub-stream.
    EXPECT_EQ(static_cast<DiskFile*>(handle)->streamInfo.seq, kStreamNone);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // Unchanged against itself: every part marked.
    const FileHdrChecksum prev = out.checksum;
    // The same record takes the new result, which is why the earlier checksum was copied out
    // first; otherwise input and output would be one object.
    handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, &prev, &out);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->flags,
              kFhBackupAccess | kFhDataUnchanged | kFhSecurityUnchanged | kFhAltDataUnchanged);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // Without ACLs and attributes: data only, security excluded.
    handle = dsk_bck_access_entry(&fd, kAccessForBackup | 0x400000, &fh, nullptr, &out);
    ASSERT_NE(handle, nullptr);
    // With the security left out the header has to say so, so that its absence is not taken for a
    // file without an ACL.
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->flags, kFhBackupAccess | kFhSecurityExcluded);
    const auto plain = backup_all(handle);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].seq, 20);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // Without a checksum record no attribute stream is offered.
    handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, &prev, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->flags & kFhDataUnchanged, 0);
    // The security and the data stream remain; the two attributes on the file are not offered,
    // although the flags did not exclude them.
    EXPECT_EQ(backup_all(handle).size(), 2u);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
}

TEST_F(DiskFileTest, ChecksumDataPartIsTheBigEndianHeaderWords)
{
    const std::string path = dir.write("f", "abc");
    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    AccessChecksumRecord out;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup | 0x400000, &fh, nullptr, &out);
    ASSERT_NE(handle, nullptr);
    // mtime, 0, 3, 0 as big-endian 32-bit words.
    const auto m = static_cast<std::uint32_t>(fd.mtime);
    // The bytes are shifted out by hand so that the expected value does not depend on the byte
    // order of the machine. The length of \"abc\" sits in the third word, whose last byte, at
    // index 11, is 3.
    const unsigned char data[16] = {static_cast<unsigned char>(m >> 24),
                                    static_cast<unsigned char>(m >> 16),
                                    static_cast<unsigned char>(m >> 8),
                                    static_cast<unsigned char>(m),
                                    0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
    // The other parts are left empty, since DataHeaderMatch is asked about the data part alone.
    const FileHdrChecksum expected(nullptr, 0, data, 16, nullptr, 0, nullptr, 0, nullptr,
                                   0, false);
    EXPECT_TRUE(expected.DataHeaderMatch(out.checksum));
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
}

TEST_F(DiskFileTest, SymlinkDeviceDirectoryAndSecurityInPieces)
{
    const std::string link = dir.file("l");
    ASSERT_EQ(symlink("some/target", link.c_str()), 0);
    UNIX_FIND_DATA fd = find_data(link);
    void* fh = nullptr;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    auto streams = backup_all(handle, 64);  // a link's target comes in one read
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].bytes, "some/target");
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // A target that fills the read buffer is refused, not cut.
    handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, nullptr);
    subStreamInfo info;
    info.seq = kStreamNext;
    ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
    // Exactly as long as \"some/target\", 11 bytes. readlink cannot tell a target that just fits
    // from one that was cut, so a full buffer has to count as too small.
    char small[11];
    unsigned got = 0;
    {
        CapturedMessages messages;
        // 0 is the failure answer of a read; the end of a stream is instead answered with 1 and a
        // count of 0.
        EXPECT_EQ(dsk_bck_read(handle, small, sizeof small, &got, nullptr), 0);
        EXPECT_EQ(messages.count(4151, "DISK", 'F'), 1u);
    }
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    UNIX_FIND_DATA null = find_data("/dev/null");
    handle = dsk_bck_access_entry(&null, kAccessForBackup | 0x400000, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    // /dev/null is device 1:3, packed like the file system's device number: 262144 + 3 = 262147.
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->rdev, (1u << 18) | 3u);
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->sizeLow, 0u);
    // Clears what the link's sub-stream left in the record before it is used for another handle.
    info = {};
    info.seq = kStreamNext;
    ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
    // A device still offers a data stream, although its size is 0; a folder, below, offers none
    // and is marked kFhNoData.
    EXPECT_EQ(info.seq, 20);
    EXPECT_EQ(dsk_bck_closesubstream(handle), 1);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    UNIX_FIND_DATA folder = find_data(dir.path().string());
    handle = dsk_bck_access_entry(&folder, kAccessForBackup | 0x400000, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<nfs_fhdr*>(fh)->flags & kFhNoData, kFhNoData);
    EXPECT_TRUE(backup_all(handle).empty());
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // The security text is delivered in pieces and then 0 bytes.
    const std::string path = dir.write("acl", "x");
    ASSERT_EQ(std::system(("setfacl -m u:4321:rw '" + path + "'").c_str()), 0);
    UNIX_FIND_DATA acl = find_data(path);
    handle = dsk_bck_access_entry(&acl, kAccessForBackup, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    // Copied from the handle before streaming, as the reference for the pieces read back. The cast
    // works because the opaque handle is a DiskFile.
    const std::string whole = static_cast<DiskFile*>(handle)->aclBuffer;
    info = {};
    info.seq = kStreamNext;
    ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
    ASSERT_EQ(info.seq, 10);
    // read_stream stops at the announced length, so the end of the stream has not been asked for
    // yet; the separate read below does that.
    EXPECT_EQ(read_stream(handle, len_of(info), 5), whole);
    char buf[5];
    EXPECT_EQ(dsk_bck_read(handle, buf, 5, &got, nullptr), 1);
    EXPECT_EQ(got, 0u);
    // The sub-stream is still open here; closing the handle has to cope with that and still
    // succeed.
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
}

TEST_F(DiskFileTest, SeekAndSecondOpenFailures)
{
    const std::string path = dir.write("f", "0123456789");
    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup | 0x400000, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    subStreamInfo info;
    info.seq = kStreamNext;
    ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
    // From offset 0 this skips \"0123\", so the 16-byte read that follows returns the 6 bytes
    // left. A short count is a success, not an error.
    EXPECT_EQ(dsk_bck_seek(handle, 4, SEEK_CUR), 1);
    char buf[16];
    unsigned got = 0;
    EXPECT_EQ(dsk_bck_read(handle, buf, sizeof buf, &got, nullptr), 1);
    EXPECT_EQ(std::string(buf, got), "456789");
    {
        CapturedMessages messages;
        // Seeking is accepted relative to the current position, as above, but not from the start.
        // The refusal also sets the handle's error state, which dsk_error reports.
        EXPECT_EQ(dsk_bck_seek(handle, 0, SEEK_SET), -1);
        EXPECT_EQ(messages.count(4799, "DISK", 'F'), 1u);
        EXPECT_EQ(messages.count(4150, "DISK", 'F'), 1u);
        EXPECT_EQ(dsk_error(handle), 1);
        // The data sub-stream was never closed, so this asks for a second one on the same handle
        // and is refused with -1.
        subStreamInfo again;
        again.seq = kStreamSecurity;
        EXPECT_EQ(dsk_bck_opensubstream(handle, &again), -1);
        EXPECT_EQ(messages.count(4144, "DISK", 'F'), 1u);
    }
    // The close still answers 1 after the failed calls: an earlier error on the handle does not
    // make the close itself fail.
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
}

TEST_F(DiskFileTest, SwappedFileAndLockHeldByChild)
{
    const std::string path = dir.write("f", "locked");
    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    const pid_t child = lock_in_child(path);
    {
        CapturedMessages messages;
        EXPECT_EQ(dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, nullptr), nullptr);
        EXPECT_EQ(messages.count(4950, "DISK", 'I', path), 1u);
        EXPECT_EQ(messages.count(4144, "DISK", 'F', path), 1u);
        // Checks the order of the two messages as well as their presence. A number that is not
        // found gives npos: on the left that is less than nothing, and on the right npos + 1 wraps
        // to 0, so either one missing fails the check.
        ASSERT_LT(messages.texts[0].find("4950"), messages.texts[1].find("4144") + 1);
    }
    // Flag 0x100 skips the test.
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup | kAccessNoLockTest, &fh,
                                        nullptr, nullptr);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);

    // Restore over the locked file: refused, file untouched.
    nfs_fhdr header = dsk_test_header(S_IFREG | 0644);
    {
        CapturedMessages messages;
        // The refusal has to come before the old file is cut or removed; the contents are read
        // back below, once the child is gone.
        EXPECT_EQ(dsk_bck_create(nullptr, path.c_str(), 0, &header, nullptr), nullptr);
        EXPECT_EQ(messages.count(4145, "DISK", 'F', path), 1u);
    }
    end_child(child);
    EXPECT_EQ(TempDir::read(path), "locked");

    // A file swapped for another after the walk saw it is not read.
    ASSERT_EQ(rename(dir.write("other", "other").c_str(), path.c_str()), 0);
    // The path exists again, but the find data still describes the old inode. The access has to
    // notice the difference instead of storing one file's contents under the other's metadata.
    CapturedMessages messages;
    EXPECT_EQ(dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(4144, "DISK", 'F', path), 1u);
}

TEST_F(DiskFileTest, BackupCloseRestoresTheAccessTimeOnly)
{
    const std::string path = dir.write("f", "data");
    const struct timespec old[2] = {{1000000, 0}, {2000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    // Taken after the times are set, because this record is where the close gets the access time
    // it puts back.
    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup | 0x400000, &fh, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    backup_all(handle);
    // Changed during the backup: the close must not hide it.
    const struct timespec changed[2] = {{3000000, 0}, {4000000, 0}};
    // Both times are moved to values of their own, so the checks can tell which one the close
    // wrote: the access time must return to 1000000 while the modification time stays at 4000000.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), changed, 0), 0);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000);
    EXPECT_EQ(st.st_mtime, 4000000);
}

// ---- restore ----

// Backs a file up and restores every sub-stream at `target`.
void copy_through_streams(const std::string& source, const std::string& target)
{
    UNIX_FIND_DATA fd = find_data(source);
    void* fh = nullptr;
    AccessChecksumRecord out;
    // The checksum record is passed although its result is not used: without one, no attribute
    // stream would be offered and the copy would lack the attributes.
    void* from = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, &out);
    ASSERT_NE(from, nullptr);
    const auto streams = backup_all(from, 64);
    // The backup's header goes straight into the restore, so the type, mode, owner and times of
    // the target all come from it.
    void* to = dsk_bck_create(nullptr, target.c_str(), 0, fh, nullptr);
    ASSERT_NE(to, nullptr);
    for (const Stream& s : streams) {
        subStreamInfo info;
        info.seq = s.seq == 30 ? 30 : s.seq;
        info.type = s.type;
        // A restore has to be told the length when the sub-stream is opened, before any byte of it
        // arrives.
        info.len = VBigInt(static_cast<std::uint64_t>(s.bytes.size()));
        ASSERT_EQ(dsk_bck_opensubstream(to, &info), 1);
        // In pieces of 3 bytes.
        for (std::size_t at = 0; at < s.bytes.size(); at += 3) {
            unsigned written = 0;
            // The last piece may be shorter. The 21 bytes of the regular file's text make 7 full
            // pieces, while 22 would end with a piece of 1.
            const unsigned n = static_cast<unsigned>(std::min<std::size_t>(3, s.bytes.size() - at));
            ASSERT_EQ(dsk_bck_write(to, s.bytes.data() + at, n, &written), 1) << s.seq;
            EXPECT_EQ(written, n);
        }
        ASSERT_EQ(dsk_bck_closesubstream(to), 1);
    }
    EXPECT_EQ(dsk_bck_close(from, nullptr), 1);
    EXPECT_EQ(dsk_bck_close(to, nullptr), 1);
}

TEST_F(DiskFileTest, RestoredRegularFileMatchesSource)
{
    const std::string source = dir.write("src", "the restored contents");
    ASSERT_EQ(chmod(source.c_str(), 0751), 0);
    // Giving a file away needs root. Without it the owner stays that of the test's own user, and
    // the comparison of the ids below still holds.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(source.c_str(), 1234, 4321), 0);
    }
    const bool xattrs = has_user_xattrs(source);
    if (xattrs) {
        ASSERT_EQ(setxattr(source.c_str(), "user.k", "value", 5, 0), 0);
    }
    // Set after the chmod: on a file with an ACL, the group bits of chmod change the ACL's mask
    // instead of the owning group's entry.
    ASSERT_EQ(std::system(("setfacl -m u:2345:rx '" + source + "'").c_str()), 0);
    const struct timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    // A longer old file is cut where the restored data ends.
    const std::string target = dir.write("dst", std::string(100, 'o'));
    copy_through_streams(source, target);
    struct stat a {}, b {};
    ASSERT_EQ(lstat(source.c_str(), &a), 0);
    // Taken before the contents are read back, since reading the target could move its access time
    // away from the restored one.
    ASSERT_EQ(lstat(target.c_str(), &b), 0);
    EXPECT_EQ(TempDir::read(target), "the restored contents");
    // The whole mode is compared, file type included, not just the permission bits.
    EXPECT_EQ(a.st_mode, b.st_mode);
    EXPECT_EQ(a.st_uid, b.st_uid);
    EXPECT_EQ(a.st_gid, b.st_gid);
    EXPECT_EQ(b.st_mtime, 1600000000);
    EXPECT_EQ(b.st_atime, 1500000000);
    EXPECT_EQ(getfacl(source), getfacl(target));
    if (xattrs) {
        char value[16] = {};
        EXPECT_EQ(getxattr(target.c_str(), "user.k", value, sizeof value), 5);
        EXPECT_STREQ(value, "value");
    }
}

TEST_F(DiskFileTest, HardLinksAreCleanedUpAndRelinked)
{
    const std::string target = dir.write("t", "old");
    const std::string l1 = dir.file("l1");
    const std::string l2 = dir.file("l2");
    ASSERT_EQ(link(target.c_str(), l1.c_str()), 0);
    ASSERT_EQ(link(target.c_str(), l2.c_str()), 0);
    std::string scan = dir.path().string();
    // The table must be filled while all three names still share one inode. The restore finds l1
    // and l2 through it; a link missing from the table is left alone, as
    // MoreLinksThanTheBackupNamesIsReported shows.
    ASSERT_EQ(thePhlMgr->scan(scan, false, true, true, nullptr), 1);
    mrgVecFileName = {target};

    nfs_fhdr h = dsk_test_header(S_IFREG | 0644);
    void* to = dsk_bck_create(nullptr, target.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    // Announces 3 bytes, the length of \"new\". The sub-stream is not closed by itself; the close
    // of the handle finishes it.
    ASSERT_EQ(dsk_test_open_data(to, 3), 1);
    unsigned written = 0;
    ASSERT_EQ(dsk_bck_write(to, "new", 3, &written), 1);
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);

    // The restore adds the links it found in the table to the names already in the list, behind
    // the target.
    EXPECT_EQ(mrgVecFileName, (std::vector<std::string>{target, l1, l2}));
    struct stat st {}, s1 {}, s2 {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    ASSERT_EQ(stat(l1.c_str(), &s1), 0);
    ASSERT_EQ(stat(l2.c_str(), &s2), 0);
    // Three names and no more: a leftover temporary link, or a name that was not linked again,
    // would change the count.
    EXPECT_EQ(st.st_nlink, 3u);
    EXPECT_EQ(s1.st_ino, st.st_ino);
    EXPECT_EQ(s2.st_ino, st.st_ino);
    EXPECT_EQ(TempDir::read(l2), "new");
}

TEST_F(DiskFileTest, SymlinksFifosSocketsAndDevices)
{
    // A symbolic link replaces whatever is there; its target may arrive in pieces.
    const std::string link = dir.write("link", "a plain file");
    nfs_fhdr h = dsk_test_header(S_IFLNK | 0777);
    void* to = dsk_bck_create(nullptr, link.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    // The pieces are collected until the sub-stream is closed, because a symbolic link can only be
    // created with its complete target.
    ASSERT_EQ(dsk_test_open_data(to, 9), 1);
    unsigned written = 0;
    ASSERT_EQ(dsk_bck_write(to, "the/", 4, &written), 1);
    ASSERT_EQ(dsk_bck_write(to, "goal", 4, &written), 1);
    ASSERT_EQ(dsk_bck_closesubstream(to), 1);
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
    // Zeroed because readlink writes no terminating null; the string comparison depends on the
    // zero after the 8 bytes.
    char target[64] = {};
    ASSERT_EQ(readlink(link.c_str(), target, sizeof target), 8);
    EXPECT_STREQ(target, "the/goal");

    // A FIFO is made where nothing is, and replaces one that stands (its mode and times
    // those recorded), as a file is replaced; nothing is passed over.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Starts from an empty header so that nothing of the link's remains in it.
    h = {};
    h.mode = S_IFIFO | 0640;
    h.mtime.seconds = 1234567;
    struct stat st {};
    // The first name holds a FIFO with mode 0600 and the second holds nothing. Both must end with
    // mode 0640, so a standing FIFO that was simply kept would be noticed.
    for (const std::string& name : {fifo, dir.file("fifo2")}) {
        CapturedMessages messages;
        to = dsk_bck_create(nullptr, name.c_str(), 0, &h, nullptr);
        ASSERT_NE(to, nullptr) << name;
        ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtime, 1234567);
        EXPECT_EQ(messages.count(4451, "DISK", 'E'), 0u);
    }

    h.mode = S_IFSOCK | 0755;
    {
        CapturedMessages messages;
        // A socket is passed over: there is no handle, but the message is informational and not an
        // error, unlike a failed create.
        EXPECT_EQ(dsk_bck_create(nullptr, dir.file("sock").c_str(), 0, &h, nullptr), nullptr);
        EXPECT_EQ(messages.count(4466, "DISK", 'I'), 1u);
    }

    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    h.mode = S_IFCHR | 0620;
    // The word in the header and the system's dev_t are laid out differently, so the restore has
    // to unpack 262147 into 1 and 3 before it makes the node.
    h.rdev = (1u << 18) | 3u;
    const std::string node = dir.file("null");
    to = dsk_bck_create(nullptr, node.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
    ASSERT_EQ(lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(st.st_mode & 07777, 0620u);
}

TEST_F(DiskFileTest, SkippedAttributeStreamAndBadCodes)
{
    nfs_fhdr h = dsk_test_header(S_IFREG | 0600);
    const std::string path = dir.file("f");
    // The flag is given to the restore here: an attribute stream that arrives all the same is to
    // be taken in and dropped.
    void* to = dsk_bck_create(nullptr, path.c_str(), 0x400000, &h, nullptr);
    ASSERT_NE(to, nullptr);
    subStreamInfo info;
    info.seq = kStreamAltData;
    info.len = VBigInt(5u);
    ASSERT_EQ(dsk_bck_opensubstream(to, &info), 1);
    unsigned written = 0;
    EXPECT_EQ(dsk_bck_write(to, "abcde", 5, &written), 1);
    // The write reports all 5 bytes as taken, so the caller can pass the stream through as usual
    // without knowing that it is skipped.
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(dsk_bck_closesubstream(to), 1);
    {
        CapturedMessages messages;
        info.seq = kStreamReparse;
        // An unsupported stream number is refused when it is opened, before any data could be
        // written, and the message names it as 31.
        EXPECT_EQ(dsk_bck_opensubstream(to, &info), -1);
        EXPECT_EQ(messages.count(7242, "DISK", 'F'), 1u);
        EXPECT_EQ(messages.count(4145, "DISK", 'F'), 1u);
        EXPECT_EQ(messages.count(4942, "DISK", 'I', "31"), 1u);
    }
    // The refused sub-stream never opened: the close has nothing more to report.
    CapturedMessages closing;
    EXPECT_EQ(dsk_bck_close(to, nullptr), 1);
    EXPECT_EQ(closing.texts, std::vector<std::string>{});
    char value[8];
    EXPECT_LT(getxattr(path.c_str(), "user.x", value, sizeof value), 0);
}

// Restores a file with the given security text sent in three chunks; the close's answer.
int restore_with_acl(const std::string& path, const std::string& block)
{
    nfs_fhdr h = dsk_test_header(S_IFREG | 0640);
    void* to = dsk_bck_create(nullptr, path.c_str(), 0, &h, nullptr);
    EXPECT_NE(to, nullptr);
    // A function that returns a value cannot use ASSERT, so it leaves by hand. 0 differs from the
    // 1 the callers expect, which makes them fail too.
    if (to == nullptr)
        return 0;
    subStreamInfo info;
    info.seq = kStreamSecurity;
    info.len = VBigInt(static_cast<std::uint64_t>(block.size()));
    EXPECT_EQ(dsk_bck_opensubstream(to, &info), 1);
    // The last piece takes the remainder: 100 bytes are sent as 33, 33 and 34. The cuts fall
    // anywhere in the text, so no piece can be applied by itself.
    const std::size_t third = block.size() / 3;
    for (const std::string& piece :
         {block.substr(0, third), block.substr(third, third), block.substr(2 * third)}) {
        unsigned written = 0;
        EXPECT_EQ(dsk_bck_write(to, piece.data(), static_cast<unsigned>(piece.size()), &written),
                  1);
        EXPECT_EQ(written, piece.size());
    }
    EXPECT_EQ(dsk_bck_closesubstream(to), 1);
    return dsk_bck_close(to, nullptr);
}

TEST_F(DiskFileTest, SecurityChunksAppliedOnceAndForeignBlocksReportedOnce)
{
    const std::string source = dir.write("src", "");
    ASSERT_EQ(std::system(("setfacl -m u:3456:r,g:3457:rw '" + source + "'").c_str()), 0);
    std::string block;
    ASSERT_GE(csl::Unix::ACL::read(source, block), 0);
    ASSERT_NE(block.find("Solaris"), std::string::npos);

    const std::string target = dir.file("dst");
    EXPECT_EQ(restore_with_acl(target, block), 1);
    EXPECT_EQ(getfacl(source), getfacl(target));

    std::string foreign = block;
    // Both words have 7 letters, so the block keeps its length and differs in nothing but the
    // platform it names.
    foreign.replace(foreign.find("Solaris"), 7, "Windows");
    const bool before = csl::Unix::ACL::reportedPlatformMismatch;
    // The flag is static and outlives a single restore, so it may already be set by an earlier
    // one. It is cleared to make the message possible here and put back at the end.
    csl::Unix::ACL::reportedPlatformMismatch = false;
    CapturedMessages messages;
    for (const char* name : {"f1", "f2", "f3"})
        EXPECT_EQ(restore_with_acl(dir.file(name), foreign), 1);
    // Three files were restored with the foreign block but one warning is logged. The closes above
    // still answer 1: an ACL that does not fit the platform does not fail the file.
    EXPECT_EQ(messages.count(7245, "DISK", 'W'), 1u);
    EXPECT_EQ(messages.count(4156, "DISK", 'W'), 0u);
    csl::Unix::ACL::reportedPlatformMismatch = before;
}

// An empty record of a stream reaches the write without a buffer (the restore's writer has
// no bytes to point at): a link's target and a security text take nothing from it.
TEST_F(DiskFileTest, EmptyRecordsOfTextStreamsComeWithoutABuffer)
{
    const std::string link = dir.file("link");
    nfs_fhdr h = dsk_test_header(S_IFLNK | 0777);
    void* to = dsk_bck_create(nullptr, link.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    ASSERT_EQ(dsk_test_open_data(to, 8), 1);
    // Starts at a value no write here can return, so an empty write that leaves the count
    // untouched is noticed.
    unsigned written = 99;
    // Empty records come both before the first byte and between the two halves; neither may end
    // the target or add to it.
    for (const char* piece : {static_cast<const char*>(nullptr), "the/", static_cast<const char*>(nullptr), "goal"}) {
        const unsigned size = piece == nullptr ? 0 : 4;
        EXPECT_EQ(dsk_bck_write(to, piece, size, &written), 1);
        EXPECT_EQ(written, size);
    }
    ASSERT_EQ(dsk_bck_closesubstream(to), 1);
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
    EXPECT_EQ(std::filesystem::read_symlink(link), "the/goal");

    const std::string source = dir.write("acl-source", "");
    ASSERT_EQ(std::system(("setfacl -m u:3456:r '" + source + "'").c_str()), 0);
    std::string block;
    ASSERT_GE(csl::Unix::ACL::read(source, block), 0);
    const std::string target = dir.file("acl-target");
    h = {};
    h.mode = S_IFREG | 0640;
    to = dsk_bck_create(nullptr, target.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    subStreamInfo info;
    info.seq = kStreamSecurity;
    info.len = VBigInt(static_cast<std::uint64_t>(block.size()));
    ASSERT_EQ(dsk_bck_opensubstream(to, &info), 1);
    // An empty record ahead of the text must not be taken for its end, and the one after it must
    // not disturb what was collected.
    EXPECT_EQ(dsk_bck_write(to, nullptr, 0, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(dsk_bck_write(to, block.data(), static_cast<unsigned>(block.size()), &written), 1);
    EXPECT_EQ(dsk_bck_write(to, nullptr, 0, &written), 1);
    ASSERT_EQ(dsk_bck_closesubstream(to), 1);
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
    EXPECT_EQ(getfacl(source), getfacl(target));
}

TEST_F(DiskFileTest, RestoreAccessAppliesStreamsToAnExistingFolder)
{
    const std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string source = dir.file("model");
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(std::system(("setfacl -m u:5678:rx '" + source + "'").c_str()), 0);
    std::string block;
    ASSERT_GE(csl::Unix::ACL::read(source, block), 0);

    UNIX_FIND_DATA fd = find_data(folder);
    void* none = nullptr;
    // Without kAccessForBackup the call prepares a restore, and the header pointer becomes an
    // input. With a null header there is nothing to restore from, so it is refused.
    EXPECT_EQ(dsk_bck_access_entry(&fd, 0, &none, nullptr, nullptr), nullptr);
    nfs_fhdr h = dsk_test_header(S_IFDIR | 0755);
    void* fh = &h;
    void* to = dsk_bck_access_entry(&fd, 0, &fh, nullptr, nullptr);
    ASSERT_NE(to, nullptr);
    // No descriptor is opened for the folder; the streams are applied to it by other means.
    EXPECT_EQ(static_cast<DiskFile*>(to)->fd, -1);
    subStreamInfo info;
    info.seq = kStreamSecurity;
    info.len = VBigInt(static_cast<std::uint64_t>(block.size()));
    ASSERT_EQ(dsk_bck_opensubstream(to, &info), 1);
    unsigned written = 0;
    ASSERT_EQ(dsk_bck_write(to, block.data(), static_cast<unsigned>(block.size()), &written), 1);
    // The security sub-stream is still open, and the close has to apply its text before it lets go
    // of the handle.
    ASSERT_EQ(dsk_bck_close(to, nullptr), 1);
    EXPECT_EQ(getfacl(source), getfacl(folder));
}

TEST_F(DiskFileTest, SpecialFileReplacesAnotherObject)
{
    const std::string path = dir.write("was-a-file", "x");
    nfs_fhdr h = dsk_test_header(S_IFIFO | 0600);
    // The path holds a regular file, which has to give way: a FIFO cannot be made over an existing
    // name.
    void* to = dsk_bck_create(nullptr, path.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(dsk_bck_close(to, nullptr), 1);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DiskFileTest, MoreLinksThanTheBackupNamesIsReported)
{
    const std::string target = dir.write("t", "old");
    ASSERT_EQ(link(target.c_str(), dir.file("other").c_str()), 0);
    // The list names one path while the file has two links, and the table is empty, so the restore
    // cannot tell where the second one is.
    mrgVecFileName = {target};
    nfs_fhdr h = dsk_test_header(S_IFREG | 0600);
    CapturedMessages messages;
    void* to = dsk_bck_create(nullptr, target.c_str(), 0, &h, nullptr);
    ASSERT_NE(to, nullptr);
    // Reported while the file is being created, and as an error that does not stop it: the handle
    // is returned and the restore goes on.
    EXPECT_EQ(messages.count(7654, "DISK", 'E', target), 1u);
    EXPECT_EQ(dsk_bck_close(to, nullptr), 1);
    // The other name is not in the table: it keeps the old contents.
    EXPECT_EQ(TempDir::read(dir.file("other")), "old");
}

// With kCreateIfFree an entry of any kind is made only where its name holds nothing; where
// anything stands (a file, a link, a folder, a FIFO) nothing is made, changed or logged, and
// the name comes back so the caller knows what held it.
TEST_F(DiskFileTest, CreateIfFreeMakesAnEntryOnlyWhereItsNameHoldsNothing)
{
    struct Standing {
        const char* name;
        mode_t kind;  // 0: nothing
    };
    // The link points to \"old\", which does not exist in the folder. A test for existence that
    // follows links would call that name free, so this case shows that the link itself counts.
    const Standing standing[] = {{"nothing", 0}, {"file", S_IFREG}, {"link", S_IFLNK},
                                 {"folder", S_IFDIR}, {"fifo", S_IFIFO}};
    for (const mode_t made : {S_IFREG, S_IFLNK, S_IFIFO}) {
        for (const Standing& s : standing) {
            // The kind is part of the name, so the 3 kinds times 5 states give 15 separate paths
            // in one folder.
            const std::string path = dir.file(std::string(s.name) + "-" + std::to_string(made));
            // write takes a name inside the folder, so the part after the last slash is cut from
            // the full path.
            const bool placed = s.kind == S_IFREG   ? !dir.write(path.substr(path.rfind('/') + 1), "old").empty()
                                : s.kind == S_IFLNK ? symlink("old", path.c_str()) == 0
                                : s.kind == S_IFDIR ? mkdir(path.c_str(), 0755) == 0
                                : s.kind == S_IFIFO ? mkfifo(path.c_str(), 0600) == 0
                                                    : true;
            ASSERT_TRUE(placed) << s.name;
            struct stat before {};
            const bool stood = lstat(path.c_str(), &before) == 0;
            nfs_fhdr h = dsk_test_header(made | 0640);
            CapturedMessages messages;
            // Filled beforehand to show that the call sets the name in both outcomes, made and
            // refused.
            std::string name = "unset";
            void* to = dsk_bck_create(nullptr, path.c_str(), kCreateIfFree, &h, &name);
            const std::string what = std::string(s.name) + " under kind " + std::to_string(made);
            EXPECT_EQ(name, path) << what;
            EXPECT_TRUE(messages.texts.empty()) << what;
            if (s.kind == 0) {
                ASSERT_NE(to, nullptr) << what;
                // A link comes into being with its target, so it needs a data stream before the
                // close; a file or a FIFO is complete without one.
                if (made == S_IFLNK) {
                    ASSERT_EQ(dsk_test_open_data(to, 4), 1);
                    unsigned written = 0;
                    ASSERT_EQ(dsk_bck_write(to, "goal", 4, &written), 1);
                    ASSERT_EQ(dsk_bck_closesubstream(to), 1);
                }
                ASSERT_EQ(dsk_bck_close(to, nullptr), 1) << what;
                struct stat st {};
                ASSERT_EQ(lstat(path.c_str(), &st), 0) << what;
                EXPECT_EQ(st.st_mode & S_IFMT, made) << what;
                continue;
            }
            EXPECT_EQ(to, nullptr) << what;
            struct stat after {};
            ASSERT_TRUE(stood);
            ASSERT_EQ(lstat(path.c_str(), &after), 0) << what;
            // The same inode and mode mean that the object was neither replaced nor changed. lstat
            // is used so that the link is judged itself and not its target.
            EXPECT_EQ(after.st_ino, before.st_ino) << what;
            EXPECT_EQ(after.st_mode, before.st_mode) << what;
            if (s.kind == S_IFREG) {
                EXPECT_EQ(TempDir::read(path), "old") << what;
            }
        }
    }
    // Nothing but the entries themselves: no temporary name was left beside one.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // All 15 paths hold something by now: 12 were placed before the call and 3 were made by it.
    EXPECT_EQ(entries, 15u);
}

// A real file at a path of exactly `length` bytes inside `dir`, made through folders of 200
// bytes a name.
std::string file_of_length(const TempDir& dir, std::size_t length)
{
    std::string path = dir.path().string();
    // Each turn adds 201 bytes, the slash included. From a folder path of 20 bytes to a length of
    // 2047, 9 folders leave 218 bytes. The subtraction is unsigned, so the wanted length has to
    // exceed the folder's path by at least 2.
    while (length - path.size() > 256) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directories(path);
    }
    // Between 56 and 256 bytes remain whenever a folder was added, so after the slash the last
    // name has 55 to 255 bytes, within the usual limit of 255 for one name.
    path += "/" + std::string(length - path.size() - 1, 'f');
    EXPECT_EQ(path.size(), length);
    std::ofstream(path) << "contents";
    return path;
}

// The handle holds names of up to 2,047 bytes: a longer one is refused with the name whole in
// the message (a name cut to what fits would be another file, most likely none).
TEST_F(DiskFileTest, ANameTooLongForTheHandleIsNamedWhole)
{
    // The last length that is accepted, the first that is refused, and one far beyond, which would
    // show a cut in the message more clearly.
    for (const std::size_t length : {2047u, 2048u, 3000u}) {
        SCOPED_TRACE(length);
        const std::string path = file_of_length(dir, length);
        UNIX_FIND_DATA fd = find_data(path);
        void* fh = nullptr;
        CapturedMessages messages;
        void* handle = dsk_bck_access_entry(&fd, kAccessForBackup, &fh, nullptr, nullptr);
        if (length < 2048) {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
            EXPECT_EQ(messages.texts, std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(messages.count(4144, "DISK", 'F'), 1u);
        // The full list is compared, so a shortened path, a missing system message or an
        // additional message would all fail.
        EXPECT_EQ(qk::test::shipped_texts(messages.texts),
                  (std::vector<std::string>{"Error opening the file " + path + " for reading.",
                                            "Operating-system message: File name too long"}));
    }
}

// So too a restore's name too long for the handle: refused before anything is made, the
// name whole in the message.
TEST_F(DiskFileTest, ARestoreNameTooLongForTheHandleIsNamedWhole)
{
    for (const std::size_t length : {2048u, 3000u}) {
        SCOPED_TRACE(length);
        // The path is the folder and one long name, and nothing is created there. With a folder
        // path of 20 bytes, 2048 takes a slash and 2027 letters.
        const std::string path = dir.path().string() + "/" +
                                 std::string(length - dir.path().string().size() - 1, 'f');
        ASSERT_EQ(path.size(), length);
        nfs_fhdr header = dsk_test_header(S_IFREG | 0644);
        CapturedMessages messages;
        EXPECT_EQ(dsk_bck_create(nullptr, path.c_str(), 0, &header, nullptr), nullptr);
        EXPECT_EQ(messages.count(4145, "DISK", 'F'), 1u);
        EXPECT_EQ(qk::test::shipped_texts(messages.texts),
                  (std::vector<std::string>{"Error opening the file " + path + " for writing.",
                                            "Operating-system message: File name too long"}));
    }
}

TEST_F(DiskFileTest, AttributeReadErrorFailsTheRead)
{
    const std::string path = dir.write("f", "data");
    if (!has_user_xattrs(path))
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    ASSERT_EQ(setxattr(path.c_str(), "user.a", "one", 3, 0), 0);
    UNIX_FIND_DATA fd = find_data(path);
    void* fh = nullptr;
    AccessChecksumRecord out;
    void* handle = dsk_bck_access_entry(&fd, kAccessForBackup | kAccessNoLockTest, &fh, nullptr,
                                        &out);
    ASSERT_NE(handle, nullptr);
    subStreamInfo info;
    // Whether a security stream precedes the data depends on the file, so the loop passes by
    // stream number and not by count. Each open overwrites the number, hence the reset to
    // kStreamNext.
    do {  // up to the data stream
        info.seq = kStreamNext;
        ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
        ASSERT_EQ(dsk_bck_closesubstream(handle), 1);
    } while (info.seq != kStreamData);

    // The value fails while it is streamed: the read fails.
    info.seq = kStreamNext;
    ASSERT_EQ(dsk_bck_opensubstream(handle, &info), 1);
    ASSERT_EQ(info.seq, kStreamAltData);
    auto* file = static_cast<DiskFile*>(handle);
    ASSERT_NE(file->eaInfo.attribute(), nullptr);
    // The error is planted in the attribute object after its stream was opened, so the open
    // succeeds and the failure first shows in the read.
    file->eaInfo.attribute()->SetError(EIO, "forced", "test");
    CapturedMessages messages;
    char buf[256];
    unsigned got = 0;
    EXPECT_EQ(dsk_bck_read(handle, buf, sizeof buf, &got, nullptr), 0);
    EXPECT_EQ(messages.count(4151, "DISK", 'F', path), 1u);
    EXPECT_EQ(messages.count(4942, "DISK", 'I', "30"), 1u);
    EXPECT_EQ(dsk_error(handle), 1);
    // The failed read leaves the sub-stream open; it and the handle are still closed in the usual
    // order, and both closes succeed.
    EXPECT_EQ(dsk_bck_closesubstream(handle), 1);
    EXPECT_EQ(dsk_bck_close(handle, nullptr), 1);
    // The close names the attribute that failed.
    EXPECT_EQ(messages.count(8915, "DISK", 'W', path), 1u);
}


TEST_F(DiskFileTest, ValuesBeyondTheHeaderWordsAreReportedOncePerFileAtBackup)
{
    // Pairs a path with the text its warning must contain. The plain file is the counterexample,
    // which must give no warning.
    struct Case {
        std::string path;
        std::string reported;  // empty: nothing to report
    };
    std::vector<Case> cases;
    const std::string plain = dir.write("plain", "x");
    cases.push_back({plain, ""});
    const std::string late = dir.write("late", "x");
    // Both exceed 2147483647, the largest signed 32-bit value, the second by 6. The access time
    // comes first in this array, as utimensat expects.
    const struct timespec times[2] = {{4102444800, 0}, {2147483653, 0}};  // 2100, 2038
    ASSERT_EQ(utimensat(AT_FDCWD, late.c_str(), times, 0), 0);
    cases.push_back({late, "atime 4102444800, mtime 2147483653"});
    if (geteuid() == 0) {
        const std::string device = dir.file("device");
        // The header has 18 bits for the minor, at most 262143. 1 << 18 is one more, so it would
        // run into the bits of the major.
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 1u << 18)), 0);
        cases.push_back({device, "rdev 1:262144"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UNIX_FIND_DATA d = find_data(c.path);
        void* fh = nullptr;
        CapturedMessages messages;
        void* file = dsk_bck_access_entry(&d, kAccessForBackup | kAccessNoAclsEas, &fh, nullptr,
                                          nullptr);
        ASSERT_NE(file, nullptr);
        if (c.reported.empty()) {
            EXPECT_EQ(messages.count(4395, "DISK", 'W'), 0u);
        } else {
            // The three counts belong together: there is a single warning, and that one carries
            // both the path and the values, even where two times are out of range.
            EXPECT_EQ(messages.count(4395, "DISK", 'W'), 1u);
            EXPECT_EQ(messages.count(4395, "DISK", 'W', c.path), 1u);
            EXPECT_EQ(messages.count(4395, "DISK", 'W', c.reported), 1u);
        }
        // What is stored stays the header's: the low words of the times, the device cut.
        const auto& h = *static_cast<const nfs_fhdr*>(fh);
        // Compared as unsigned words because the stored field is signed: 2147483653 is held as
        // -2147483643, which has the same 32 bits.
        EXPECT_EQ(static_cast<std::uint32_t>(h.mtime.seconds),
                  static_cast<std::uint32_t>(d.status.st_mtime));
        EXPECT_EQ(dsk_bck_close(file, nullptr), 1);
        // The access time put back at the close is the file's own, not the cut word.
        struct stat after {};
        ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
        EXPECT_EQ(after.st_atime, d.status.st_atime);
    }
}

}  // namespace
