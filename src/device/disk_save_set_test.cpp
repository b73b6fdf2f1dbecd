// The disk save-set channel through dev_assign, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_file.h"
#include "device/disk_save_set.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

using qk::test::CapturedMessages;
using qk::test::TempDir;

namespace {

// Drives the save-set channel through a device from dev_assign: files are created, written,
// closed, found again, read and positioned, and failures are staged. A handle comes from
// dev_create, or from dev_access on a search that stands on an entry, and stays valid until a
// close succeeds. The replaceable write and close functions are static in the channel and outlive
// a test, so TearDown puts the real ones back.
class SaveSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second argument 0 selects the save-set channel; the tests of the plain disk channel
        // pass 1.
        device = dev_assign(dir.file("set").c_str(), 0);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // An empty function makes the channel fall back to the system's own call.
        dsk_ss_set_writer({});
        dsk_ss_set_closer({});
        dev_dassgn(device);
    }
    TempDir dir;
    void* device = nullptr;
};

TEST_F(SaveSetTest, WriteThenFindAndReadBack)
{
    EXPECT_EQ(dev_mount(device, "L", nullptr, 0, true, false, false, nullptr), 1);
    // The folders a and a/b do not exist yet; creating the save set makes them.
    const std::string name = dir.file("a/b/set1.dat");
    std::string created;
    void* out = dev_create(device, name.c_str(), 0, nullptr, &created);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(created, name);
    // 1124 is no multiple of 512, which writing accepts; only reading insists on such sizes.
    const std::string data(1124, 'x');
    unsigned written = 0;
    ASSERT_EQ(dev_write(device, out, data.data(), 1124, &written), 1);
    EXPECT_EQ(written, 1124u);
    ASSERT_EQ(dev_close(device, out, nullptr), 1);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mode is set on the open file as well, so the umask has no say in it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string found;
    void* search = dev_fsearch(device, nullptr, dir.file("a/b/*.dat").c_str(), &found, nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found, name);
    // Access takes the path from the search's current entry, so the search must have found the
    // file first.
    void* in = dev_access(device, search, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    std::vector<char> buf(1024);
    unsigned got = 0;
    {
        CapturedMessages messages;
        // 1000 leaves 488 over a multiple of 512, so the read is refused before it touches the
        // file.
        EXPECT_EQ(dev_read(device, in, buf.data(), 1000, &got, nullptr), 0);
        EXPECT_EQ(messages.count(4194, "DISK", 'E', "0"), 1u);
        EXPECT_EQ(dev_error(device, in), 1);
    }
    // Origin 2 counts from the end: 1124 - 100 = 1024, which leaves 100 bytes for the next read.
    EXPECT_EQ(dev_seek(device, in, -100, 2), 1);
    EXPECT_EQ(dev_read(device, in, buf.data(), 1024, &got, nullptr), 1);
    EXPECT_EQ(got, 100u);
    // At the end of the file a read still succeeds, with 0 bytes.
    EXPECT_EQ(dev_read(device, in, buf.data(), 1024, &got, nullptr), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(dev_seek(device, in, 0, 0), 1);
    // Origin 1 counts from the current position. From byte 24 on 1100 bytes remain, enough to fill
    // the 1024 asked for.
    EXPECT_EQ(dev_seek(device, in, 24, 1), 1);
    EXPECT_EQ(dev_read(device, in, buf.data(), 1024, &got, nullptr), 1);
    EXPECT_EQ(got, 1024u);
    {
        CapturedMessages messages;
        // Origins run from 0 to 2; 3 is refused before the file is positioned.
        EXPECT_EQ(dev_seek(device, in, 0, 3), -1);
        EXPECT_EQ(messages.count(4799, "DISK", 'F'), 1u);
    }
    EXPECT_EQ(dev_close(device, in, nullptr), 1);
    // A search step without an out string ends the search.
    EXPECT_EQ(dev_fsearch(device, search, nullptr, nullptr, nullptr), nullptr);
    // No search and no out string starts nothing.
    EXPECT_EQ(dsk_ss_search(nullptr, nullptr, "x", nullptr, nullptr), nullptr);
}

TEST_F(SaveSetTest, DirectorySearchSkipsFiles)
{
    // This file matches the pattern as well, but a folder search must pass over it.
    dir.write("plain", "");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    std::string found;
    void* search = dev_dsearch(device, nullptr, (dir.path().string() + "/*").c_str(), &found,
                               nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found, dir.file("sub"));
    EXPECT_EQ(dev_dsearch(device, search, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(SaveSetTest, FullDiskIsEndOfMedium)
{
    void* out = dev_create(device, dir.file("set2").c_str(), 0, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    for (const int error : {EACCES, ENOSPC, EDQUOT, EFBIG}) {
        dsk_ss_set_writer([error](int, const void*, unsigned) {
            errno = error;
            return -1L;
        });
        // Starting at 7 shows that the channel stores the 0 itself. A full medium counts as
        // success with nothing written, and it logs nothing.
        unsigned written = 7;
        CapturedMessages messages;
        EXPECT_EQ(dev_write(device, out, "abc", 3, &written), 1) << error;
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(dev_eom(device, out), 1);
        EXPECT_TRUE(messages.texts.empty());
    }
    // EIO is not among the errors that mean a full medium, so the write fails.
    dsk_ss_set_writer([](int, const void*, unsigned) {
        errno = EIO;
        return -1L;
    });
    unsigned written = 0;
    {
        CapturedMessages messages;
        EXPECT_EQ(dev_write(device, out, "abc", 3, &written), 0);
        EXPECT_EQ(messages.count(4152, "DISK", 'F'), 1u);
        // The system's reason is logged both before and after message 4152, hence two.
        EXPECT_EQ(messages.count(4101, "DISK", 'E'), 2u);
        EXPECT_EQ(dev_error(device, out), 1);
    }
    // A failing close keeps the handle for another close.
    dsk_ss_set_closer([](int fd) {
        close(fd);
        errno = EIO;
        return -1;
    });
    {
        CapturedMessages messages;
        EXPECT_EQ(dev_close(device, out, nullptr), 0);
        EXPECT_EQ(messages.count(4148, "DISK", 'F'), 1u);
    }
    dsk_ss_set_closer({});
    EXPECT_EQ(dev_close(device, out, nullptr), 1);
}

TEST_F(SaveSetTest, CreateFailsWhereNoFolderCanBeMade)
{
    // A regular file stands where the save set's folder would have to be, so the folder cannot be
    // made.
    const std::string blocker = dir.write("file", "");
    CapturedMessages messages;
    EXPECT_EQ(dev_create(device, (blocker + "/set").c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(4145, "DISK", 'F'), 1u);
}

// A save set's name too long for the handle is refused, named whole.
TEST_F(SaveSetTest, ANameTooLongForTheHandleIsNamedWhole)
{
    // The handle refuses the name before any folder is created, so exactly two texts are expected,
    // the failed opening first and the system's reason after it.
    const std::string name = dir.file(std::string(3000, 's'));
    CapturedMessages messages;
    EXPECT_EQ(dev_create(device, name.c_str(), 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(4145, "DISK", 'F'), 1u);
    EXPECT_EQ(qk::test::shipped_texts(messages.texts),
              (std::vector<std::string>{"Error opening the file " + name + " for writing.",
                                        "Operating-system message: File name too long"}));
}

}  // namespace
