// Tests of the progress service lent to plug-ins: without a progress object, over a job's
// real progress in a job table, and the cut of long texts in the records it fills.
#include "plugin_progress/progress_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "jobtable/job_table_test_support.h"
#include "jobtable/vprogress.h"

namespace {

// Exercises the progress service without a progress object, over a started job's progress, and
// over a progress whose texts are too long for the records. The ProgressServiceOnAJob fixture
// creates the job entry, starts a VProgress on the same table and binds it to service_; the tests
// then write through the service and read the values back through it. wide joins the two 32-bit
// halves of a VBigInt so that amounts compare as one number.
std::uint64_t wide(const VBigInt& v) { return (std::uint64_t{v.GetHigh()} << 32) | v.GetLow(); }

bool cleared(const Plugins::Totals& t) {
    return t.statusText[0] == '\0' && wide(t.totalBytes) == 0 && t.totalFiles == 0 &&
           wide(t.safesetBytes) == 0;
}

TEST(ProgressService, WithoutAProgressEverythingIsEmpty) {
    ProgressServiceImpl service;
    Plugins::Totals totals;
    // Filled with junk first, so the empty record checked below proves that the service cleared
    // it.
    std::memset(totals.statusText, 'x', sizeof totals.statusText);
    totals.totalFiles = 9;
    service.getTotals(totals);
    EXPECT_TRUE(cleared(totals));
    Plugins::FileInfo info;
    std::memset(info.fileName, 'x', sizeof info.fileName);
    info.fileValue = 9;
    service.getFileInfo(info);
    EXPECT_EQ(info.fileName[0], '\0');
    EXPECT_EQ(info.fileValue, 0u);
    EXPECT_FALSE(service.isCancelled());
    EXPECT_EQ(service.getProgress(), nullptr);
    EXPECT_STREQ(service.getStatusMsg(), "");
    // These two give no result to check; it is enough that they return without a progress object.
    service.setStatusMsg("ignored", false);
    service.addBytes(5);
}

class ProgressServiceOnAJob : public qk::test::JobTableTest {
protected:
    void SetUp() override {
        JobTableTest::SetUp();
        entry_ = job(1, csl::JOB_STATE_ACTIVE);
        ASSERT_TRUE(entry_);
        progress_ = std::make_unique<VProgress>(&table());
        // Started with this process's id and the number that the job entry was created with.
        progress_->Startup(static_cast<unsigned>(getpid()), 1);
        service_.setProgress(progress_.get());
    }
    void TearDown() override {
        // The progress goes before the entry, and both go before the base class's TearDown, in the
        // reverse order of SetUp. service_ does not own the progress.
        progress_.reset();
        entry_.reset();
        JobTableTest::TearDown();
    }

    std::unique_ptr<csl::ProcessEntry> entry_;
    std::unique_ptr<VProgress> progress_;
    ProgressServiceImpl service_;
};

TEST_F(ProgressServiceOnAJob, OperationsReachTheJobsProgress) {
    service_.setStatusMsg("copying", false);
    // Copied into a string, because the returned pointer leads to the shared buffer that the next
    // getStatusMsg call overwrites.
    const std::string status = service_.getStatusMsg();
    // The status comes back as a message with its number and parameter, so the test looks for both
    // pieces instead of an equal text.
    EXPECT_NE(status.find("ID=\"4097\""), std::string::npos) << status;
    EXPECT_NE(status.find("copying"), std::string::npos) << status;

    // The low half comes first: low 0x10 and high 0x2 make 0x200000010.
    service_.addTotalBytes(VBigInt(0x10u, 0x2u));
    service_.addTotalFiles(3);
    service_.addSafesetBytes(700);
    Plugins::Totals totals;
    service_.getTotals(totals);
    EXPECT_EQ(wide(totals.totalBytes), 0x200000010ull);
    EXPECT_EQ(totals.totalFiles, 3u);
    EXPECT_EQ(wide(totals.safesetBytes), 700ull);
    EXPECT_EQ(std::string(totals.statusText), status);

    Plugins::FileInfo in{};
    std::strcpy(in.fileName, "/db/orders");
    in.fileValue = 7;
    in.fileSize = VBigInt(4096u);
    in.bytesDone = VBigInt(99u);  // not passed: the progress starts again at 0
    service_.setFileInfo(in);
    // Counted from 0, these 10 bytes must read back as 10; had bytesDone been passed, the answer
    // would be 109.
    service_.addBytes(10);
    Plugins::FileInfo out;
    service_.getFileInfo(out);
    EXPECT_STREQ(out.fileName, "/db/orders");
    EXPECT_EQ(out.fileValue, 7u);
    EXPECT_EQ(wide(out.fileSize), 4096ull);
    EXPECT_EQ(wide(out.bytesDone), 10ull);

    EXPECT_FALSE(service_.isCancelled());
    // Set on the progress itself, which shows that the service asks it afresh at each call.
    progress_->SetCancelFlag();
    EXPECT_TRUE(service_.isCancelled());
    EXPECT_EQ(service_.getProgress(), progress_.get());
}

// A progress whose texts are longer than the records hold.
class LongTexts : public VProgress {
public:
    using VProgress::VProgress;
    VString GetFileInfo(unsigned& type, VBigInt& size, VBigInt& done) override {
        type = 1;
        size = VBigInt(1u);
        done = VBigInt(0u);
        return VString(std::string(600, 'n').c_str());
    }
    // The amounts are left untouched; the service has cleared them before this call.
    void GetTotals(VString& status, VBigInt&, unsigned&, VBigInt&) override {
        status = VString(std::string(600, 's').c_str());
    }
};

TEST_F(ProgressServiceOnAJob, TextsAreCutTo511Characters) {
    // Startup is not called here, so the texts expected below also rely on IsValid() holding for a
    // progress that was only constructed.
    LongTexts progress(&table());
    ProgressServiceImpl service(&progress);
    Plugins::Totals totals;
    service.getTotals(totals);
    EXPECT_EQ(std::string(totals.statusText), std::string(511, 's'));
    Plugins::FileInfo info;
    service.getFileInfo(info);
    EXPECT_EQ(std::string(info.fileName), std::string(511, 'n'));
}

}  // namespace
