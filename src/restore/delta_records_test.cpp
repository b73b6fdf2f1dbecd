// The delta-recreation handlers through the safeset input interpreter: save sets the restore
// fixture wrote on real files, restored by the driver with its delta-recreation flag, the
// delta file and its index read back through their own readers. Every hash record holds the
// digest and CRC its stream trailer carried (taken from the fixture's input), or zeros for a
// block without a digest; the file entries carry the names, the stream entries the codes,
// lengths and sizes of the safeset. And the handlers' edge cases called one by one.
#include "restore/delta_recreation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "diag/i18n_error.h"
#include "diag/message_logger.h"
#include "formats/delta_hash_stream.h"
#include "formats/delta_processor.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "records/restore_request.h"
#include "restore/delta_recreation_fixture.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace dt = qk::test::delta_recreation;
using csl::DeltaRecreation;

// A folder, a file of two records and an empty file, each with its own times.
fx::Tree dr_tree() {
    constexpr std::int64_t t = 1600000000;
    fx::Tree tree;
    fx::Entry folder;
    folder.path = "d";
    folder.folder = true;
    folder.mode = 0755;
    folder.mtime = t;
    tree.push_back(folder);
    for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"d/big", 40000},
                                     {"d/empty", 0}, {"d/small", 100}}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(size, static_cast<std::uint32_t>(size + 3));
        file.mode = 0644;
        // The remainder spreads the times: 40000 % 89 is 39 and 100 % 89 is 11, so the big and the
        // small file differ, while the empty file gets t itself.
        file.mtime = t + static_cast<std::int64_t>(size % 89);
        tree.push_back(file);
    }
    return tree;
}

// Runs a whole recreation through the driver. A test calls saveSet to write the tree as a save
// set, start to set up the recreation and run to restore with the flag on; it then has to call
// finalize before it reads the delta file back.
class DeltaRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        RstGlobalObjectHandler().RstInit();
        // The hook is process-wide and returns at once, so that a wait costs the test no time;
        // TearDown takes it out again.
        ss_set_sleep([](int) {});
        std::filesystem::create_directories(source());
        std::filesystem::create_directories(workdir() + "/TASK");
        fx::make_tree(source(), tree, false);
        selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("*", SIDF_LCL_NS, false), 0, true),
                       VSORT_APPEND, false);
    }
    void TearDown() override {
        // May be the second finalize of a test that already called it to read its file. The
        // temporary folder is still there at this point, because members are destroyed after
        // TearDown.
        DeltaRecreation::finalize();
        ss_set_sleep(nullptr);
        RstGlobalObjectHandler().RstInit();
    }

    std::string source() const { return work.file("source"); }
    std::string workdir() const { return work.file("work"); }
    // The folder is the task name given to initialize, and the file name carries the synch number,
    // which is 1 in the fixture's save sets.
    std::string deltaFile() const { return workdir() + "/TASK/00000001.DTA"; }
    std::string indexFile() const { return workdir() + "/TASK/00000001.DTX"; }

    fx::SaveSet saveSet(fx::SaveSetOptions options) {
        const std::string folder = work.file("set");
        // Emptied first, so that a set written earlier in the same test leaves no files among the
        // new ones.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Without these the files have their data stream alone, which the check for exactly one
        // stream per file relies on.
        options.aclsAndXattrs = false;
        return fx::write_save_set(source(), folder, options);
    }

    // Has to come before run: dta_fsethdr answers -1 and so ends the restore while there is no
    // delta processor.
    void start() {
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
    }

    // The driver in its delta-recreation mode over a local session on the save set.
    int run(const fx::SaveSet& set) {
        rstreq r;
        fx::restore_request(r, set, 4, work.file("target"), &selections);
        // Sends the records to the delta handlers instead of restoring files. The request still
        // names a target folder, but nothing may appear in it.
        r.deltaRecreation = 1;
        const int answer = rst_safeset(&r);
        fx::release_session(r);
        return answer;
    }

    qk::test::TempDir work;
    qk::test::CapturedMessages messages;
    VSelectionList selections;
    fx::Tree tree = dr_tree();
};

TEST_F(DeltaRecords, EveryBlockRecordHoldsTheDigestAndCrcItsTrailerCarried) {
    fx::SaveSetOptions options;
    // Puts digests into the stream trailers. Without them dta_strmtlr would write zeros for each
    // block that covers data, and the percentage would fall below 100.
    options.blockDigests = true;
    const fx::SaveSet set = saveSet(options);
    start();
    ASSERT_EQ(run(set), 1) << ::testing::PrintToString(messages.texts);
    EXPECT_FALSE(std::filesystem::exists(work.file("target") + "/d"));
    // The big file's two records, the small file's one, the empty file's empty stream.
    EXPECT_EQ(DeltaRecreation::totalBlocks, 4u);
    // Equal to the total because the empty file's block counts as rebuilt too: either its trailer
    // has a 16-byte digest or its original size of 0 leaves nothing to rebuild.
    EXPECT_EQ(DeltaRecreation::blocksRecreated, 4u);
    DeltaRecreation::finalize();

    const dt::DeltaFile delta = dt::read_delta_file(deltaFile());
    EXPECT_EQ(delta.synchnum, 1u);
    EXPECT_EQ(delta.serial, 1u);
    EXPECT_EQ(delta.synchcmp, 0u);
    // The file-set header handler passes a block size of 0; this value arrives later, when
    // dta_strmhdr hands the stream header's block size to SetBlockSize.
    EXPECT_EQ(delta.blocksize, 1024u);
    EXPECT_EQ(delta.comptype, 5u);
    EXPECT_EQ(delta.percentSet, 1u);
    // Set by dta_fsettlr just before the commit, from the two counters checked above: 4 of 4
    // blocks.
    EXPECT_EQ(delta.percent, 100u);
    isotime backup{};
    dat_seconds2iso(&backup, fx::kBackupTime);
    EXPECT_EQ(std::memcmp(&delta.backuptime, &backup, sizeof backup), 0);
    // The folder has an entry as well: d, d/big, d/empty and d/small.
    ASSERT_EQ(delta.files.size(), 4u);
    for (const fx::Entry& e : tree) {
        SCOPED_TRACE(e.path);
        const dt::FileEntry* file = delta.find(source() + "/" + e.path);
        ASSERT_NE(file, nullptr);
        if (e.folder) {
            EXPECT_TRUE(file->streams.empty());
            continue;
        }
        ASSERT_EQ(file->streams.size(), 1u);
        const dt::StreamEntry& data = file->streams[0];
        // Safeset stream type 0, file data, becomes code 20 in streamType_Sidf_To_DEV.
        EXPECT_EQ(data.type, 20);
        EXPECT_EQ(data.length, e.data.size());
        EXPECT_EQ(data.nominal, e.data.size());
        EXPECT_EQ(data.records, dt::expected_records(e.data));
    }
}

// ---- the handlers called one by one -------------------------------------------------------

// A codec whose records the handlers read, and a started recreation writing into `work`.
class DeltaHandlers : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(workdir() + "/TASK");
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
        codec = sidf_create(false);
        ASSERT_NE(codec, nullptr);
    }
    void TearDown() override {
        DeltaRecreation::finalize();
        sidf_destroy(codec);
    }

    std::string workdir() const { return work.file("work"); }
    std::string deltaFile() const { return workdir() + "/TASK/00000001.DTA"; }

    // The defaults describe the plainest set that is accepted: the lowest rebuildable format, a
    // category without the 0x2000 bit for rich attributes, and synch number 1. The encryption
    // fields are left as the caller set them, which the key-check test depends on.
    int fileSetHeader(std::uint32_t version = 0x51000, std::uint32_t category = 1,
                      std::uint32_t synch = 1) {
        fset_hdr& h = codec->fsethdr;
        h.format_version = version;
        h.category = category;
        h.synchnum = synch;
        h.serialnum = 7;
        std::strcpy(h.task_name, "TASK");
        return DeltaRecreation::dta_fsethdr(codec, nullptr);
    }
    // A recreation started afresh, its file-set header read and an NFS entry begun.
    void restart() {
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_EQ(fileSetHeader(), 1);
        nfsEntry("/data/f");
    }
    void fullPath(const std::string& name) {
        // Init drops the previous entry's name, so the path holds just this one. The handler then
        // marks the next stream as the entry's first, which keeps dta_strmhdr from completing an
        // open stream that belongs to the entry before.
        codec->flp.Init();
        codec->flp.fnsent.emplace_back(SIDF_LCL_NS, name);
        ASSERT_EQ(DeltaRecreation::dta_fullpth(codec, nullptr), 1);
    }
    void nfsEntry(const std::string& name) {
        // The path goes first because dta_entry takes the entry's name from the codec's flp.
        fullPath(name);
        codec->nfs.Init();
        // Octal mode of a regular file with permissions rw-r--r--.
        codec->nfs.mode = 0100644;
        dat_seconds2iso(&codec->nfs.modify_time, 1700000000);
        ASSERT_EQ(DeltaRecreation::dta_fnfshdr(codec, nullptr, 0), 1);
    }
    // A stream record's header: `sequence` 1 begins a stream.
    int streamHeader(std::uint16_t type, std::uint64_t length, std::uint32_t original,
                     std::uint32_t sequence = 1, std::uint8_t compression = 0,
                     std::uint64_t uncompressed = 0) {
        strm_hdr& h = codec->smh;
        h.Init();
        h.stream_type = type;
        h.stream_type_sequence = sequence;
        h.stream_length = VBigInt(static_cast<unsigned long long>(length));
        h.stream_uncompressed_length = VBigInt(static_cast<unsigned long long>(uncompressed));
        h.stream_compression = compression;
        // Added to the running fileSize for each record, also for those that continue a stream;
        // this sum is what later closes a stored stream of open length.
        h.stream_original_size = original;
        // Reaches the delta file only from a record with sequence 1, since the handler skips
        // SetBlockSize for the records that continue a stream.
        h.block_size = 2048;
        return DeltaRecreation::dta_strmhdr(codec, nullptr);
    }
    // Call streamHeader for the same record first: when the digest is not 16 bytes long, the
    // handler looks at the stream header's original size to choose between writing zeros and
    // counting an empty block as rebuilt.
    int streamTrailer(std::uint32_t crc, const std::string& digest) {
        codec->smt.Init();
        codec->smt.stream_crc = crc;
        codec->smt.stream_hashes = digest;
        return DeltaRecreation::dta_strmtlr(codec, nullptr);
    }
    // The file-set trailer commits; finalize closes and indexes the file.
    dt::DeltaFile commit() {
        EXPECT_EQ(DeltaRecreation::dta_fsettlr(codec, nullptr), 1);
        // Copied before finalize ends the recreation. A caller must have sent at least one trailer
        // that counts as rebuilt, with a 16-byte digest or for an empty block.
        const std::uint32_t rebuilt = DeltaRecreation::blocksRecreated;
        DeltaRecreation::finalize();
        EXPECT_GT(rebuilt, 0u);  // else finalize would have had a reason to delete
        return dt::read_delta_file(deltaFile());
    }

    qk::test::TempDir work;
    qk::test::CapturedMessages messages;
    ::sidf* codec = nullptr;
};

TEST_F(DeltaHandlers, FileSetHeadersFromTheFirstRebuildableFormatStartTheProcessorOnce) {
    const struct {
        const char* what;
        std::uint32_t version;
        int answer;
        bool old;
    } cases[] = {
        {"one below", 0x50FFF, -1, true},
        {"the first", 0x51000, 1, false},
        {"later", 0x60000, 1, false},
    };
    // The rejected format has to stay first: the other cases create the delta file at the same
    // path, and it could still be there when the check expects none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
        EXPECT_EQ(fileSetHeader(c.version), c.answer);
        EXPECT_EQ(DeltaRecreation::oldsidfversion, c.old);
        EXPECT_EQ(DeltaRecreation::deltaProcessorInited, !c.old);
        // The processor creates its file during Init, so the file's presence shows whether Init
        // was reached; a format that is too old returns before that.
        EXPECT_EQ(std::filesystem::exists(deltaFile()), !c.old);
    }
    // A second file-set header (another synch number) starts nothing new.
    EXPECT_EQ(fileSetHeader(0x51000, 1, 2), 1);
    EXPECT_FALSE(std::filesystem::exists(workdir() + "/TASK/00000002.DTA"));
    nfsEntry("/data/f");
    ASSERT_EQ(streamHeader(0, 10, 10), 1);
    // Sixteen bytes make this a rebuilt block, which commit asks for.
    ASSERT_EQ(streamTrailer(0x1234, std::string(16, 'd')), 1);
    // Still the first header's number: once deltaProcessorInited is set, dta_fsethdr returns 1
    // without looking at the synch number.
    EXPECT_EQ(commit().synchnum, 1u);
}

// A folder holds the delta file's name, so the processor cannot start. While logging is on
// its error ("Error opening the file {0} for writing.") is shown at once; while it is off
// (the restore inside a recreation) the first error is kept for the recreation, a later
// one dropped.
TEST_F(DeltaHandlers, AProcessorErrorIsShownOrTheFirstKeptWhileLoggingIsOff) {
    std::filesystem::create_directories(deltaFile());
    EXPECT_EQ(fileSetHeader(), -1);
    EXPECT_EQ(messages.count(4145, "BSTR", 'E', deltaFile()), 1u) << ::testing::PrintToString(messages.texts);
    // With logging on, handlerFailed shows the error and deletes it, so there is nothing to keep.
    EXPECT_EQ(DeltaRecreation::handlerError, nullptr);

    std::string agent, task = "TASK";
    DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
    messages.texts.clear();
    // A process-wide flag, so the lines up to its reset must not leave the test early; the check
    // between them is an EXPECT, not an ASSERT.
    I18NMessage::Logger::s_loggingEnabled = false;
    EXPECT_EQ(fileSetHeader(), -1);
    // handlerFailed takes ownership. The error from the failed Init is already kept, so this one
    // is deleted, and the id 4145 found below proves which of the two survived.
    DeltaRecreation::handlerFailed(new VI18NError(DTA_MODULE, DTA_MSG_CRC_NOT_CREATED));
    I18NMessage::Logger::s_loggingEnabled = true;
    EXPECT_TRUE(messages.texts.empty());
    const auto* kept = dynamic_cast<const VI18NError*>(DeltaRecreation::handlerError);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->MessageId(), 4145);
    EXPECT_EQ(kept->Parameters(), std::vector<std::string>{deltaFile()});
    DeltaRecreation::finalize();
    EXPECT_EQ(DeltaRecreation::handlerError, nullptr);
}

// A value above 32 bits is clamped, not cut: 100000000 is one more than the largest that fits, and
// abcdef012345 would give 0xEF012345 if only its low 32 bits were taken, but both must read back
// as 0xFFFFFFFF.
TEST_F(DeltaHandlers, TheKeyCheckTextIsReadAsA32BitNumber) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"", 0}, {"0", 0}, {"1a2b", 0x1A2Bu}, {"fc891918", 0xFC891918u}, {"ffffffff", 0xFFFFFFFFu},
        {"100000000", 0xFFFFFFFFu}, {"abcdef012345", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string agent, task = "TASK";
        DeltaRecreation::initialize("", workdir(), agent, task, nullptr);
        // Written before fileSetHeader, which fills the other fields and calls the handler
        // straight away.
        std::strcpy(codec->fsethdr.file_enc_key, c.text);
        codec->fsethdr.file_enc_type = 9;
        ASSERT_EQ(fileSetHeader(), 1);
        nfsEntry("/data/f");
        // The trailer handler and finalize are called directly because no stream is sent here:
        // commit would fail its check for at least one rebuilt block.
        ASSERT_EQ(DeltaRecreation::dta_fsettlr(codec, nullptr), 1);
        DeltaRecreation::finalize();
        const dt::DeltaFile delta = dt::read_delta_file(deltaFile());
        EXPECT_EQ(delta.enckeycrc, c.value);
        EXPECT_EQ(delta.enctype, 9u);
        EXPECT_EQ(delta.serial, 7u);
    }
}

// Types 1 and 11 share code 30, so a code does not lead back to one type. The types 2, 13, 18 and
// 0xFFFF have no case of their own and take the default, 0.
TEST_F(DeltaHandlers, StreamTypesMapToTheDeltaFilesCodes) {
    const struct {
        std::uint16_t type;
        int code;
    } cases[] = {
        {0, 20}, {1, 30}, {2, 0}, {10, 15}, {11, 30}, {12, 10}, {13, 0},
        {14, 31}, {15, 32}, {16, 33}, {17, 34}, {18, 0}, {0xFFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DeltaRecreation::streamType_Sidf_To_DEV(c.type), c.code) << c.type;
}

TEST_F(DeltaHandlers, TrailersWithoutADigestKeepTheirPlaceWithZeros) {
    ASSERT_EQ(fileSetHeader(), 1);
    nfsEntry("/data/f");
    const std::string digest(16, '\x5A');
    ASSERT_EQ(streamHeader(0, 98304, 32768), 1);
    ASSERT_EQ(streamTrailer(0x11111111, digest), 1);
    // Sequence 2 continues the stream, so no new entry begins and the three blocks of 32768 bytes,
    // 98304 in all, end up in one list of records.
    ASSERT_EQ(streamHeader(0, 98304, 32768, 2), 1);
    ASSERT_EQ(streamTrailer(0x22222222, ""), 1);  // no digest
    // The handler clears the CRC in the codec's own trailer as well as in the record it writes.
    EXPECT_EQ(codec->smt.stream_crc, 0u);
    ASSERT_EQ(streamHeader(0, 98304, 32768, 3), 1);
    ASSERT_EQ(streamTrailer(0x33333333, "short"), 1);  // no digest of 16 bytes
    // An empty stream: its one trailer covers no byte and counts as rebuilt.
    ASSERT_EQ(streamHeader(12, 0, 0), 1);
    ASSERT_EQ(streamTrailer(0, ""), 1);
    EXPECT_EQ(DeltaRecreation::totalBlocks, 4u);
    // The block with a 16-byte digest and the empty one. The two blocks written as zeros are
    // counted in the total alone, which gives the 50 percent read back below.
    EXPECT_EQ(DeltaRecreation::blocksRecreated, 2u);

    const dt::DeltaFile delta = commit();
    EXPECT_EQ(delta.percent, 50u);
    EXPECT_EQ(delta.blocksize, 2048u);
    ASSERT_EQ(delta.files.size(), 1u);
    ASSERT_EQ(delta.files[0].streams.size(), 2u);
    const std::vector<dt::HashRecord> expected = {
        {digest, 0x11111111}, {std::string(16, '\0'), 0}, {std::string(16, '\0'), 0}};
    // The zero records hold the second and third place, so a record's position in the list still
    // matches its block's position in the file.
    EXPECT_EQ(delta.files[0].streams[0].records, expected);
    EXPECT_EQ(delta.files[0].streams[1].type, 10);
    EXPECT_TRUE(delta.files[0].streams[1].records.empty());
}

TEST_F(DeltaHandlers, OnlyALengthWithBothWordsAllOnesIsOpen) {
    const struct {
        const char* what;
        std::uint64_t length;
        bool open;
        std::uint64_t replaced;
    } cases[] = {
        {"both words", 0xFFFFFFFFFFFFFFFFull, true, 0xEFFFFFFFFFFFFFFFull},
        {"the low word", 0x00000000FFFFFFFFull, false, 0x00000000FFFFFFFFull},
        {"the high word", 0xFFFFFFFF00000000ull, false, 0xFFFFFFFF00000000ull},
        {"one less", 0xFFFFFFFFFFFFFFFEull, false, 0xFFFFFFFFFFFFFFFEull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stream handlers set isOnFly but do not clear it, so each case needs a fresh start:
        // the first one leaves it true and the next three expect false.
        restart();
        ASSERT_EQ(streamHeader(0, c.length, 100), 1);
        EXPECT_EQ(csl::isOnFly, c.open);
        // The handler overwrites an open length in the header itself: the low word stays
        // 0xFFFFFFFF and the high word becomes 0xEFFFFFFF. A length with just one word of all ones
        // is an ordinary length and is kept.
        EXPECT_EQ(big_value(codec->smh.stream_length), c.replaced);
    }
}

TEST_F(DeltaHandlers, AnOpenLengthIsCompletedByTheNextStreamOrTheFileTrailer) {
    const struct {
        const char* what;
        std::uint8_t compression;
        std::uint64_t uncompressed;
        bool followed;          // another stream follows the open one
        std::uint64_t final;    // the data stream's length in the delta file
        std::uint64_t nominal;  // its size
        int compressionCode;
    } cases[] = {
        // A size of 0 (an open stream's) reads back as the stream's length.
        {"stored, then the file trailer", 0, 0, false, 40000, 40000, 0},
        {"stored, then a stream", 0, 0, true, 40000, 40000, 0},
        {"compressed as a whole, then the file trailer", 1, 45000, false, 45000, 45000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        // All 64 bits set mark the length as open. The first stream of an entry completes nothing,
        // because dta_fullpth has set isFirstStream.
        ASSERT_EQ(streamHeader(0, ~0ull, 32768, 1, c.compression, c.uncompressed), 1);
        ASSERT_EQ(streamTrailer(1, std::string(16, 'a')), 1);
        // The second record only adds to fileSize: 32768 + 7232 = 40000, the final length of a
        // stored stream. Its open length is not looked at, since the sequence is 2.
        ASSERT_EQ(streamHeader(0, ~0ull, 7232, 2, c.compression, c.uncompressed), 1);
        ASSERT_EQ(streamTrailer(2, std::string(16, 'b')), 1);
        if (c.followed) {
            // The next stream's header ends the open one with the sizes of its records.
            ASSERT_EQ(streamHeader(11, 3, 3), 1);
            ASSERT_EQ(streamTrailer(3, std::string(16, 'c')), 1);
        }
        // Completes the entry's last stream, as no further header will. It uses the stream header
        // still in the codec: 45000 for the compressed case, otherwise fileSize, which is 40000,
        // or 3 when another stream followed.
        ASSERT_EQ(DeltaRecreation::dta_sfiltlr(codec, nullptr), 1);
        const dt::DeltaFile delta = commit();
        ASSERT_EQ(delta.files.size(), 1u);
        const dt::FileEntry& f = delta.files[0];
        ASSERT_EQ(f.streams.size(), c.followed ? 2u : 1u);
        EXPECT_EQ(f.streams[0].length, c.final);
        EXPECT_EQ(f.streams[0].nominal, c.nominal);
        // Compression 1 in the safeset becomes the delta file's code 5; other values pass through
        // unchanged.
        EXPECT_EQ(f.streams[0].compression, c.compressionCode);
        EXPECT_EQ(f.streams[0].records.size(), 2u);
        if (c.followed) {
            // The open mark outlasts the first stream, so this one is completed by the file
            // trailer too, with its own sum: fileSize went back to 0 when it began.
            EXPECT_EQ(f.streams[1].length, 3u);
        }
    }
}

TEST_F(DeltaHandlers, OnlyAWin32EntryCarriesARichAttributePackage) {
    // 0x2001 is the usual category 1 plus the 0x2000 bit, which turns rich attributes on for the
    // whole delta file.
    ASSERT_EQ(fileSetHeader(0x51000, 0x2001), 1);
    EXPECT_TRUE(DeltaRecreation::deltaRichAttributeSupported);
    fullPath("/data/w");
    win32_char& w = codec->win32char;
    w.Init();
    w.attributes = 0x21;
    dat_seconds2iso(&w.create_time, 1700000000);
    dat_seconds2iso(&w.access_time, 1700000100);
    dat_seconds2iso(&w.modify_time, 1700000200);
    w.size_low = 1234;
    ASSERT_EQ(DeltaRecreation::dta_fwinhdr(codec, nullptr, 0), 1);
    // Follows the Win32 entry so that a leftover would show: dta_entry starts each entry with a
    // new, empty package, and only a Win32 record fills it.
    nfsEntry("/data/n");
    fullPath("/data/a");
    codec->fatchar.Init();
    codec->fatchar.attributes = 0x20;
    codec->fatchar.size = 5;
    dat_seconds2iso(&codec->fatchar.modify_time, 1700000000);
    ASSERT_EQ(DeltaRecreation::dta_ffathdr(codec, nullptr, 0), 1);
    // dta_entry destroys the header it built once BeginEntry has returned, so none is carried from
    // one entry to the next.
    EXPECT_EQ(DeltaRecreation::fheader, nullptr);
    ASSERT_EQ(streamHeader(0, 5, 5), 1);
    // Belongs to the FAT entry, the last one begun, and gives commit its rebuilt block.
    ASSERT_EQ(streamTrailer(9, std::string(16, 'z')), 1);

    const dt::DeltaFile delta = commit();
    EXPECT_EQ(delta.supported, 1u);
    ASSERT_EQ(delta.files.size(), 3u);
    // The package's fields as its layout places them, low byte first: magic, version, name
    // space, attribute word, and at 60 the size's low word.
    const std::vector<signed char>& rich = delta.files[0].rich;
    // An ASSERT, because the reads below go up to byte 67 and must not run past the end of a
    // shorter package.
    ASSERT_GE(rich.size(), 68u);
    const auto bytes = [&](std::size_t at, std::size_t n) {
        // Copied as unsigned, since a byte such as 0x9E would be negative as a signed char and not
        // match.
        return std::vector<unsigned char>(rich.begin() + static_cast<long>(at), rich.begin() + static_cast<long>(at + n));
    };
    EXPECT_EQ(bytes(0, 12), (std::vector<unsigned char>{0x1F, 0x9E, 1, 0, 8, 0, 0, 0, 0x21, 0, 0, 0}));
    // The size 1234 is 0x04D2, so its low byte D2 comes first.
    EXPECT_EQ(bytes(60, 8), (std::vector<unsigned char>{0xD2, 0x04, 0, 0, 0, 0, 0, 0}));
    // The base time 1700000000 is 22:13:20 UTC and the modify time lies 200 seconds later. The
    // access time is only 100 seconds later, so a mix-up of the two would show.
    EXPECT_NE(delta.files[0].richText.find("MODIFY_TIME=14-NOV-2023 22:16:40"), std::string::npos)
        << delta.files[0].richText;
    EXPECT_TRUE(delta.files[1].rich.empty());
    EXPECT_TRUE(delta.files[2].rich.empty());
}

TEST_F(DeltaHandlers, WithoutAStartedProcessorEveryOtherRecordIsPassedOver) {
    // No file-set header is sent, so deltaProcessorInited stays false and the handlers below
    // answer 1 before doing any work; -1 would end the restore.
    fullPath("/data/f");
    EXPECT_EQ(DeltaRecreation::dta_fnfshdr(codec, nullptr, 0), 1);
    EXPECT_EQ(streamHeader(0, 10, 10), 1);
    EXPECT_EQ(streamTrailer(1, std::string(16, 'a')), 1);
    EXPECT_EQ(DeltaRecreation::dta_sfiltlr(codec, nullptr), 1);
    EXPECT_EQ(DeltaRecreation::dta_fsettlr(codec, nullptr), 1);
    // The trailer handler returns before it counts the block.
    EXPECT_EQ(DeltaRecreation::totalBlocks, 0u);
    EXPECT_FALSE(std::filesystem::exists(deltaFile()));
}

TEST(DeltaRecordsLoad, TheHandlersTakeTheirSlotsAndAVaultStreamsMetadataOnly) {
    using K = ssi_callback::Kind;
    const struct {
        const char* what;
        std::int32_t type;
        std::uint8_t metadataOnly;
    } sessions[] = {
        {"a local save set", kSessionLocalDevice, 0},
        {"a vault", kSessionVault, 1},
        {"a one-way vault", kSessionVaultOneWay, 1},
    };
    for (const auto& c : sessions) {
        SCOPED_TRACE(c.what);
        ss session;
        session.type = c.type;
        ssi* in = ssi_create(&session);
        ASSERT_TRUE(DeltaRecreation::loadRestoreProcedures(in));
        // Set for a vault, which sends metadata alone. A local set keeps 0, because the
        // interpreter still has to read past the data behind each stream header.
        EXPECT_EQ(in->nostrmread, c.metadataOnly);
        const std::pair<int, ssi_record_cb> records[] = {
            {3, &DeltaRecreation::dta_fsethdr}, {4, &DeltaRecreation::dta_fsettlr},
            {8, &DeltaRecreation::dta_sfiltlr}, {11, &DeltaRecreation::dta_strmhdr},
            {13, &DeltaRecreation::dta_strmtlr}, {14, &DeltaRecreation::dta_fullpth}};
        // The kind is checked next to the pointer because record and name-space handlers have
        // different signatures and sit in separate members of the slot.
        for (const auto& [slot, handler] : records) {
            EXPECT_EQ(in->callbacks[slot].kind, K::Record) << slot;
            EXPECT_EQ(in->callbacks[slot].record, handler) << slot;
        }
        const std::pair<int, ssi_namespace_cb> nameSpaces[] = {
            {16, &DeltaRecreation::dta_ffathdr}, {17, &DeltaRecreation::dta_fhpfhdr},
            {18, &DeltaRecreation::dta_fwinhdr}, {19, &DeltaRecreation::dta_fnwfshdr},
            {20, &DeltaRecreation::dta_fnfshdr}, {21, &DeltaRecreation::dta_fas400hdr}};
        for (const auto& [slot, handler] : nameSpaces) {
            EXPECT_EQ(in->callbacks[slot].kind, K::NameSpace) << slot;
            EXPECT_EQ(in->callbacks[slot].nameSpace, handler) << slot;
        }
        // Empty slots: the records are accepted and passed over; the data is never handed on.
        for (int slot : {0, 1, 2, 7, 9, 10, 12}) EXPECT_EQ(in->callbacks[slot].kind, K::None) << slot;
        // Slot 22 is not in the table loadRestoreProcedures loads, so the reader found here was
        // not put there by it.
        EXPECT_EQ(in->callbacks[22].reader, &_ReadStreamData);
        // The session is a local variable of this loop; it is detached so that ssi_shut has no
        // session to act on.
        in->ss = nullptr;
        (void)ssi_shut(in, nullptr, nullptr, nullptr);
    }
}

}  // namespace
