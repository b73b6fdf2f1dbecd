/*
 * Runs the header, characteristics and trailer handlers against a temporary restore root and
 * checks what they leave behind: files and times on disk, captured messages, request totals and
 * the restore's global state. A test builds an EntryBench, creates an entry through it, writes
 * data through the channel and calls the trailer, in that order, because the header step resets
 * the CRCs and sizes that the trailer reads. The handlers share process-wide state such as
 * RstGbl::strmval, substrm and directoryStack, so loops over cases build a new bench per pass.
 * Tests that also install a callback, a buffer pool or a CRC generator clear those globals
 * themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/translation_engine.h"
#include "restore/buffer_pool.h"
#include "restore/entry_test_fixture.h"
#include "restore/pipeline_test_records.h"

namespace {

using qk::test::entry::EntryBench;
using qk::test::entry::exists;
using qk::test::entry::fixed_seconds;
using qk::test::entry::read_file;
using qk::test::entry::stat_of;

// Both values index RstGbl::strmval, the CRCs computed while writing, and the trailers'
// stream_crc, the recorded ones, so one constant picks the two sides of a comparison.
constexpr int kFileData = 0;  // SIDF stream type of file data
constexpr int kSecurity = 12;  // and of security data

// The globals get stale values first, so that the expected values can come from nothing but the
// header handler.
TEST(EntryRecords, AHeaderTakesItsExclusionsAndResetsTheEntrysCountsAndCrcs) {
    EntryBench b;
    RstGbl::strmval[3] = 0x1234;
    dataStreamOrigSize = VBigInt(7u);
    totStreamCompSize = VBigInt(9u);
    substrm = kStreamData;
    b.record->sdirhdr.Init();
    b.record->sdirhdr.exclusion_options = 0x44;
    ASSERT_EQ(rst_sdirhdr(b.record, &b.request.log), 1);
    EXPECT_EQ(exclusion_option, 0x44);
    // A reset slot holds kRstStreamCrcUnused rather than 0. On the computed side that marks a type
    // without data, while in a trailer it is 0 that means no CRC was recorded.
    for (std::uint32_t v : RstGbl::strmval) EXPECT_EQ(v, kRstStreamCrcUnused);
    EXPECT_EQ(dataStreamOrigSize, VBigInt(0u));
    EXPECT_EQ(totStreamCompSize, VBigInt(0u));
    EXPECT_EQ(substrm, 0);
    // A null record ends the restore with -1 instead of being skipped with 0.
    EXPECT_EQ(rst_sfilhdr(nullptr, &b.request.log), -1);
}

// The trailer's CRC of one or two stream types against what was computed while writing.
TEST(EntryRecords, TrailerCrcsAreComparedOnlyWhereBothSidesHaveOne) {
    // A recorded 0 and a computed kRstStreamCrcUnused both switch the comparison off for their
    // type. The error and warning counts are kept apart because the no-CRC option turns the same
    // message from E into W and lets the check go on to the next type.
    struct Case {
        const char* what;
        std::uint32_t recorded[2];  // file data, security
        std::uint32_t computed[2];
        bool noCrc;
        std::size_t errors;    // 4317 E
        std::size_t warnings;  // 4317 W
        bool counted;          // the file counts as restored
    } cases[] = {
        {"equal", {0xA1, 0}, {0xA1, kRstStreamCrcUnused}, false, 0, 0, true},
        {"none recorded", {0, 0}, {0xA1, 0xB2}, false, 0, 0, true},
        {"no data of the type", {0xA1, 0xB2}, {kRstStreamCrcUnused, kRstStreamCrcUnused}, false, 0,
         0, true},
        {"mismatch", {0xA1, 0}, {0xA2, kRstStreamCrcUnused}, false, 1, 0, false},
        {"two mismatches: the first ends the check", {0xA1, 0xB1}, {0xA2, 0xB2}, false, 1, 0, false},
        {"mismatches with Restore.No_CRC", {0xA1, 0xB1}, {0xA2, 0xB2}, true, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        if (c.noCrc) b.request.rstopt.filopt |= kRestoreNoCrc;
        ASSERT_EQ(b.create("f", 4), 1);
        ASSERT_TRUE(b.write("data"));
        // Set by hand after create(), whose header step puts the slots back to unused. The numbers
        // need not be real CRCs of "data", since the trailer just compares the two sides.
        RstGbl::strmval[kFileData] = c.computed[0];
        RstGbl::strmval[kSecurity] = c.computed[1];
        b.record->sfiltlr.Init();
        b.record->sfiltlr.stream_crc[kFileData] = c.recorded[0];
        b.record->sfiltlr.stream_crc[kSecurity] = c.recorded[1];
        // A mismatch still returns 1: the file counts as an error, but the restore goes on to the
        // next entry.
        EXPECT_EQ(rst_sfiltlr(b.record, &b.request.log), 1);
        EXPECT_EQ(b.messages.count(kMsgRstCrcMismatch, "REST", 'E', b.path("f")), c.errors);
        EXPECT_EQ(b.messages.count(kMsgRstCrcMismatch, "REST", 'W', b.path("f")), c.warnings);
        // For example, 0xA1 recorded against 0xA2 computed gives one E message, files 0 and errors
        // 1. With the no-CRC option, two such mismatches give two W messages, files 1 and errors
        // 0.
        EXPECT_EQ(b.request.totals.files, VBigInt(c.counted ? 1u : 0u));
        EXPECT_EQ(b.request.totals.errors, VBigInt(c.counted ? 0u : 1u));
        // The file stays on disk either way.
        EXPECT_EQ(read_file(b.path("f")), "data");
        // The trailer has closed the stream and cleared the pointer; the bench's destructor would
        // close a stream that was still set.
        EXPECT_EQ(RstGbl::strm, nullptr);
    }
}

TEST(EntryRecords, AFolderTrailerChecksItsCrcsToo) {
    EntryBench b;
    b.target({"d"});
    // The S_IFDIR mode makes the characteristics describe a folder. No folder header is run here,
    // as the bench's constructor has already done the common header reset.
    b.nfs(S_IFDIR | 0700, 0, 2);
    ASSERT_EQ(rst_nfschar(b.record, &b.request.log, 0), 1);
    RstGbl::strmval[kSecurity] = 0x10;
    b.record->sdirtlr.Init();
    b.record->sdirtlr.stream_crc[kSecurity] = 0x11;
    EXPECT_EQ(rst_sdirtlr(b.record, &b.request.log), 1);
    EXPECT_EQ(b.messages.count(kMsgRstCrcMismatch, "REST", 'E', b.path("d")), 1u);
    // As with files, a folder whose CRC differs is counted under errors and not under directories,
    // while the trailer itself returns 1.
    EXPECT_EQ(b.request.totals.directories, VBigInt(0u));
    EXPECT_EQ(b.request.totals.errors, VBigInt(1u));
}

// When the channel made the file under another name, the replacement of the name asked for
// is scheduled for the next reboot, but only for a copy whose CRCs passed.
TEST(EntryRecords, AReplacementAtRebootIsScheduledOnlyForACopyWhoseCrcsPassed) {
    for (const bool crcFails : {false, true}) {
        SCOPED_TRACE(crcFails);
        EntryBench b;
        ASSERT_EQ(b.create("busy", 4), 1);
        ASSERT_TRUE(b.write("data"));
        std::ofstream(b.path("busy.copy")) << "data";
        // The state of a copy made under another name is set up by hand: repFileName is the copy
        // that was written, oldFileName the name it should take.
        repFileName = b.path("busy.copy");
        oldFileName = b.path("busy");
        RstGbl::strmval[kFileData] = 0x5;
        b.record->sfiltlr.Init();
        // The computed value is 0x5 in both passes, so a recorded 0x5 passes and 0x6 fails.
        b.record->sfiltlr.stream_crc[kFileData] = crcFails ? 0x6 : 0x5;
        EXPECT_EQ(rst_sfiltlr(b.record, &b.request.log), 1);
        const auto& requests = dsk_replace_on_reboot_requests();
        if (crcFails) {
            EXPECT_TRUE(requests.empty());
            EXPECT_FALSE(needreboot);
            // A copy that failed its check is deleted as well as left unscheduled, so a damaged
            // file can neither replace the old one nor stay beside it.
            EXPECT_FALSE(exists(b.path("busy.copy")));
        } else {
            ASSERT_EQ(requests.size(), 1u);
            // A request pairs the name to be replaced, first, with the copy that takes its place,
            // second.
            EXPECT_EQ(requests[0].first, b.path("busy"));
            EXPECT_EQ(requests[0].second, b.path("busy.copy"));
            EXPECT_TRUE(needreboot);
        }
        // Cleared so that the copy's name does not carry over into the next pass or a later test.
        repFileName.clear();
    }
}

// Folders on the stack are finished by a file trailer once the file lies outside them: a
// file of the same folder or of a sibling folder leaves the folder, one of its parent pops it.
TEST(EntryRecords, AFileTrailerSetsTheTimesOfTheFoldersItLiesOutside) {
    EntryBench b;
    b.request.dirCreate = 1;
    // The folders get different days, 2, 3 and 4, so a modification time on disk tells whose
    // recorded time was applied.
    ASSERT_EQ(b.directory("t", 2), 1);
    ASSERT_EQ(b.directory("t/a", 3), 1);
    ASSERT_EQ(b.directory("t/a/b", 4), 1);
    ASSERT_EQ(directoryStack.size(), 3u);
    ASSERT_EQ(b.restore("t/a/b/f1", "1"), 1);
    ASSERT_EQ(b.restore("t/a/b/f2", "2"), 1);
    EXPECT_EQ(directoryStack.size(), 3u);
    // Creating f1 and f2 in b changed its modification time, and while b is on the stack its
    // recorded time is not yet put back.
    EXPECT_NE(stat_of(b.path("t/a/b")).st_mtime, fixed_seconds(4));
    // A file of a sibling folder (made without the stack) does not finish b.
    std::filesystem::create_directory(b.path("t/a/c"));
    ASSERT_EQ(b.restore("t/a/c/g", "3"), 1);
    EXPECT_EQ(directoryStack.size(), 3u);
    // A file of the parent does, and only b.
    ASSERT_EQ(b.restore("t/a/h", "4"), 1);
    // t/a/h lies outside t/a/b but inside t/a, so one folder is popped and t and t/a remain.
    ASSERT_EQ(directoryStack.size(), 2u);
    EXPECT_EQ(directoryStack.top().directoryName(), b.path("t/a"));
    EXPECT_EQ(stat_of(b.path("t/a/b")).st_mtime, fixed_seconds(4));
    // A file two levels up finishes a as well.
    ASSERT_EQ(b.restore("top", "5"), 1);
    EXPECT_TRUE(directoryStack.empty());
    // Day 3 holds although c and h were made in t/a after its own trailer ran, because the
    // recorded time is applied when the folder is popped. Applied any earlier, it would be
    // overwritten by the next file created there.
    EXPECT_EQ(stat_of(b.path("t/a")).st_mtime, fixed_seconds(3));
    EXPECT_EQ(stat_of(b.path("t")).st_mtime, fixed_seconds(2));
}

// The detail values combine bits: 7 contains files (1) and folders (2), 6 contains folders without
// files, and 4 contains neither. With 7, the file and the folder each log an original name, which
// makes two; with 6 the folder's alone remains.
TEST(EntryRecords, TheDetailLevelDecidesWhichEntriesAreLogged) {
    struct Case {
        const char* what;
        std::uint32_t detail;
        bool stored;  // the data was stored compressed
        std::size_t original, restored, restoredStored, created;
    } cases[] = {
        {"files", 7, false, 2, 1, 0, 1},
        {"files, compressed", 7, true, 2, 0, 1, 1},
        {"directories", 6, false, 1, 0, 0, 1},
        {"summary", 4, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        b.request.log.detail = c.detail;
        ASSERT_EQ(b.create("f", 5), 1);
        ASSERT_TRUE(b.write("12345"));
        // The counts are replaced after the write, so the sizes logged need not match the five
        // bytes on disk. Equal sizes lead to kMsgRstFileRestored, and 6789 stored against 12345
        // original to kMsgRstFileRestoredStored.
        dataStreamOrigSize = VBigInt(12345u);
        dataStreamCompSize = VBigInt(c.stored ? 6789u : 12345u);
        ASSERT_EQ(b.fileTrailer(), 1);
        ASSERT_EQ(b.directory("d", 1), 1);
        EXPECT_EQ(b.messages.count(kMsgRstOriginalName, "REST", 'I'), c.original);
        EXPECT_EQ(b.messages.count(kMsgRstOriginalName, "REST", 'I', "/backed/up/f"),
                  c.restored + c.restoredStored);
        EXPECT_EQ(b.messages.count(kMsgRstFileRestored, "REST", 'I', b.path("f")), c.restored);
        EXPECT_EQ(b.messages.count(kMsgRstFileRestoredStored, "REST", 'I', b.path("f")),
                  c.restoredStored);
        EXPECT_EQ(b.messages.count(kMsgRstCreated, "REST", 'I', b.path("d")), c.created);
        // The folder's original name is the one its full-path record carries.
        EXPECT_EQ(b.messages.count(kMsgRstOriginalName, "REST", 'I', "/backed/up/d"), c.created);
        // A folder that stood already is not said to be made.
        EXPECT_EQ(b.messages.count(kMsgRstFolderStood, "REST", 'I'), 0u);
        // The same folder is restored a second time: the count of "Created" lines must not grow,
        // and the line for a standing folder appears instead, under the same detail bit.
        ASSERT_EQ(b.directory("d", 1), 1);
        EXPECT_EQ(b.messages.count(kMsgRstCreated, "REST", 'I'), c.created);
        EXPECT_EQ(b.messages.count(kMsgRstFolderStood, "REST", 'I', b.path("d")), c.created);
    }
}

// The engine callback of the tests: records each call and answers by code.
struct EntryRecordsCalls {
    struct Call {
        int code;
        std::string name;
        std::string temp;
    };
    std::vector<Call> seen;
    // The answer to code 27, asked when the object is closed: 1 accepts, 2 declares it skipped and
    // 0 makes the trailer fail.
    int closeStatus = 1;
    // The answer to code 22, asked after an accepted close: 0 refuses the object, which counts as
    // an error without ending the restore.
    int process = 1;
};
// The callback is a plain function and ignores its context argument, so it finds the running
// test's recorder through this pointer, which must be set before a handler can call it.
EntryRecordsCalls* gEntryRecordsCalls = nullptr;

int entry_records_callback(int code, std::string* name, std::string* temp, VOverrideInfoList*,
                           void*) {
    EntryRecordsCalls& calls = *gEntryRecordsCalls;
    // Recorded before the name is rewritten below, so `seen` holds what the handler passed in. A
    // null string is recorded as empty.
    calls.seen.push_back({code, name != nullptr ? *name : "", temp != nullptr ? *temp : ""});
    if (code == 44 && name != nullptr) *name = "original:" + *name;
    if (code == 27) return calls.closeStatus;
    if (code == 22) return calls.process;
    return 1;
}

TEST(EntryRecords, TheCallbackConfirmsOrRefusesASpecialObject) {
    struct Case {
        const char* what;
        int closeStatus;
        int process;
        int result;
        std::size_t skipped, refused, files, errors;
    } cases[] = {
        {"accepted", 1, 1, 1, 0, 0, 1, 0},
        {"declared skipped at its close", 2, 1, 0, 1, 0, 0, 0},
        {"close refused", 0, 1, -1, 0, 0, 0, 0},
        {"processing refused", 1, 0, 1, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        EntryRecordsCalls calls;
        calls.closeStatus = c.closeStatus;
        calls.process = c.process;
        gEntryRecordsCalls = &calls;
        b.request.ovrproc = entry_records_callback;
        // These globals make the entry a special object, which together with the request's
        // callback brings the callback into play.
        fileOverRide = true;
        gTopObj = "$SS$";
        g_sCurrentFileName = VString("$SS$/db/one");
        b.target({"obj"});
        // With a temporary name set, the data goes to obj.tmp while the target stays obj; the last
        // callback call receives both names.
        tmpFileName = b.path("obj.tmp");
        ASSERT_EQ(b.createTargets(5), 1);
        ASSERT_TRUE(b.write("12345"));
        // A skip at the close returns 0 and a refused close -1. Refused processing returns 1,
        // because the file is already closed by then and the entry is merely counted as an error.
        EXPECT_EQ(b.fileTrailer(), c.result);
        EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I',
                                   "original:" + b.path("obj.tmp")),
                  c.skipped);
        EXPECT_EQ(b.messages.count(kMsgRstObjectRefused, "REST", 'E'), c.refused);
        EXPECT_EQ(b.request.totals.files, VBigInt(static_cast<unsigned>(c.files)));
        EXPECT_EQ(b.request.totals.errors, VBigInt(static_cast<unsigned>(c.errors)));
        // The object was created under the callback's temporary name.
        EXPECT_TRUE(exists(b.path("obj.tmp")));
        std::vector<int> codes;
        for (const auto& call : calls.seen) codes.push_back(call.code);
        // Guards the fixed indexes below: the original-name question comes first, then the close.
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes[0], 44);  // the name of the CRC messages
        EXPECT_EQ(codes[1], 27);
        EXPECT_EQ(calls.seen[1].name, "$SS$/db/one");
        if (c.closeStatus == 1) {
            EXPECT_EQ(codes.back(), 22);
            EXPECT_EQ(calls.seen.back().name, b.path("obj"));
            EXPECT_EQ(calls.seen.back().temp, b.path("obj.tmp"));
        }
        // `calls` ends with this pass, so the pointer must not outlive it.
        gEntryRecordsCalls = nullptr;
    }
}

// In the threaded models the trailer waits for the writer; a pipeline that stopped (the
// writer gone) leaves the new data unfinished, so the file is discarded and the old one stays.
TEST(EntryRecords, AStoppedPipelineFailsTheTrailerAndKeepsTheOldFile) {
    EntryBench b;
    b.request.threadModel = 4;
    b.request.renameOverwrite = kRstModeOverwrite;
    std::ofstream(b.path("f")) << "old";
    // Replacing the old file without a question takes both the overwrite mode set above and this
    // option.
    ASSERT_EQ(b.create("f", 3, kRestoreOverwrite), 1);
    // Two of the three announced bytes are written, so the new file is incomplete when the trailer
    // arrives.
    ASSERT_TRUE(b.write("ne"));
    csl::releaseRQueuesAndPools();
    csl::initRBufferPool();
    bufferPool = csl::getRBufferPool();
    queueIn = csl::getRInQueue();
    rstThrds = std::make_unique<RstThreads>();
    rstThrds->writerContext = std::make_shared<csl::RStreamBlockWriterContext>(glRst);
    // As a failing writer leaves them: the waiter marked failed, then the pool stopped.
    rstThrds->writerContext->waiter.failed();
    // With the pool stopped, the trailer's wait for the writer cannot succeed. It must then return
    // -1 and discard the new data instead of letting it take the name "f".
    bufferPool->stop();
    EXPECT_EQ(b.fileTrailer(), -1);
    EXPECT_EQ(read_file(b.path("f")), "old");
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(b.path(""))) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);  // no temporary file left beside it
    EXPECT_EQ(b.request.totals.files, VBigInt(0u));
    // The writer context and the global pointers are dropped before the pools are released, so
    // nothing is left pointing at them.
    rstThrds.reset();
    bufferPool = nullptr;
    queueIn = nullptr;
    csl::releaseRQueuesAndPools();
}

// The threaded models: the trailer queues the end of the sub-stream, waits for the writer
// and only then compares the CRC the writer computed with the trailer's, here zlib's value
// over the plain bytes (or one bit off it).
TEST(EntryRecords, InTheThreadedModelsTheTrailerWaitsForTheWriterBeforeTheCrcCheck) {
    using namespace qk::test::pipeline;
    // The pipeline and the enciphering side below must use the same pass phrase, or the records
    // could not be read back.
    constexpr const char* kEntryKey = "entry records pass phrase";
    for (const int model : {4, 5}) {
        for (const bool crcRight : {true, false}) {
            SCOPED_TRACE(std::to_string(model) + (crcRight ? " right" : " wrong"));
            EntryBench b;
            b.request.threadModel = model;
            RstGbl restore;
            crc* generator = crc_create(4);
            RstGbl::strmcrc = generator;
            {
                // The inner block ends the pipeline's life before the CRC generator is destroyed
                // further down.
                Pipeline pipeline(model, &restore, kEntryKey);
                bufferPool = csl::getRBufferPool();
                queueIn = csl::getRInQueue();
                rstThrds = std::make_unique<RstThreads>();
                // The pipeline owns its writer context, so the shared pointer gets a deleter that
                // does nothing; otherwise resetting rstThrds would delete the context a second
                // time.
                rstThrds->writerContext = std::shared_ptr<csl::RStreamBlockWriterContext>(
                    &pipeline.writerContext(), [](csl::RStreamBlockWriterContext*) {});
                EvpAes256 encipher(kEntryKey, true);
                Bytes file;
                // The chain starts from the value the header reset leaves in strmval, so both
                // sides begin alike.
                std::uint32_t expected = kRstStreamCrcUnused;
                std::vector<Record> records;
                for (int i = 0; i < 70; ++i) {  // more records than the pool holds
                    // Record lengths differ, from 2048 bytes at i = 0 to 2945 at i = 69, which
                    // makes 174,755 bytes of plain data in all.
                    const Bytes plain = half_compressible(2048 + 13 * i, 500 + i);
                    records.push_back(block_record(plain, 512, &encipher));
                    file += plain;
                    expected = chain_crc(expected, plain);
                }
                ASSERT_EQ(b.create("f", static_cast<std::uint32_t>(file.size())), 1);
                // An empty write opens the sub-stream with the full length but puts no bytes in
                // it; the content arrives through the pipeline's records.
                ASSERT_TRUE(b.write("", file.size()));  // the data sub-stream opened
                for (const Record& r : records) ASSERT_TRUE(pipeline.record(r));
                b.record->sfiltlr.Init();
                // Flipping the lowest bit gives a recorded CRC that is certain to differ from the
                // computed one.
                b.record->sfiltlr.stream_crc[kFileData] = crcRight ? expected : expected ^ 1u;
                EXPECT_EQ(rst_sfiltlr(b.record, &b.request.log), 1);
                // The value covers all 70 records just after the trailer returns, which holds only
                // if the trailer waited for the writer.
                EXPECT_EQ(RstGbl::strmval[kFileData], expected);
                EXPECT_TRUE(read_file(b.path("f")) == file);
                EXPECT_EQ(b.request.totals.files, VBigInt(crcRight ? 1u : 0u));
                EXPECT_EQ(b.messages.count(kMsgRstCrcMismatch, "REST", 'E', b.path("f")),
                          crcRight ? 0u : 1u);
                pipeline.finish();
                rstThrds.reset();
                bufferPool = nullptr;
                queueIn = nullptr;
            }
            // Cleared before the generator is destroyed, so the global never points at a freed
            // one.
            RstGbl::strmcrc = nullptr;
            crc_destroy(generator);
        }
    }
}

TEST(EntryRecords, ATrailerWithoutAnOpenEntryCountsNothing) {
    EntryBench b;
    // Names are set but no characteristics are run, so no stream is open. The trailers answer 0, a
    // skip, whereas a null record gives -1.
    b.target({"never"});
    EXPECT_EQ(b.fileTrailer(), 0);
    b.record->sdirtlr.Init();
    EXPECT_EQ(rst_sdirtlr(b.record, &b.request.log), 0);
    EXPECT_EQ(rst_sfiltlr(nullptr, &b.request.log), -1);
    EXPECT_EQ(b.request.totals.files, VBigInt(0u));
    EXPECT_EQ(b.request.totals.directories, VBigInt(0u));
}

// Checks the number, order and type of parameters each message id expects. Sizes are passed as
// VBigInt and come out with grouped digits, 12345 as "12,345".
TEST(EntryRecords, MessagesReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        std::vector<I18NMessage::Parameter> parameters;
        const char* expected;
    } cases[] = {
        {kMsgRstCrcMismatch, {"/r/f"},
         "The CRC of the restored file /r/f does not match the one recorded in the safeset."},
        {kMsgRstOriginalName, {"/backed/up/f"}, "Original name: /backed/up/f"},
        {kMsgRstSkippedExisting, {"/r/f"}, "/r/f was not restored: the file exists."},
        {kMsgRstObjectRefused, {}, "The restored object was refused by its plug-in."},
        {kMsgRstOverwritePrompt, {"/r/f"}, "The file /r/f exists. Overwrite it?"},
        {kMsgRstNothingToRestore, {},
         "Nothing can be restored: the restore ignores data and alternate data, and the backup "
         "excluded security data."},
        {kMsgRstFileRestored, {"/r/f", VBigInt(12345u)}, "Restored /r/f (12,345 bytes)."},
        {kMsgRstFileRestoredStored, {"/r/f", VBigInt(12345u), VBigInt(6789u)},
         "Restored /r/f (12,345 bytes, 6,789 bytes stored)."},
        {kMsgRstCreated, {"/r/d"}, "Created /r/d."},
        {kMsgRstFolderStood, {"/r/d"}, "The folder /r/d was there already: it is given the attributes recorded for it."},
        {kMsgRstDeltaOverExisting, {"/r/f"}, "Error opening the file /r/f for writing."},
    };
    for (const auto& c : cases) {
        // One severity serves for all the ids, since the comparison covers just the translated
        // text.
        I18NMessage::Message m(c.id, "REST", I18NMessage::SeverityInfo);
        for (auto p : c.parameters) m.AddParameter(&p);
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
