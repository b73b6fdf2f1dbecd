// Tests of the process-wide program folder.
#include "os/program_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Keeps the process-wide folder as it was before each test.
class ProgramDir : public ::testing::Test {
protected:
    // Saves the whole array, not just the string, so the bytes after the terminator come back as
    // well.
    void SetUp() override { std::memcpy(saved_, g_programdir, sizeof saved_); }
    void TearDown() override { std::memcpy(g_programdir, saved_, sizeof saved_); }

private:
    char saved_[kProgramDirSize];
};

TEST_F(ProgramDir, StoresTheGivenFolder) {
    EXPECT_EQ(sys_setprogramdir("/opt/agent/bin"), 14);
    EXPECT_STREQ(g_programdir, "/opt/agent/bin");
}

TEST_F(ProgramDir, NullOrEmptyFolderStoresTheWorkingDirectory) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(sys_setprogramdir(nullptr), static_cast<int>(cwd.size()));
    EXPECT_EQ(g_programdir, cwd);
    // Replaces the stored working directory first; otherwise the next check would pass on what the
    // null call left behind.
    sys_setprogramdir("/elsewhere");
    EXPECT_EQ(sys_setprogramdir(""), static_cast<int>(cwd.size()));
    EXPECT_EQ(g_programdir, cwd);
}

TEST_F(ProgramDir, UnreadableWorkingDirectoryLeavesTheFolderEmpty) {
    // The working directory belongs to the whole process, so it is remembered here and put back
    // before the results are checked.
    const std::filesystem::path before = std::filesystem::current_path();
    qk::test::TempDir dir;
    const std::filesystem::path gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);  // getcwd now fails
    // Gives the folder a value, so that an empty one afterwards proves the failed call cleared it.
    sys_setprogramdir("/previous");
    const int result = sys_setprogramdir(nullptr);
    std::filesystem::current_path(before);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(g_programdir, "");
}

TEST_F(ProgramDir, LongFolderIsCutToTheArray) {
    // 1501 characters in all; the 1023 kept are the slash and 1022 letters, with the last byte
    // left for the terminator.
    const std::string folder = "/" + std::string(1500, 'a');
    EXPECT_EQ(sys_setprogramdir(folder.c_str()), 1023);
    EXPECT_EQ(std::string(g_programdir), folder.substr(0, 1023));
}

TEST_F(ProgramDir, GetNeedsRoomForTheTerminator) {
    sys_setprogramdir("/opt/agent");  // 10 characters
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // Ten characters need 11 bytes: size 10 is refused and leaves the buffer untouched, size 11
    // just fits.
    EXPECT_EQ(sys_getprogramdir(buffer, 10), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(sys_getprogramdir(buffer, 11), 10);
    EXPECT_STREQ(buffer, "/opt/agent");
    // Refilled so that the NUL found at index 15 must come from the next call, which copies only
    // bytes 0 to 10.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(sys_getprogramdir(buffer, 16), 10);
    EXPECT_STREQ(buffer, "/opt/agent");
    EXPECT_EQ(buffer[15], '\0');
    // A negative size and a null buffer are refused with 0, the same result as a buffer that is
    // too small.
    EXPECT_EQ(sys_getprogramdir(buffer, -1), 0);
    EXPECT_EQ(sys_getprogramdir(nullptr, 16), 0);
}

}  // namespace
