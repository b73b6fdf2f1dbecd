// Tests of the trace file: its head and footer lines, the two open modes, refused links,
// and whole lines when several threads trace at once.
#include "diag/tracewriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/trace_fixture.h"
#include "diag/traceformatter.h"
#include "os/lockable_impl.h"

namespace {

using qk::test::TempDir;
using testing::MatchesRegex;

// This matches the 24 characters asctime writes before its newline: 3+1+3+1+2+1+8+1+4 for "Thu Dec
// 31 23:59:59 2009". The day may begin with a blank because asctime pads it to two places, as in
// "Jan  5".
const std::string kWriterDate =
    "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";

// Builds a new lock on each call, because SetLockObject takes ownership and Terminate destroys the
// lock, so two writers cannot share one.
std::unique_ptr<OS::Lockable> recursiveLock() {
    return std::make_unique<OS::LockableImpl<OS::Traits::CriticalSection>>("");
}

// getline drops the newline and gives no extra entry after a final one, so "a\nb\n" yields two
// entries, while an empty line in the middle still counts as an entry. The size checks below rely
// on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class TraceWriterTest : public qk::test::TraceTest {};

TEST_F(TraceWriterTest, FileHasHeadRecordsAndFooter) {
    std::string path = dir_.file("t.log");
    {
        csl::TraceWriter writer(true);
        // The lock has to be in place before Initialize, which takes it while opening the file.
        writer.SetLockObject(recursiveLock());
        ASSERT_TRUE(writer.Initialize(path));
        writer.TraceLog("one record\n");
    }  // destruction terminates
    // Reading waits until the writer's block has ended, since the footer is written only when the
    // writer terminates.
    std::vector<std::string> got = lines(TempDir::read(path));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_THAT(got[0], MatchesRegex(kWriterDate + " TRACE BEGIN"));
    EXPECT_EQ(got[1], "one record");
    EXPECT_THAT(got[2], MatchesRegex(kWriterDate + " TRACE END"));
}

TEST_F(TraceWriterTest, OverwriteEmptiesAppendKeeps) {
    std::string path = dir_.write("t.log", "old line\n");
    {
        csl::TraceWriter writer(false);
        EXPECT_EQ(writer.GetOpenMode(), "a+");
        writer.SetLockObject(recursiveLock());
        ASSERT_TRUE(writer.Initialize(path));
        writer.TraceLog("first\n");
    }
    {
        csl::TraceWriter writer(false);
        writer.SetLockObject(recursiveLock());
        ASSERT_TRUE(writer.Initialize(path));
        writer.TraceLog("second\n");
    }
    std::vector<std::string> got = lines(TempDir::read(path));
    // One old line plus two runs of head, record and footer: 1 + 2 * 3 = 7. Each append run adds
    // its own head and footer after what is already there.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0], "old line");
    EXPECT_THAT(got[1], MatchesRegex(".* TRACE BEGIN"));
    EXPECT_EQ(got[2], "first");
    EXPECT_THAT(got[3], MatchesRegex(".* TRACE END"));
    EXPECT_THAT(got[4], MatchesRegex(".* TRACE BEGIN"));
    EXPECT_EQ(got[5], "second");
    EXPECT_THAT(got[6], MatchesRegex(".* TRACE END"));

    {
        csl::TraceWriter writer(true);
        EXPECT_EQ(writer.GetOpenMode(), "w");
        writer.SetLockObject(recursiveLock());
        ASSERT_TRUE(writer.Initialize(path));
        // Terminate closes the file and destroys the lock, so the TraceLog that follows returns at
        // its lock check. The destructor calls Terminate again, finds no open file and writes no
        // second footer.
        writer.Terminate();
        writer.TraceLog("after terminate\n");  // no file, no lock: dropped
    }
    got = lines(TempDir::read(path));
    // Mode "w" emptied the seven earlier lines, so just this run's head and footer are left. A
    // third line would mean the late record or a second footer got through.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_THAT(got[0], MatchesRegex(".* TRACE BEGIN"));
    EXPECT_THAT(got[1], MatchesRegex(".* TRACE END"));
}

TEST_F(TraceWriterTest, LinkAsTraceFileIsRefused) {
    std::string target = dir_.write("target", "keep me\n");
    std::string link = dir_.file("t.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // Both modes are tried because each would harm the target differently: "w" would empty it, and
    // "a+" would add a head line to it. O_NOFOLLOW makes open fail before either can happen.
    for (bool overwrite : {true, false}) {
        csl::TraceWriter writer(overwrite);
        writer.SetLockObject(recursiveLock());
        EXPECT_FALSE(writer.Initialize(link));
        writer.TraceLog("dropped\n");
    }
    EXPECT_EQ(TempDir::read(target), "keep me\n");

    // A link in a folder part of the path is followed as usual.
    std::string folder = dir_.file("real");
    std::filesystem::create_directory(folder);
    // O_NOFOLLOW concerns the last path component alone, so "via" is followed while "t.log" has to
    // be a real file or a new one.
    ASSERT_EQ(symlink(folder.c_str(), dir_.file("via").c_str()), 0);
    csl::TraceWriter writer(true);
    writer.SetLockObject(recursiveLock());
    EXPECT_TRUE(writer.Initialize(dir_.file("via/t.log")));
    writer.Terminate();
    // Looks through the real folder, not the link, to show where the file was created.
    EXPECT_TRUE(std::filesystem::exists(folder + "/t.log"));
}

TEST_F(TraceWriterTest, UnopenableFileDropsRecords) {
    csl::TraceWriter writer(true);
    writer.SetLockObject(recursiveLock());
    // O_CREAT creates the file but not the folders above it, so open fails here.
    EXPECT_FALSE(writer.Initialize(dir_.file("no/such/folder/t.log")));
    // An empty path is turned down before open is called. This second attempt is allowed because
    // the failed first one left no file open, which Initialize requires.
    EXPECT_FALSE(writer.Initialize(""));
    writer.TraceLog("dropped\n");
    // With no file open no footer is written, but the lock is still destroyed and the result is
    // still true.
    EXPECT_TRUE(writer.Terminate());
}

TEST_F(TraceWriterTest, FlagTextsAreCopies) {
    csl::TraceWriter writer(true);
    EXPECT_EQ(writer.GetTraceFlags(), nullptr);
    EXPECT_EQ(writer.GetFormatFlags(), nullptr);
    std::string flags = "NET DTA";
    writer.SetFlags(csl::TraceWriter::FlagText::Trace, flags.c_str(), 0);
    // A length other than 0 cuts the text: 6 keeps "SIMPLE" out of the longer string, while the 0
    // above means up to the NUL.
    writer.SetFlags(csl::TraceWriter::FlagText::Format, "SIMPLE and more", 6);
    // Changing the source after the call shows that the writer does not merely keep the pointer it
    // was given.
    flags = "changed";
    EXPECT_STREQ(writer.GetTraceFlags(), "NET DTA");
    EXPECT_STREQ(writer.GetFormatFlags(), "SIMPLE");
}

// Several threads trace at once through the installed policies: every record must arrive
// as one whole line.
TEST_F(TraceWriterTest, RecordsOfManyThreadsStayWholeLines) {
    std::string path = dir_.file("t.log");
    csl::MoTrace::SetApplicationModuleType();
    std::string file = path;
    std::string flags = "NET";
    std::string format = "DEFAULT";
    ASSERT_TRUE(csl::TraceData().Initialize(file, flags, format, true, "kelvop", nullptr));

    constexpr int kThreads = 8;
    constexpr int kRecords = 400;
    const std::string filler(300, 'x');  // long records make torn writes likely
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // The filler can be captured by reference, since all threads are joined before it goes out
        // of scope.
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < kRecords; ++i) {
                // This is the test a traced place makes before it builds a record. If "NET" had
                // not turned the switch on, no records would be written and the line count below
                // would fail.
                if (!motrace::tNET) continue;
                csl::MoTrace trace(1);
                // The source line depends on the thread, for example 13 for thread 3, so a head
                // joined to another thread's text would show up in the comparison below.
                trace.Message("/src/net/conn.cpp", "send", 10 + t)
                    << "thread [" << t << "] record [" << i << "] " << filler << " end";
            }
        });
    }
    // The threads must have finished before the writer is released, or late records would be
    // dropped and the count would fall short.
    for (std::thread& thread : threads) thread.join();
    reset();  // releases the writer: footer line

    std::vector<std::string> got = lines(TempDir::read(path));
    // 8 threads with 400 records each, plus the head and footer lines, make 3202 lines.
    ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kRecords + 2));
    EXPECT_THAT(got.front(), MatchesRegex(kWriterDate + " TRACE BEGIN"));
    EXPECT_THAT(got.back(), MatchesRegex(kWriterDate + " TRACE END"));
    std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kRecords, 0));
    const std::string pid = std::to_string(getpid());
    // Skips the head line at index 0 and the footer at the end. Writing n + 1 < size avoids
    // subtracting from an unsigned size.
    for (size_t n = 1; n + 1 < got.size(); ++n) {
        const std::string& line = got[n];
        // The date takes 24 characters, so a longer line is needed before it is split at that
        // position.
        ASSERT_GT(line.size(), 24u) << "line " << n;
        ASSERT_THAT(line.substr(0, 24), MatchesRegex(kWriterDate)) << "line " << n;
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(" thread ["), " thread [%d] record [%d]",
                              &t, &i),
                  2)
            << line;
        // Both numbers are used as indexes into seen, so they are checked before the count is
        // raised.
        ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kRecords) << line;
        std::ostringstream expected;
        // Rebuilds everything after the date. Thread 3, record 5 gives " <pid> 0 kelvop conn.cpp
        // send(13) thread [3] record [5] ... end"; the source path is cut to its file name.
        // Comparing the whole rest finds text of another record anywhere in the line.
        expected << " " << pid << " 0 kelvop conn.cpp send(" << 10 + t << ") thread [" << t
                 << "] record [" << i << "] " << filler << " end";
        ASSERT_EQ(line.substr(24), expected.str()) << "line " << n;
        ++seen[t][i];
    }
    // Each record must appear exactly once. The line count alone would not notice one record lost
    // and another written twice.
    for (const std::vector<int>& records : seen)
        for (int count : records) EXPECT_EQ(count, 1);
}

}  // namespace
