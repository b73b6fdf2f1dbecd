// Tests of the restore log's name and opening, on real files in a temporary folder with the
// zone and the clock fixed.
#include "restore/restore_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "job/job_clock_fixture.h"
#include "job/job_log.h"
#include "records/restore_wide_state.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qk::test::TempDir;

// 5 October 2010 14:22:33 UTC: the stamp "RST20101005-142233".
constexpr std::int64_t kOct5 = 1286288553LL * 1000000;
constexpr const char* kStamped = "RST20101005-142233.log";

class RestoreLog : public ::testing::Test {
  protected:
    void TearDown() override {
        // Catches a log still open when a test stopped early at a failed assertion.
        if (logarr != nullptr) log_close(logarr);
        // openRstLogfile points this global at `out_`, which dies with the fixture, so it must not
        // outlive the test.
        pLogFileName = nullptr;
    }

    // Writes through the open log and closes it.
    static void append_and_close(logblk* log, const char* text) {
        // A fatal assertion returns from this helper alone, so a null log is never written to,
        // while the calling test goes on to its remaining checks.
        ASSERT_NE(log, nullptr);
        std::fputs(text, log->fp);
        log_close(log);
    }

    TempDir dir_;
    // The stamp is local time, so both the zone and the instant must be fixed for kStamped to
    // match.
    qk::test::FixedJobClock clock_{"UTC", kOct5};
    char name_[256] = {};
    char out_[4096] = {};
};

TEST_F(RestoreLog, PlainLogIsMovedToTheStampedNameAndContinued) {
    const std::string plain = dir_.write("RESTORE.log", "earlier step\n");
    std::strcpy(name_, plain.c_str());

    logblk* log = openRstLogfile(name_, sizeof name_, out_, sizeof out_);

    const std::string stamped = dir_.file(kStamped);
    EXPECT_STREQ(out_, stamped.c_str());
    EXPECT_STREQ(name_, stamped.c_str());  // the request now names the stamped log
    // Compares addresses, not text: the global must point into the caller's own buffer.
    EXPECT_EQ(pLogFileName, out_);
    EXPECT_FALSE(fs::exists(plain));
    append_and_close(log, "restore\n");
    EXPECT_EQ(TempDir::read(stamped), "earlier step\nrestore\n");
}

TEST_F(RestoreLog, NoPlainLogOpensANewStampedOne) {
    std::strcpy(name_, dir_.file("RESTORE.log").c_str());
    append_and_close(openRstLogfile(name_, sizeof name_, out_, sizeof out_), "restore\n");
    EXPECT_EQ(TempDir::read(dir_.file(kStamped)), "restore\n");
    // A single entry shows that no log was created under the plain name as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(RestoreLog, StampThatDoesNotFitKeepsThePlainNameAndAppends) {
    const std::string plain = dir_.write("RESTORE.log", "earlier step\n");
    std::strcpy(name_, plain.c_str());
    // Room for the plain name and a few characters, not for the stamp as well.
    const unsigned outSize = static_cast<unsigned>(plain.size() + 10);

    // The 18-character stamp needs more than the 10 spare characters, so `out_` stays equal to
    // `name_` and no move is tried.
    logblk* log = openRstLogfile(name_, sizeof name_, out_, outSize);

    EXPECT_STREQ(out_, plain.c_str());
    EXPECT_STREQ(name_, plain.c_str());
    append_and_close(log, "restore\n");
    EXPECT_EQ(TempDir::read(plain), "earlier step\nrestore\n");
    EXPECT_FALSE(fs::exists(dir_.file(kStamped)));
}

TEST_F(RestoreLog, StampFitsOnlyWithRoomForTheTerminator) {
    const std::string plain = dir_.file("RESTORE.log");
    const unsigned stampLength = 18;  // "RST20101005-142233"
    // The size check is strict and counts the whole plain name plus the stamp. With 18 spare
    // characters the sum equals outSize and the plain name stays; with 19 it is one less and the
    // stamp is used.
    for (const auto& [outSize, expected] :
         {std::pair{plain.size() + stampLength, plain},
          std::pair{plain.size() + stampLength + 1, dir_.file(kStamped)}}) {
        std::strcpy(name_, plain.c_str());
        // The first pass creates the plain log, so the second pass also moves that file to the
        // stamped name. Each log is closed before the next one opens.
        log_close(openRstLogfile(name_, sizeof name_, out_, static_cast<unsigned>(outSize)));
        EXPECT_STREQ(out_, expected.c_str()) << outSize;
    }
}

TEST_F(RestoreLog, FailedMoveFailsAndLeavesThePlainLog) {
    const std::string plain = dir_.write("RESTORE.log", "earlier step\n");
    std::strcpy(name_, plain.c_str());
    fs::create_directory(dir_.file(kStamped));
    dir_.write(std::string(kStamped) + "/inside", "x");  // a non-empty folder is not replaced
    qk::test::CapturedMessages messages;

    // The move is tried because the plain log exists, and its failure returns before anything is
    // opened or `name_` is rewritten.
    EXPECT_EQ(openRstLogfile(name_, sizeof name_, out_, sizeof out_), nullptr);

    EXPECT_EQ(messages.count(4160, "DISK", 'F'), 1u);
    EXPECT_EQ(TempDir::read(plain), "earlier step\n");
    EXPECT_EQ(logarr, nullptr);
}

TEST_F(RestoreLog, UnopenableLogFails) {
    // The folder "missing" is not created, so there is no plain log to move and the failure comes
    // from opening the log.
    std::strcpy(name_, dir_.file("missing/RESTORE.log").c_str());
    qk::test::CapturedMessages messages;
    EXPECT_EQ(openRstLogfile(name_, sizeof name_, out_, sizeof out_), nullptr);
    EXPECT_EQ(messages.count(4145, "LOGS", 'F'), 1u);
}

}  // namespace
