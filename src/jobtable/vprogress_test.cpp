// Tests of job progress in the shared job table: counters and their limits, the cancel flag,
// status texts and their freeze, console lines, the current progress object and the
// internal error of an unbound object.
#include "jobtable/vprogress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "formats/delta_progress_hook.h"
#include "jobtable/job_table_test_support.h"
#include "tests/support/raised_error.h"

namespace {

using namespace csl;
using qk::test::JobTableTest;
using qk::test::SegmentView;

// Drives a job progress object against a real entry of the job table and checks it from two sides:
// what its getters return, and what lies in the shared block, read through a separate view of the
// key file. The fixture makes job 1 active for this process and binds the progress object to it
// with Startup, which also makes that object the current one. Some tests write the shared block
// themselves, for instance to shift the time of the last console line.
class ProgressTest : public JobTableTest {
  protected:
    void SetUp() override {
        // The base set-up comes first and its tear-down last, because the entry, the view and the
        // progress object all rest on the base's table and key file.
        JobTableTest::SetUp();
        entry_ = job(1, JOB_STATE_ACTIVE);
        ASSERT_TRUE(entry_);
        view_ = std::make_unique<SegmentView>(keyFile_);
        progress_ = std::make_unique<VProgress>(&table());
        // Process id and job number together select the entry; a pair without an entry raises
        // error 4457.
        progress_->Startup(static_cast<unsigned>(getpid()), 1);
    }
    void TearDown() override {
        progress_.reset();
        view_.reset();
        entry_.reset();
        JobTableTest::TearDown();
    }

    // The entry made in SetUp lies at index 299. Going through the view shows what was really
    // written to the shared block, not what the progress object reports.
    STATUS_INFO& shared() { return (*view_)->entries[299].statusinfo; }
    // Makes the last console line look older than a second.
    void ageConsoleLine() {
        isotime old{};
        dat_lcltime(old);
        // Five seconds leaves a clear margin over the one-second limit of the console output.
        dat_subsecs(old, 5);
        shared().lastConsoleTime = toShared(old);
    }

    std::unique_ptr<ProcessEntry> entry_;
    std::unique_ptr<SegmentView> view_;
    std::unique_ptr<VProgress> progress_;
};

TEST_F(ProgressTest, BytesDoneNeverPassTheFileSize) {
    progress_->SetFileInfo("/data/file", 7, VBigInt(250u));
    // The result tells whether the job was cancelled, not whether the bytes were counted, so false
    // means carry on.
    EXPECT_FALSE(progress_->AddBytes(200));
    // 200 + 100 would make 300; the count is held at the file size of 250.
    EXPECT_FALSE(progress_->AddBytes(100));
    unsigned type = 0;
    VBigInt size;
    VBigInt done;
    EXPECT_EQ(std::string(progress_->GetFileInfo(type, size, done)), "/data/file");
    EXPECT_EQ(type, 7u);
    EXPECT_TRUE(size == VBigInt(250u));
    EXPECT_TRUE(done == VBigInt(250u));
    progress_->SetFileInfo(nullptr, 0, VBigInt(0u));
    progress_->AddBytes(10);
    progress_->GetFileInfo(type, size, done);
    EXPECT_TRUE(done == VBigInt(0u)) << "with size 0 nothing counts";
    EXPECT_EQ(textOf(shared().filename), "/data/file") << "no name keeps the name";
}

TEST_F(ProgressTest, CountersAreSixtyFourBitsLowWordFirst) {
    progress_->AddTotalBytes(VBigInt(0xFFFFFFF0u, 0u));
    // VBigInt takes the low word first: 0xFFFFFFF0 + 0x20 overflows 32 bits, leaving 0x10 in the
    // low word and carrying 1 into the high word.
    progress_->AddTotalBytes(VBigInt(0x20u));
    progress_->AddSafesetBytes(7);
    progress_->AddTotalFiles(2);
    progress_->AddTotalFiles(3);
    const unsigned char* block = reinterpret_cast<const unsigned char*>(&shared());
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    // Fixed byte offsets pin the layout of the block as well as the value, so moving a field ahead
    // of this total makes the test fail.
    std::memcpy(&low, block + 1308, 4);
    std::memcpy(&high, block + 1312, 4);
    EXPECT_EQ(low, 0x10u);
    EXPECT_EQ(high, 1u);
    VString status;
    VBigInt totalBytes;
    unsigned totalFiles = 0;
    VBigInt safesetBytes;
    progress_->GetTotals(status, totalBytes, totalFiles, safesetBytes);
    EXPECT_TRUE(totalBytes == VBigInt(0x10u, 1u));
    EXPECT_EQ(totalFiles, 5u);
    EXPECT_TRUE(safesetBytes == VBigInt(7u));
}

TEST_F(ProgressTest, CancellingShowsOnTheNextByteCount) {
    progress_->SetFileInfo("/f", 0, VBigInt(100u));
    EXPECT_FALSE(progress_->IsCancelled());
    progress_->SetCancelFlag();
    // The byte count doubles as the cancel check: a loop that adds bytes learns of the cancel from
    // the return value.
    EXPECT_TRUE(progress_->AddBytes(1));
    EXPECT_TRUE(progress_->IsCancelled());
    EXPECT_EQ(shared().cancelFlag, 1);
    const std::string status = progress_->GetStatusMsg();
    // The cancel also shows as a status, held as the markup of message 8132 and not as translated
    // text.
    EXPECT_NE(status.find("<M ID=\"8132\""), std::string::npos) << status;
    // Reset drops the cancel flag too, so the same object can go on to count again.
    progress_->Reset();
    EXPECT_FALSE(progress_->IsCancelled());
}

TEST_F(ProgressTest, AFrozenStatusStaysAndLongTextsAreCut) {
    progress_->SetStatusMsg(std::string(300, 's').c_str(), false);
    // The status keeps at most 255 characters, so the last 45 of the 300 are lost.
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), std::string(255, 's'));
    // The second argument freezes the text. The four calls that follow try to replace it by a
    // plain text, a clear, a message and a cancel, and none may succeed.
    progress_->SetStatusMsg("restore complete", true);
    progress_->SetStatusMsg("something else", false);
    progress_->ClearStatusMsg();
    progress_->I18N_SetStatusMsg(5510, false);
    progress_->SetCancelFlag();
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), "restore complete");
    EXPECT_EQ(shared().cancelFlag, 1) << "the flag is set all the same";
}

TEST_F(ProgressTest, StatusTextsComeFromMessagesAndTheLastOneReturns) {
    progress_->I18N_SetStatusMsg(5478, I18NMessage::Parameter("vault"), false);
    const std::string message = progress_->GetStatusMsg();
    EXPECT_EQ(message.rfind("<M ID=\"5478\"", 0), 0u) << message;
    EXPECT_NE(message.find("vault"), std::string::npos);
    progress_->ClearStatusMsg();
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), "");
    progress_->SetStatusMsg("before", false);
    progress_->ClearStatusMsg();
    // Clearing counts as the latest status, so going back to the last one gives the empty text and
    // not "before".
    progress_->ResetToLastStatusMsg();
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), "");
    progress_->SetStatusMsg("kept", false);
    progress_->ResetToLastStatusMsg();
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), "kept");
    I18NMessage::Message whole(5509);
    progress_->I18N_SetStatusMsg(whole, false);
    // The limit applies to the message markup as well, which may therefore end in the middle of a
    // tag.
    EXPECT_EQ(std::string(progress_->GetStatusMsg()), whole.GetString().substr(0, 255));
}

TEST_F(ProgressTest, ResetKeepsFileNameAndConsoleFlag) {
    progress_->SetProgressFlag(true);
    progress_->SetFileInfo("/keep/me", 3, VBigInt(10u));
    progress_->AddBytes(5);
    progress_->AddTotalFiles(1);
    progress_->SetStatusMsg("busy", false);
    // The console flag is on, so Reset may print; the output is captured to keep it out of the
    // test log and is not compared.
    testing::internal::CaptureStdout();
    progress_->Reset();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(textOf(shared().filename), "/keep/me");
    EXPECT_EQ(shared().consoleFlag, 1);
    EXPECT_EQ(shared().newFileFlag, 1);
    EXPECT_EQ(shared().fileType, 0u);
    EXPECT_EQ(shared().totalFiles, 0u);
    EXPECT_TRUE(fromShared(shared().fileDone) == VBigInt(0u));
    EXPECT_EQ(textOf(shared().statusMsg), "");
    EXPECT_EQ(textOf(shared().abbrevFileName), "");
    EXPECT_TRUE(isNull(shared().lastConsoleTime));
}

TEST_F(ProgressTest, ALongFileNameIsAbbreviatedNotCut) {
    // 7 + 1100 + 8 makes 1115 characters, over the 1024 that are stored. Dots replace part of the
    // middle, so both the start of the path and the file name survive.
    const std::string name = "/start/" + std::string(1100, 'm') + "/end.dat";
    progress_->SetFileInfo(name.c_str(), 0, VBigInt(1u));
    const std::string_view stored = textOf(shared().filename);
    EXPECT_EQ(stored.size(), 1024u);
    EXPECT_EQ(stored.substr(0, 7), "/start/");
    EXPECT_EQ(stored.substr(stored.size() - 8), "/end.dat");
    EXPECT_NE(stored.find("..."), std::string::npos);
}

TEST_F(ProgressTest, TheConsoleShowsTheFileThenAPercentageAtMostOnceASecond) {
    progress_->SetProgressFlag(true);
    testing::internal::CaptureStdout();
    progress_->SetFileInfo("/data/big.file", 0, VBigInt(1000u));
    std::string out = testing::internal::GetCapturedStdout();
    // The five blanks keep the place of the percentage, which is five characters wide as well
    // ("%60  ").
    EXPECT_EQ(out, "\r     " + std::string(textOf(shared().abbrevFileName)) + "\r");
    EXPECT_EQ(textOf(shared().abbrevFileName).size(), 74u) << "padded to 74";

    // The first count after a new file only clears the new-file mark; then four counts that
    // each come a second after the last line pass quietly, the fifth prints.
    testing::internal::CaptureStdout();
    for (int count = 0; count < 5; ++count) {
        ageConsoleLine();
        progress_->AddBytes(100);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(shared().consoleTicks, 4);
    ageConsoleLine();
    testing::internal::CaptureStdout();
    progress_->AddBytes(100);
    out = testing::internal::GetCapturedStdout();
    // This is the sixth count of 100 bytes, and 600 of 1000 is 60 percent.
    EXPECT_EQ(out.substr(0, 6), "\r%60  ") << out;
    // Within a second of the last line nothing more is printed.
    isotime ahead{};
    dat_lcltime(ahead);
    // A time ten seconds ahead keeps the last line younger than a second even if the test runs
    // slowly.
    dat_addsecs(ahead, 10);
    shared().lastConsoleTime = toShared(ahead);
    testing::internal::CaptureStdout();
    progress_->AddBytes(100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A status text is echoed as well.
    testing::internal::CaptureStdout();
    progress_->SetStatusMsg("working", false);
    // 7 + 72 gives 79 characters, the same width as 5 + 74 for the file line, so either line fully
    // overwrites the other after the carriage return.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\r" + std::string("working") + std::string(72, ' ') + "\r");
}

TEST_F(ProgressTest, EndingAnyProgressObjectClearsTheCurrentOne) {
    EXPECT_EQ(ProgressMgr::Instance(), progress_.get());
    {
        VProgress other(&table());
        EXPECT_EQ(ProgressMgr::Instance(), progress_.get()) << "not started";
    }
    // The end of an object that was never started clears the current one too, although progress_
    // is still alive and bound.
    EXPECT_EQ(ProgressMgr::Instance(), nullptr);
}

// The hash-index build of the delta files reports through the seam the start-up fills.
TEST_F(ProgressTest, DeltaFileStatusReachesTheCurrentProgress) {
    dta_show_status(5478, {"one", "two", "three"});
    const std::string message = progress_->GetStatusMsg();
    EXPECT_EQ(message.rfind("<M ID=\"5478\"", 0), 0u) << message;
    EXPECT_NE(message.find("three"), std::string::npos);
    dta_show_status(5509);
    EXPECT_EQ(std::string(progress_->GetStatusMsg()).rfind("<M ID=\"5509\"", 0), 0u);
    // Ending the object leaves no current progress, which the next call has to cope with.
    progress_.reset();
    dta_show_status(5478, {"a", "b", "c"});  // no current progress: nothing shown, no fault
}

TEST_F(ProgressTest, AnUnboundObjectRaisesTheInternalError) {
    VProgress unbound(&table());
    // Reading the status and asking for validity are allowed without an entry; the calls checked
    // below raise the error instead.
    EXPECT_STREQ(unbound.GetStatusMsg(), "");
    EXPECT_TRUE(unbound.IsValid());
    const auto raised = qk::test::raised_by([&] { unbound.AddBytes(1); });
    EXPECT_EQ(raised.module, 0);
    EXPECT_EQ(raised.id, 4457);
    ASSERT_EQ(raised.parameters.size(), 1u);
    EXPECT_NE(raised.parameters[0].find("vprogress.cpp, line"), std::string::npos);
    EXPECT_EQ(qk::test::raised_by([&] { unbound.Startup(4242, 1); }).id, 4457) << "no such entry";
    EXPECT_EQ(qk::test::raised_by([&] { unbound.IsCancelled(); }).id, 4457);

    // This manager has its own key file and was never initialised, so Startup must fail even
    // though process id and job number are the ones that work in SetUp.
    csl::ProcessManager uninitialised(dir_.file("other-key"));
    VProgress lockless(&uninitialised);
    EXPECT_EQ(qk::test::raised_by([&] { lockless.Startup(static_cast<unsigned>(getpid()), 1); }).id,
              4457);
}

TEST_F(ProgressTest, DumpPrintsTheBlock) {
    progress_->SetFileInfo("/d/f", 0, VBigInt(1u));
    progress_->SetStatusMsg("st", false);
    testing::internal::CaptureStdout();
    progress_->DumpStatusInfo();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("statusinfo ptr: 0x"), std::string::npos);
    EXPECT_NE(out.find("statusinfo filename : /d/f\n"), std::string::npos);
    EXPECT_NE(out.find("statusinfo statusMsg : st\n"), std::string::npos);
    // The short name is made for the console line; with the console flag off it stays empty.
    EXPECT_NE(out.find("statusinfo abbrevFileName : \n"), std::string::npos);
}

}  // namespace
