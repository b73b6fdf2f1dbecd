// Tests of the reset and release of the restore-wide state.
#include "restore/restore_wide_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/crc.h"
#include "diag/message.h"
#include "job/parameter_store.h"
#include "job/vtaskdata.h"
#include "records/restore_request.h"
#include "restore/restore_totals.h"

namespace {

// Leaves in the state what a restore that stopped half-way leaves: every flag, name,
// counter and pointer away from its initial value, resources held.
void dirty_the_state(rstreq& request) {
    RstGbl::chan = &request;  // only compared, never used as a channel
    RstGbl::strm = &request;
    RstGbl::strmcrc = crc_create(4);
    for (std::uint32_t& v : RstGbl::strmval) v = 0x1234;
    RstGbl::pRestoreInfo = &request;
    outFileName = "/dest";
    mrgFileName = "/dest/a";
    tmpFileName = "/tmp/x";
    repFileName = "/dest/a.0001";
    oldFileName = "/dest/a";
    mrgVecFileName = {"/dest/a", "/dest/b"};
    CatVecFileName = {"/a", "/b"};
    g_sCurrentFileName = VString("$SMS$/x");
    gTopObj = "$SMS$";
    std::strcpy(curDeviceName, "/dest");
    fileOverRide = g_bSkipFile = gSkipExistFile = true;
    overwriteAllFiles = neverOverwriteFiles = needreboot = true;
    firstFileOrDir = false;
    exclusion_option = 0x41;
    substrm = 20;
    context = &request;
    totptr = &request.totals;
    dataStreamOrigSize = dataStreamCompSize = VBigInt(5);
    totStreamOrigSize = totStreamDeltaSize = totStreamCompSize = VBigInt(6);
    // A real buffer and, on the next line, a real heap object, because RstRelease hands the one to
    // buf_remove and deletes the other; a borrowed address like those in chan and strm would not
    // do here.
    strmbuf = buf_create(nullptr, 32768);
    glRst = new RstGbl;
    totals.files = VBigInt(3);
    rstTotals.InitTotal(5, 23, VBigInt(3));
    std::strcpy(logFileName, "/logs/RST.log");
    pLogFileName = logFileName;
    rst::logopt.toFile = 1;
    rst::logopt.detail = 7;
    std::strcpy(rst::logopt.path, "/logs/RESTORE.log");
    g_ErrStart = 1;
    g_ErrTotalI = g_ErrTotalW = g_ErrTotalE = g_ErrTotalF = 2;
    // An error of an earlier job, which the restore counted as its own.
    rst_start_message_counts();
    // Logged after the counting began, so it falls in the restore's own counts. The zero errors
    // expected after RstInit hold only if RstInit begins those counts anew.
    I18NMessage::Message::LogMsg(4101, "REST", I18NMessage::SeverityError, I18NMessage::Parameter("x"));
    rst::ssi = reinterpret_cast<ssi*>(&request);
    rstRsb = std::make_shared<csl::RStreamBlock>();
    selFirst = selLast = false;
    prmCfg.push_back(std::make_unique<VTaskData>("param.kpp", false));
}

// A thread record whose four parts note when they are released, in `order`.
std::unique_ptr<RstThreads> noting_thread_record(std::vector<std::string>& order) {
    auto record = std::make_unique<RstThreads>();
    // A shared pointer made with a deleter runs it when the last owner lets go, even though the
    // pointer it manages is null, so a release can be seen without building a chain or a context.
    // The vector is captured by reference and must outlive the record.
    auto note = [&order](const char* what) {
        return [&order, what](auto) { order.push_back(what); };
    };
    record->first = std::shared_ptr<csl::RBlockProcessor>(nullptr, note("first chain"));
    record->second = std::shared_ptr<csl::RBlockProcessor>(nullptr, note("second chain"));
    record->processorContext =
        std::shared_ptr<csl::RStreamBlockProcessorContext>(nullptr, note("processor context"));
    record->writerContext =
        std::shared_ptr<csl::RStreamBlockWriterContext>(nullptr, note("writer context"));
    return record;
}

// RstInit ends in RstRelease, so these checks hold after either. The CRC generator is not among
// them, because RstRelease leaves it alone.
void expect_names_released() {
    EXPECT_EQ(strmbuf, nullptr);
    EXPECT_EQ(glRst, nullptr);
    EXPECT_EQ(rstRsb, nullptr);
    EXPECT_EQ(rstThrds, nullptr);
    for (const std::string* s : {&outFileName, &mrgFileName, &tmpFileName, &repFileName,
                                 &oldFileName})
        EXPECT_TRUE(s->empty()) << *s;
    EXPECT_TRUE(mrgVecFileName.empty());
    EXPECT_TRUE(CatVecFileName.empty());
    EXPECT_TRUE(prmCfg.empty());
}

class RstGlobalObjectHandlerTest : public ::testing::Test {
  protected:
    // Making the handler runs RstInit and leaving the scope runs RstRelease. This happens while
    // request still exists, so the globals that a test pointed at it are nulled before the fixture
    // is destroyed.
    void TearDown() override {
        RstGlobalObjectHandler handler;  // leaves the next test a clean state
    }
    rstreq request;
};

TEST_F(RstGlobalObjectHandlerTest, InitBringsBackTheStartValues) {
    dirty_the_state(request);
    std::vector<std::string> order;
    rstThrds = noting_thread_record(order);
    // One pool stands in for all three queues, which is enough for the null checks below. It is
    // then filled, because the size of 0 expected at the end would prove nothing had the pool been
    // empty from the start.
    queueIn = queueOut = bufferPool = csl::getRBufferPool();
    csl::initRBufferPool();
    ASSERT_EQ(csl::getRBufferPool()->size(), 50u);

    // The temporary's constructor already calls RstInit, the explicit call repeats it on a state
    // just reset, and the destructor adds an RstRelease. The four entries expected in order thus
    // also show that each part is released only once.
    RstGlobalObjectHandler().RstInit();

    EXPECT_TRUE(firstFileOrDir);
    EXPECT_TRUE(selFirst);
    EXPECT_TRUE(selLast);
    for (bool flag : {fileOverRide, g_bSkipFile, gSkipExistFile, overwriteAllFiles,
                      neverOverwriteFiles, needreboot})
        EXPECT_FALSE(flag);
    const std::initializer_list<const void*> pointers = {
        RstGbl::chan, RstGbl::strm,  RstGbl::strmcrc, RstGbl::pRestoreInfo, context, totptr,
        rst::ssi,     pLogFileName,  queueIn,         queueOut,             bufferPool};
    for (const void* p : pointers)
        EXPECT_EQ(p, nullptr);
    for (std::uint32_t v : RstGbl::strmval) EXPECT_EQ(v, 0u);
    EXPECT_EQ(exclusion_option, 0);
    EXPECT_EQ(substrm, 0);
    for (const VBigInt* v : {&dataStreamOrigSize, &dataStreamCompSize, &totStreamOrigSize,
                             &totStreamDeltaSize, &totStreamCompSize})
        EXPECT_TRUE(*v == VBigInt(0));
    EXPECT_STREQ(curDeviceName, "");
    EXPECT_STREQ(logFileName, "");
    EXPECT_TRUE(gTopObj.empty());
    EXPECT_EQ(g_sCurrentFileName.GetLength(), 0);
    EXPECT_TRUE(totals.files == VBigInt(0));
    // Read before the InitTotal on the next line, which defines this total again.
    EXPECT_TRUE(rstTotals.GetTotal(5) == VBigInt(0));
    EXPECT_EQ(rstTotals.InitTotal(5, 23, VBigInt(0)), 1);  // undefined again
    EXPECT_EQ(rst::logopt.toFile, 0);
    EXPECT_EQ(rst::logopt.detail, 0u);
    EXPECT_STREQ(rst::logopt.path, "");
    EXPECT_EQ(g_ErrStart, 0);
    EXPECT_EQ(g_ErrTotalI + g_ErrTotalW + g_ErrTotalE + g_ErrTotalF, 0);
    Totals counted;
    rst_take_message_counts(counted);
    EXPECT_TRUE(counted.errors == VBigInt(0));
    expect_names_released();

    // The thread record went before its pointer was cleared, parts in their order; the
    // queues were deleted, so the pool is a new, empty one.
    EXPECT_EQ(order, (std::vector<std::string>{"writer context", "processor context",
                                               "second chain", "first chain"}));
    EXPECT_EQ(csl::getRBufferPool()->size(), 0u);
}

TEST_F(RstGlobalObjectHandlerTest, ReleaseFreesResourcesKeepsFlagsAndIsSafeTwice) {
    std::vector<std::string> order;
    {
        // Made before the state is dirtied, since its constructor resets everything and would wipe
        // the values that the release is expected to keep.
        RstGlobalObjectHandler handler;
        dirty_the_state(request);
        rstThrds = noting_thread_record(order);
        handler.RstRelease();
        expect_names_released();
        EXPECT_EQ(order.size(), 4u);
        // The second call finds null pointers and emptied names; a count still at four shows that
        // no part of the record was released twice.
        handler.RstRelease();
        expect_names_released();
        EXPECT_EQ(order.size(), 4u);

        // The flags, counters and the rest are left as they were.
        EXPECT_FALSE(firstFileOrDir);
        EXPECT_TRUE(overwriteAllFiles);
        EXPECT_TRUE(totals.files == VBigInt(3));
        EXPECT_EQ(RstGbl::pRestoreInfo, &request);
        EXPECT_EQ(substrm, 20);
        EXPECT_STREQ(logFileName, "/logs/RST.log");
        EXPECT_EQ(rst::ssi, reinterpret_cast<ssi*>(&request));
        // RstRelease does not free the generator, so the test does. Storing the null result keeps
        // the RstInit in TearDown from destroying it a second time.
        RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
    }  // the destructor releases a third time
    expect_names_released();
}

TEST_F(RstGlobalObjectHandlerTest, EachRestoreStartsWithItsOwnRequestAndNoOpenEntry) {
    dirty_the_state(request);
    // The buffer is already gone when rst_begin_restore_state runs, which is why that function
    // only nulls strmbuf; a removal there would be a second one.
    buf_remove(strmbuf);  // the previous restore's driver removed its buffer at its end
    rstreq next;

    rst_begin_restore_state(&next);

    EXPECT_EQ(rst::ssi, nullptr);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(strmbuf, nullptr);
    EXPECT_EQ(RstGbl::chan, nullptr);
    EXPECT_EQ(RstGbl::strm, nullptr);
    for (const std::string* s : {&outFileName, &mrgFileName, &tmpFileName, &repFileName})
        EXPECT_TRUE(s->empty()) << *s;
    EXPECT_TRUE(firstFileOrDir);
    EXPECT_EQ(substrm, 0);
    EXPECT_FALSE(overwriteAllFiles);
    EXPECT_FALSE(neverOverwriteFiles);
    EXPECT_FALSE(fileOverRide);
    EXPECT_STREQ(curDeviceName, "");
    // Both must now lead to next and not to the request that dirty_the_state stored; totptr is the
    // address of the totals inside next, not of a copy.
    EXPECT_EQ(RstGbl::pRestoreInfo, &next);
    EXPECT_EQ(totptr, &next.totals);
    // rst_begin_restore_state leaves the generator made by dirty_the_state in place. It does not
    // touch glRst, rstRsb or the parameter store either; those are left for TearDown to release.
    RstGbl::strmcrc = crc_destroy(RstGbl::strmcrc);
}

}  // namespace
