// Tests of the batch log on real files in a temporary folder: the choice of the rotating
// file, rotation at the size limit with the heading in each new file, a log opened by full
// name, console lines, the removal of old logs and the error information text.
#include "job/batch_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "diag/diag_test_support.h"
#include "job/console_output.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own and undoes the process-wide log state afterwards.
class BatchLogTest : public ::testing::Test {
  protected:
    // The body runs before the members are destroyed, so the log is closed while its folder still
    // exists. The remembered names must go too, or a log opened by full name in a later test would
    // count as rotating.
    ~BatchLogTest() override {
        batutil_LogClose();
        lastLogPath.clear();
        lastLogName.clear();
    }

    std::string folder() const { return dir_.path().string(); }
    std::string file(int k) const { return folder() + "/N-" + std::to_string(k) + ".XLOG"; }
    // The time is set after the stream has closed, since writing would set it to now again. Ages
    // differ by whole seconds because the code under test compares st_mtime.
    void make(int k, std::size_t size, int ageSeconds) const {
        std::ofstream(file(k)) << std::string(size, 'x');
        fs::last_write_time(file(k), fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
    }
    static std::string read(const std::string& path) { return qk::test::TempDir::read(path); }

    qk::test::LoggingStateGuard logging_;
    qk::test::TempDir dir_;
};

// Builds up the folder step by step so that each branch of the choice is taken once: no file,
// newest full with a number unused, newest with room, all full.
TEST_F(BatchLogTest, ChoosesTheRotatingFile) {
    EXPECT_EQ(batutil_GetNextFilename(folder(), "N"), file(1));
    EXPECT_EQ(currLogFileNo, 0);

    // 40000 bytes is over the limit of 32768, so the first unused number, 2, is expected, which is
    // index 1.
    make(1, 40000, 10);
    EXPECT_EQ(batutil_GetNextFilename(folder(), "N"), file(2));
    EXPECT_EQ(currLogFileNo, 1);

    make(2, 100, 5);  // the newest is small: writing goes on in it
    EXPECT_EQ(batutil_GetNextFilename(folder(), "N"), file(2));

    make(3, 40000, 40);
    make(4, 40000, 30);
    make(2, 40000, 5);  // all four exist, the newest is full: the oldest (3) is reused
    // The ages are now 10, 5, 40 and 30 seconds for files 1 to 4, which makes file 3 the oldest.
    EXPECT_EQ(batutil_GetNextFilename(folder(), "N"), file(3));
    EXPECT_EQ(currLogFileNo, 2);
    // The choice deletes the old file but creates nothing; only opening the log does.
    EXPECT_FALSE(fs::exists(file(3)));
}

// Drives rotation through gui_show, the way console output arrives, instead of calling the size
// check directly.
TEST_F(BatchLogTest, RotatesAfterTheLineThatCrossesTheLimit) {
    ASSERT_TRUE(batutil_LogOpen(folder().c_str(), "N", 1, true));
    const std::string first = read(file(1));
    EXPECT_NE(first.find(kBatchLogHeading), std::string::npos) << first;

    // Each pass adds a little over 100 bytes. The loop stops as soon as the first file is over the
    // limit or the second appears, so at most one line goes past the limit.
    const std::string line(100, 'a');
    while (fs::file_size(file(1)) <= 32768 && !fs::exists(file(2))) gui_show(0, line.c_str());
    EXPECT_TRUE(fs::exists(file(2)));
    EXPECT_GT(fs::file_size(file(1)), 32768u);
    // The overshoot is a single line: 100 characters, its stamp and the line feed stay below 200
    // bytes.
    EXPECT_LT(fs::file_size(file(1)), 32768u + 200);
    EXPECT_EQ(currLogFileNo, 1);
    gui_show(0, "next");
    const std::string second = read(file(2));
    EXPECT_NE(second.find(kBatchLogHeading), std::string::npos);
    EXPECT_NE(second.find("next\n"), std::string::npos);
    // The line that crossed the limit was neither moved to the new file nor repeated there.
    EXPECT_EQ(second.find(line), std::string::npos);
}

// 400 lines of at least 101 bytes make 40400 or more, well past the 32768 at which a rotating log
// would have changed files.
TEST_F(BatchLogTest, ALogOpenedByFullNameNeverRotates) {
    ASSERT_TRUE(batutil_LogOpen(folder().c_str(), "job.log", 1, false));
    const std::string line(100, 'b');
    for (int i = 0; i < 400; ++i) gui_show(0, line.c_str());
    // gui_print adds no stamp, so the two lines must follow each other directly; the empty source
    // drops the "source-severity-" prefix as well.
    gui_print("SRC", 'W', "careful");
    gui_print("", 'I', "plain");
    batutil_LogClose();
    const std::string text = read(folder() + "/job.log");
    EXPECT_GT(text.size(), 40000u);
    EXPECT_NE(text.find("SRC-W-careful\nplain\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(file(1)));
    EXPECT_EQ(logfp, nullptr);
    // Opening creates a file but not its folder, so a missing folder makes it fail.
    EXPECT_FALSE(batutil_LogOpen((folder() + "/missing").c_str(), "x.log", 1, false));
}

TEST_F(BatchLogTest, RemoveOldLogsTakesTheNameLiterally) {
    for (const char* name : {"job-1.LOG", "job.LOG", "jobber.txt", "other.LOG", "a*b1.LOG", "aXb1.LOG"})
        std::ofstream(folder() + "/" + name) << "x";
    // Takes "job-1.LOG" and "job.LOG"; "jobber.txt" has the prefix but the wrong ending.
    batutil_RemoveOldLogs(folder().c_str(), "job");
    // Read as a wildcard, "a*b" would also take "aXb1.LOG", which must remain.
    batutil_RemoveOldLogs(folder().c_str(), "a*b");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"jobber.txt", "other.LOG", "aXb1.LOG"}));
}

TEST_F(BatchLogTest, ErrorInformationAndStatus) {
    char out[64] = {};
    // The first item must not show up in the result, since the joining starts at item 1.
    char a[] = "a", b[] = "b", unused[] = "z";
    char* items[] = {unused, a, b};
    batutil_SetErrorInformation(out, "E", 3, items);
    EXPECT_STREQ(out, "E/a/b/");
    batutil_SetErrorInformation(nullptr, "E", 3, items);

    // gui_status answers 1 to go on and 0 once the job is cancelled. The flag is process-wide, so
    // it is reset at the end for the tests that follow.
    batUtilCancelled = false;
    EXPECT_EQ(gui_status(0, 0, nullptr), 1);
    batUtilCancelled = true;
    EXPECT_EQ(gui_status(0, 0, nullptr), 0);
    batUtilCancelled = false;
}

}  // namespace
