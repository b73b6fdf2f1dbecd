/*
 * Runs the clean-up on a temporary work folder and checks which files survive. Each test writes a
 * synch file with chosen entries beside a set of job files, calls DeleteFilesNotActive and
 * compares what is left on disk. The expectations come from two rules working together: a file's
 * number must be listed, and a delta must also not be older than the newest full safeset. The last
 * test covers a folder named by the caller and a synch file that cannot be opened.
 */
#include "resync/job_file_cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/request.h"
#include "resync/resync_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qk::resync::test::Entry;
using qk::resync::test::kIncremental;
using qk::resync::test::kOfflineDisk;
using qk::resync::test::kOnlineDisk;
using qk::resync::test::kWorkAreaDisk;

// A work folder holding one task folder, "Daily". The request names both, so a call with an empty
// dirName falls back to the task name and lands in this folder.
class JobFileCleanup : public ::testing::Test {
  protected:
    JobFileCleanup() {
        request_.datadir = work_.path().string();
        std::strcpy(request_.taskname, "Daily");
        fs::create_directory(task());
    }
    fs::path task() const { return work_.path() / "Daily"; }
    void synch(const std::vector<Entry>& entries) {
        qk::resync::test::write_synch((task() / "SYNCH.DAT").string(), entries);
    }
    void files(std::initializer_list<const char*> names) {
        for (const char* n : names) work_.write(std::string("Daily/") + n, "job file");
    }
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(task()))
            if (e.path().filename() != "SYNCH.DAT") names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted; expected lists must
        // be written in ascending order.
        std::sort(names.begin(), names.end());
        return names;
    }

    qk::test::TempDir work_;
    req request_;
};

TEST_F(JobFileCleanup, DropsFilesOfSafesetsGoneAndDeltasOlderThanTheLatestFull) {
    // Safeset 8 is the newest full one. Number 3 is listed, so its CAT stays, but its DTA goes
    // because 3 < 8. 00000008.DTA stays because the comparison is "at least", and 9 is not listed
    // at all. That makes two deletions.
    synch({{3, kOnlineDisk, kIncremental}, {8, kOnlineDisk}});
    files({"00000003.CAT", "00000003.DTA", "00000008.DTA", "00000009.LOG"});
    qk::test::CapturedMessages messages;
    EXPECT_EQ(DeleteFilesNotActive(&request_, ""), 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"00000003.CAT", "00000008.DTA"}));
    EXPECT_EQ(messages.count(4180, "RSYN", 'I'), 2u);
    EXPECT_EQ(messages.count(4180, "RSYN", 'I', (task() / "00000003.DTA").string()), 1u);
    EXPECT_EQ(messages.count(4180, "RSYN", 'I', (task() / "00000009.LOG").string()), 1u);
}

// In the first case the full safeset 4 is offline, so neither search accepts it and the second one
// finds 6 in the work area; deltas 4 and 5 go although they are listed. In the second case the
// newest full number is 0, which switches the age rule off.
TEST_F(JobFileCleanup, TheLatestFullComesFromTheWorkAreaWhenNoneIsOnline) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<std::string> left;
    } const cases[] = {
        {"full in the work area at 6",
         {{4, kOfflineDisk}, {5, kOnlineDisk, kIncremental}, {6, kWorkAreaDisk}, {7, kOnlineDisk, kIncremental}},
         {"00000006.DTX", "00000007.DTA"}},
        {"no full safeset at all: deltas stay while listed",
         {{4, kOfflineDisk, kIncremental}, {5, kOnlineDisk, kIncremental}, {6, kOfflineDisk, kIncremental},
          {7, kOnlineDisk, kIncremental}},
         {"00000004.DTA", "00000005.DTX", "00000006.DTX", "00000007.DTA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synch(c.entries);
        files({"00000004.DTA", "00000005.DTX", "00000006.DTX", "00000007.DTA"});
        EXPECT_EQ(DeleteFilesNotActive(&request_, ""), 1);
        EXPECT_EQ(left(), c.left);
        for (const std::string& name : left()) fs::remove(task() / name);
    }
}

// The last value of the entry makes it inactive; the clean-up compares numbers without looking at
// that state.
TEST_F(JobFileCleanup, AnInactiveEntryStillProtectsItsFiles) {
    synch({{2, kOnlineDisk, kIncremental, false}});
    files({"00000002.CAT", "00000002.XLOG"});
    EXPECT_EQ(DeleteFilesNotActive(&request_, ""), 1);
    EXPECT_EQ(left(), (std::vector<std::string>{"00000002.CAT", "00000002.XLOG"}));
}

TEST_F(JobFileCleanup, OnlyNumberedJobFilesWithAnExactExtensionAreEverDeleted) {
    // With no entries nothing is protected, so survival depends on the name alone. "BACKUP00" and
    // "RST12345" start with a letter and therefore read as number 0, which is skipped just like
    // 00000000; "cat" fails the case-sensitive comparison of extensions.
    synch({});
    files({"00000001.CAT", "00000002.LOG", "00000003.XLOG", "00000004.DTA", "00000005.DTX",
           "00000006.cat", "00000000.CAT", "BACKUP00.LOG", "RST12345.LOG", "00000007.TXT",
           "7.CAT", "0000008.CAT"});
    EXPECT_EQ(DeleteFilesNotActive(&request_, ""), 1);
    // 7.CAT and 0000008.CAT are numbered job files too: the length rule counts the whole
    // path found, never the file name alone.
    EXPECT_EQ(left(), (std::vector<std::string>{"00000000.CAT", "00000006.cat", "00000007.TXT",
                                                "BACKUP00.LOG", "RST12345.LOG"}));
}

TEST_F(JobFileCleanup, AnotherFolderNameAndTheFailures) {
    fs::create_directory(work_.path() / "Other");
    qk::resync::test::write_synch((work_.path() / "Other" / "SYNCH.DAT").string(), {{1}});
    work_.write("Other/00000001.CAT", "x");
    work_.write("Other/00000002.CAT", "x");
    EXPECT_EQ(DeleteFilesNotActive(&request_, "Other"), 1);
    EXPECT_TRUE(fs::exists(work_.path() / "Other" / "00000001.CAT"));
    EXPECT_FALSE(fs::exists(work_.path() / "Other" / "00000002.CAT"));

    // A synch file cut short after its header (and its mirror alike) deletes nothing.
    const std::string cut("\xFA\xF3\x03\x00\x01\x00\x00\x00\xA5\x01", 10);
    work_.write("Daily/SYNCH.DAT", cut);
    work_.write("Daily/SYNCH.MIR", cut);
    files({"00000009.CAT"});
    // The -1 is returned before the folder is searched, so 00000009.CAT stays although no readable
    // entry protects it.
    EXPECT_EQ(DeleteFilesNotActive(&request_, ""), -1);
    EXPECT_TRUE(fs::exists(task() / "00000009.CAT"));
}

}  // namespace
