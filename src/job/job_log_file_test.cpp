// Tests of job log files on real files in a temporary folder, with the zone and the clock
// fixed: time stamps and time-stamped names, opening (mode 0600), the flush rhythm, the
// counters and the message switch, legacy lines, system-error lines and the renames at close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/message_logger.h"
#include "job/console_output.h"
#include "job/job_clock_fixture.h"
#include "job/job_log.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qk::test::TempDir;

// 5 December 2010 17:03:59 UTC and 5 October 2010 14:22:33 UTC.
constexpr std::int64_t kDec5 = 1291568639LL * 1000000;
constexpr std::int64_t kOct5 = 1286288553LL * 1000000;

// Every test starts with no open log, counting off and no message switch, and leaves it so.
class JobLogFile : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        if (logarr != nullptr) log_close(logarr);
        reset();
    }
    static void reset() {
        logarr = nullptr;
        g_ErrStart = 0;
        g_ErrTotalI = g_ErrTotalW = g_ErrTotalE = g_ErrTotalF = 0;
        lpMsgCallBack = nullptr;
        logSession = 0;
    }
    static std::uintmax_t size_on_disk(const std::string& file) { return fs::file_size(file); }

    TempDir dir_;
    qk::test::FixedJobClock clock_{"UTC", kDec5};
};

TEST_F(JobLogFile, TimeStampAndTimeStampedNames) {
    char stamp[13];
    EXPECT_EQ(log_gettimestamp(stamp), 12);
    EXPECT_STREQ(stamp, "Dec05 17:03 ");

    clock_.set(kOct5);
    EXPECT_EQ(log_create_timestamp_name("RST"), "RST20101005-142233");
    EXPECT_EQ(log_create_timestamp_name(std::string(39, 'p')), std::string(39, 'p') + "20101005-142233");
    EXPECT_EQ(log_create_timestamp_name(std::string(40, 'p')), "");
}

TEST_F(JobLogFile, OpenCreatesAPrivateFileAndFailuresAreReported) {
    qk::test::CapturedMessages messages;
    const std::string name = dir_.file("RESTORE.XLOG");
    logblk* block = log_create(const_cast<char*>(name.c_str()));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(logarr, block);
    EXPECT_STREQ(block->name, name.c_str());
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(log_close(block), 0);
    EXPECT_EQ(logarr, nullptr);

    EXPECT_EQ(log_open(dir_.file("missing.log").c_str(), "r"), nullptr);
    EXPECT_EQ(log_open(dir_.file("no/such/folder.log").c_str(), "a"), nullptr);
    EXPECT_EQ(logarr, nullptr);
    EXPECT_EQ(messages.count(4144, "LOGS", 'F', "missing.log"), 1u);
    EXPECT_EQ(messages.count(4145, "LOGS", 'F', "folder.log"), 1u);

    // Appending keeps what the file held.
    dir_.write("kept.log", "old\n");
    block = log_open(dir_.file("kept.log").c_str(), "a");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(log_show(nullptr, 39, 56, "x"), 1);  // no options: into the log opened last
    log_close(block);
    EXPECT_EQ(TempDir::read(dir_.file("kept.log")), "old\nDec05 17:03 LOGS-F-0056 error writing file x\n");
}

TEST_F(JobLogFile, MessageLinesFollowTheFlushRhythm) {
    const std::string name = dir_.file("job.log");
    logopt options;
    options.log = log_create(const_cast<char*>(name.c_str()));
    ASSERT_NE(options.log, nullptr);
    std::string line = "0123456789\n";  // 11 bytes; a few hundred stay in the stream's buffer
    auto write = [&](int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(I18N_log_show(&line, &options, 'I'), 1);
    };
    write(50);  // the first 50 lines are flushed one by one
    EXPECT_EQ(size_on_disk(name), 50u * 11);
    write(1);  // the 51st is not
    EXPECT_EQ(size_on_disk(name), 50u * 11);
    write(148);  // nor the 199th
    EXPECT_EQ(size_on_disk(name), 50u * 11);
    write(1);  // every 200th is
    EXPECT_EQ(size_on_disk(name), 200u * 11);
    write(1);
    EXPECT_EQ(size_on_disk(name), 200u * 11);
    clock_.advance_ms(5000);  // not more than 5000 ms yet
    write(1);
    EXPECT_EQ(size_on_disk(name), 200u * 11);
    clock_.advance_ms(1);
    write(1);  // more than 5000 ms after the last flush
    EXPECT_EQ(size_on_disk(name), 203u * 11);

    options.log->flushEach = 1;  // a batch log flushes every line
    write(1);
    EXPECT_EQ(size_on_disk(name), 204u * 11);
    EXPECT_EQ(options.log->lines, 203u);
    log_close(options.log);
}

// On a full disk stdio still takes each line into its buffer; only the flush fails. A line a
// failed flush loses is a failed write (0 and message 56 on the console), and the close of a
// stream in error fails with 4148, also when the failed flush left nothing for it to write.
TEST_F(JobLogFile, LinesLostOnAFullDiskAreFailedWrites) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const std::string lost = "LOGS-F-0056 error writing file /dev/full";
    auto times = [](const std::string& text, const std::string& piece) {
        std::size_t n = 0;
        for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
        return n;
    };
    qk::test::CapturedMessages messages;
    logopt options;
    options.log = log_open("/dev/full", "w");
    ASSERT_NE(options.log, nullptr);
    std::string line = "a message line\n";
    testing::internal::CaptureStdout();
    const int stamped = log_show(&options, "a stamped line", 'I');
    int taken = 0;
    for (int i = 0; i < 60; ++i) taken += I18N_log_show(&line, &options, 'I');
    const std::string console = testing::internal::GetCapturedStdout();
    // The first 50 are flushed one by one, and each later one too: no flush has succeeded
    // for more than 5000 ms.
    EXPECT_EQ(stamped, 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(times(console, lost), 61u);
    EXPECT_EQ(log_close(options.log), -1);
    EXPECT_EQ(messages.count(4148, "LOGS", 'F', "/dev/full"), 1u);

    // A failed flush empties the buffer: the close has nothing left to fail on but the error.
    for (const auto& close : std::vector<std::function<int(logblk*)>>{
             [](logblk* b) { return log_close(b); },
             [](logblk* b) { return log_close(b, 0, nullptr); },
         }) {
        logblk* block = log_open("/dev/full", "w");
        ASSERT_NE(block, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(log_show(nullptr, 39, 56, "x"), 0);  // no options: the log opened last
        EXPECT_EQ(times(testing::internal::GetCapturedStdout(), lost), 1u);
        EXPECT_EQ(close(block), -1);
    }
    EXPECT_EQ(messages.count(4148, "LOGS", 'F', "/dev/full"), 3u);
}

TEST_F(JobLogFile, CountersAndTheMessageSwitch) {
    logopt options;
    options.progress = 1;  // no log, progress display: only counted
    std::string text = "<M/>";
    for (char s : {'I', 'W', 'E', 'F', 'D'}) I18N_log_show(&text, &options, s);
    EXPECT_EQ(g_ErrTotalI + g_ErrTotalW + g_ErrTotalE + g_ErrTotalF, 0);  // counting is off

    g_ErrStart = 1;
    for (char s : {'I', 'W', 'W', 'E', 'F', 'F', 'F', 'D', '?'}) I18N_log_show(&text, &options, s);
    EXPECT_EQ(g_ErrTotalI, 1);
    EXPECT_EQ(g_ErrTotalW, 2);
    EXPECT_EQ(g_ErrTotalE, 1);
    EXPECT_EQ(g_ErrTotalF, 3);

    // With the switch set nothing is written anywhere, and the line is still counted.
    const std::string name = dir_.file("job.log");
    options.progress = 0;
    options.log = log_create(const_cast<char*>(name.c_str()));
    static std::vector<std::pair<long long, std::string>> received;
    received.clear();
    I18N_session_switch(77);
    I18N_log_switch([](long long session, const std::string& t) { received.emplace_back(session, t); });
    EXPECT_EQ(I18N_log_show(&text, &options, 'E'), 1);
    I18N_log_switch(nullptr);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 77);
    EXPECT_EQ(received[0].second, "<M/>");
    EXPECT_EQ(g_ErrTotalE, 2);
    log_close(options.log);
    EXPECT_EQ(TempDir::read(name), "");
}

// A job without a log file and without a progress display: each message is shown on the
// console and counted, so that errors the user saw reach the job's totals and exit code.
TEST_F(JobLogFile, AJobWithoutALogFileShowsAndCountsEachMessage) {
    logopt options;  // as a job's options without the log and progress settings
    std::string text = "<M/>";
    g_ErrStart = 1;
    testing::internal::CaptureStdout();
    for (char s : {'I', 'W', 'E', 'E', 'F'}) EXPECT_EQ(I18N_log_show(&text, &options, s), 1);
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += "Dec05 17:03 <M/>\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(g_ErrTotalI, 1);
    EXPECT_EQ(g_ErrTotalW, 1);
    EXPECT_EQ(g_ErrTotalE, 2);
    EXPECT_EQ(g_ErrTotalF, 1);
}

TEST_F(JobLogFile, LegacyLinesByWhereTheOptionsSendThem) {
    const std::string name = dir_.file("job.log");
    logopt options;
    options.log = log_create(const_cast<char*>(name.c_str()));
    g_ErrStart = 1;
    EXPECT_EQ(log_show(&options, "plain text", 'W'), 1);
    EXPECT_EQ(log_show(&options, 39, 56, "/x", VString("E")), 1);  // the letter given
    EXPECT_EQ(log_show(&options, 39, 56, "/y"), 1);                 // the template's letter
    EXPECT_EQ(TempDir::read(name),  // flushed at once
              "Dec05 17:03 plain text\n"
              "Dec05 17:03 LOGS-E-0056 error writing file /x\n"
              "Dec05 17:03 LOGS-F-0056 error writing file /y\n");
    EXPECT_EQ(g_ErrTotalW, 1);
    EXPECT_EQ(g_ErrTotalE, 1);
    EXPECT_EQ(g_ErrTotalF, 1);

    char buffer[256] = {};
    logopt capture;
    capture.collect = buffer;
    capture.collectSize = sizeof buffer;
    log_show(&capture, 39, 56, "/z", VString("W"));
    EXPECT_STREQ(buffer, "LOGS-W-0056 error writing file /z\n");

    logopt console;
    console.console = 1;
    testing::internal::CaptureStdout();
    log_show(&console, 39, 56, "/c", VString("W"));  // the heading is dropped
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Dec05 17:03 error writing file /c\n");
    EXPECT_EQ(g_ErrTotalW, 3);
    log_close(options.log);
}

TEST_F(JobLogFile, SystemErrorLines) {
    const std::string full = log_sys_text(ENOSPC);
    const std::string tail = "check diskspace and available inodes on the working filesystem";
    ASSERT_GE(full.size(), tail.size());
    EXPECT_EQ(full.substr(full.size() - tail.size()), tail);
    EXPECT_EQ(full.find('\n'), std::string::npos);

    const std::string name = dir_.file("job.log");
    logopt options;
    options.log = log_create(const_cast<char*>(name.c_str()));
    EXPECT_EQ(log_sys(&options, 39, 56, ENOENT), 1);
    log_close(options.log);
    const std::string system = log_sys_text(ENOENT);
    EXPECT_EQ(TempDir::read(name), "Dec05 17:03 LOGS-F-0056 error writing file " + system + "\n");
    EXPECT_NE(system.back(), '.');
}

TEST_F(JobLogFile, CloseRenamesBySequenceOrTimeStamp) {
    const std::string name = dir_.file("RESTORE.XLOG");
    char out[515];
    logblk* block = log_create(const_cast<char*>(name.c_str()));
    ASSERT_EQ(log_close(block, 12, out), 0);
    EXPECT_EQ(std::string(out), dir_.file("00000012.XLOG"));
    EXPECT_TRUE(fs::exists(dir_.file("00000012.XLOG")));
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(logarr, nullptr);

    block = log_create(const_cast<char*>(name.c_str()));
    ASSERT_EQ(log_close(block, 0, out), 0);
    EXPECT_EQ(std::string(out), name);

    clock_.set(kOct5);
    block = log_create(const_cast<char*>(name.c_str()));
    ASSERT_EQ(log_close_restore(block), 0);
    EXPECT_TRUE(fs::exists(dir_.file("RST20101005-142233.XLOG")));

    block = log_create(const_cast<char*>(name.c_str()));
    std::string renamed = "stale";
    ASSERT_EQ(log_close_propagate(block, renamed), 0);
    EXPECT_EQ(renamed, dir_.file("PRO20101005-142233.XLOG"));
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(log_close_propagate(nullptr, renamed), 0);
    EXPECT_EQ(renamed, "");

    // A rename that fails keeps the old name and reports it.
    qk::test::CapturedMessages messages;
    block = log_create(const_cast<char*>(name.c_str()));
    fs::create_directory(dir_.file("00000013.XLOG"));
    dir_.write("00000013.XLOG/inside", "x");  // a non-empty folder cannot be replaced
    EXPECT_EQ(log_close(block, 13, out), -1);
    EXPECT_EQ(std::string(out), name);
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(messages.count(4160, "LOGS", 'F', "RESTORE.XLOG"), 1u);
}

TEST_F(JobLogFile, RecordLinesReachTheMessageSystem) {
    qk::test::CapturedMessages messages;
    log_to_I18("%-8s|%5d|", "ab", 42);
    EXPECT_EQ(messages.count(4097, "LIST", 'I', "ab      |   42|"), 1u) << messages.texts.at(0);
}

TEST_F(JobLogFile, AnOptionsRecordThatGoesAwayLeavesTheFileLogger) {
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    logopt* before = logger->DetachLogFile();
    auto options = std::make_unique<logopt>();
    logger->AttachLogFile(options.get());
    logopt copy = *options;  // a copy is not the attached record
    options.reset();
    EXPECT_EQ(logger->GetLogFile(), nullptr);
    logger->AttachLogFile(before);
}

// A restore's stage thread reports its error while the job's own thread logs an entry's
// line, both many times at once: every line stands whole on a line of its own and every one
// is counted.
TEST_F(JobLogFile, TwoThreadsWritingAtOnceLoseNoLineAndNoCount) {
    constexpr int kEach = 20000;
    const std::string name = dir_.file("job.log");
    logopt options;
    options.log = log_create(const_cast<char*>(name.c_str()));
    ASSERT_NE(options.log, nullptr);
    g_ErrStart = 1;
    std::latch start(2);
    std::thread stage([&] {
        std::string text = "<stage error/>\n";
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) I18N_log_show(&text, &options, 'E');
    });
    start.arrive_and_wait();
    for (int i = 0; i < kEach; ++i) log_show(&options, "entry failed", 'E');
    stage.join();
    EXPECT_EQ(log_close(options.log), 0);
    EXPECT_EQ(g_ErrTotalE, 2 * kEach);
    std::map<std::string, int> lines;
    std::istringstream written(TempDir::read(name));
    for (std::string line; std::getline(written, line);) ++lines[line];
    EXPECT_EQ(lines, (std::map<std::string, int>{{"<stage error/>", kEach}, {"Dec05 17:03 entry failed", kEach}}));
}

}  // namespace
