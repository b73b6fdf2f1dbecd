// Tests of the stream record handlers as a restore runs them: safesets written on real files
// by a local session, read back by the safeset input interpreter with the handlers in their
// slots, the pipeline in each thread model with real threads, and the files restored through
// a file-system channel into a temporary folder. Stored records are made with zlib and
// OpenSSL (restore/pipeline_test_records.h), so the expected bytes and CRCs do not come from
// the code under test. The entry header, full path and entry trailer belong to other
// handlers; small stand-ins here make the file and close it as those do.
#include "restore/stream_records.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/restore_place.h"
#include "diag/module_table.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "restore/pipeline_test_records.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "session/safeset_data.h"
#include "session/local_save_set_test_support.h"
#include "session/safeset_input.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qk::test::pipeline;
using qk::test::CapturedMessages;
using qk::test::TempDir;

constexpr std::uint32_t kSrSetBlock = 8192;
constexpr const char* kSrSetName = "TASK/SET.0001";
constexpr const char* kSrKey = "stream records pass phrase";
constexpr int kSrModels[] = {0, 4, 5};

// ---- the safeset ---------------------------------------------------------------------------

// One stream of an entry: its records in order and the length its first header names.
struct SrStream {
    std::vector<Record> records;
    std::uint64_t length = 0;
    std::string name;
};

// `count` records of independent deflated sub-blocks, enciphered, of the given type.
SrStream sr_block_stream(std::uint16_t type, int count, std::size_t recordBytes, unsigned seed,
                         Bytes* plain = nullptr) {
    EvpAes256 encipher(kSrKey, true);
    SrStream s;
    for (int i = 0; i < count; ++i) {
        const Bytes bytes = half_compressible(recordBytes, seed + static_cast<unsigned>(i));
        Record r = block_record(bytes, 1024, &encipher);
        r.type = type;
        r.sequence = i + 1;
        s.records.push_back(r);
        s.length += bytes.size();
        if (plain != nullptr) *plain += bytes;
    }
    return s;
}

// The running CRC the writer keeps over the stream: record by record.
std::uint32_t sr_chain(const SrStream& s) {
    std::uint32_t value = kRstStreamCrcUnused;
    for (const Record& r : s.records) value = chain_crc(value, r.plain);
    return value;
}

// Random bytes do not deflate: each sub-block is stored raw, which any engine passes.
Bytes sr_random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

strm_hdr sr_header(const Record& r, const SrStream& s) {
    strm_hdr h;
    h.stream_type = r.type;
    h.stream_format = r.format;
    h.stream_type_sequence = static_cast<std::uint32_t>(r.sequence);
    h.stream_name = s.name;
    h.stream_length = VBigInt(static_cast<std::uint64_t>(s.length));
    h.stream_compression = r.compression;
    h.stream_size = static_cast<std::uint32_t>(r.stored.size());
    h.stream_expanded_size = r.expanded;
    h.stream_original_size = r.original;
    h.block_size = r.blockSize;
    h.block_map = r.map;
    for (std::size_t k = 0; k < r.lengths.size(); ++k) h.block_lengths[k] = r.lengths[k];
    return h;
}

// The records of a safeset, put through an open write session.
class SrWriter {
  public:
    explicit SrWriter(ss* s) : s_(s) {}

    void file(const std::string& path, const std::vector<SrStream>& streams) {
        put(SIDF_SOURCE_FILE_HEADER);
        path_only(path);
        for (const SrStream& stream : streams) this->stream(stream);
        put(SIDF_SOURCE_FILE_TRAILER);
    }
    void path_only(const std::string& path) {
        s_->sidf->flp.Init();
        s_->sidf->flp.fnsent.emplace_back(SIDF_LCL_NS, path);
        put(SIDF_FULL_PATHS);
    }
    void stream(const SrStream& stream) {
        // The interpreter takes a trailer after every stream header.
        for (const Record& r : stream.records) {
            header(sr_header(r, stream), r.stored);
            put(SIDF_STREAM_TRAILER);
        }
    }
    // One stream header with `stored` as its data.
    void header(const strm_hdr& h, Bytes stored) {
        s_->sidf->smh = h;
        put(SIDF_STREAM_HEADER);
        if (!stored.empty()) {
            ASSERT_EQ(ss_put_sidfdata(s_, stored.data(), static_cast<unsigned>(stored.size()), nullptr), 1);
        }
    }
    void put(unsigned id) { ASSERT_EQ(ss_put_sidftbl(s_, id, nullptr), 1); }

  private:
    ss* s_;
};

// ---- the device, recorded ------------------------------------------------------------------

// What the handlers and the pipeline asked of the file-system channel, in order: "open",
// "write" and "close" with the device stream code ("open 20"), and the length each
// sub-stream was opened with. The calls go on to the real channel.
struct SrDeviceLog {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::uint64_t> openedLengths;
    bool refuseClose = false;  // every close of a sub-stream fails
    DeviceOps real;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
};
SrDeviceLog* g_srDevice = nullptr;

short sr_seq(void* handle) {
    return static_cast<DiskFile*>(handle)->streamInfo.seq;
}

int sr_open(void* handle, subStreamInfo* info) {
    {
        std::lock_guard<std::mutex> guard(g_srDevice->lock);
        g_srDevice->calls.push_back("open " + std::to_string(info->seq));
        g_srDevice->openedLengths.push_back(
            (static_cast<std::uint64_t>(info->len.GetHigh()) << 32) | info->len.GetLow());
    }
    return g_srDevice->real.opensubstream(handle, info);
}
int sr_write(void* handle, const void* buffer, unsigned size, unsigned* written) {
    g_srDevice->add("write " + std::to_string(sr_seq(handle)));
    return g_srDevice->real.write(handle, buffer, size, written);
}
int sr_close(void* handle) {
    g_srDevice->add("close " + std::to_string(sr_seq(handle)));
    if (g_srDevice->refuseClose) return -1;
    return g_srDevice->real.closesubstream(handle);
}

// ---- stand-ins of the entry handlers -------------------------------------------------------

// The per-entry sizes at an entry's trailer.
struct SrSizes {
    std::uint64_t dataOrig, dataComp, totOrig, totDelta, totComp;
    std::uint32_t dataCrc;
    bool operator==(const SrSizes&) const = default;
    friend void PrintTo(const SrSizes& s, std::ostream* os) {
        *os << "data " << s.dataOrig << "/" << s.dataComp << ", all " << s.totOrig << "/"
            << s.totDelta << "/" << s.totComp << ", crc " << s.dataCrc;
    }
};
std::uint64_t sr_u64(const VBigInt& v) {
    return (static_cast<std::uint64_t>(v.GetHigh()) << 32) | v.GetLow();
}

struct SrEntries {
    std::string folder;  // where the files are made, with a trailing "/"
    std::vector<SrSizes> sizes;
};
SrEntries* g_srEntries = nullptr;

int sr_on_file_header(::sidf*, logopt*) {
    rst_reset_entry_streams();
    return 1;
}
// Makes the file the full path names (its last element) in the target folder.
int sr_on_full_path(::sidf* codec, logopt*) {
    const std::string& path = codec->flp.fnsent.front().path_name;
    const std::string target = g_srEntries->folder + path.substr(path.rfind('/') + 1);
    if (target.ends_with("-nofile")) return 1;  // a full path whose entry makes no file
    nfs_fhdr header = dsk_test_header(S_IFREG | 0644);
    RstGbl::strm = dev_create(RstGbl::chan, target.c_str(), kAccessNoAclsEas, &header);
    return RstGbl::strm != nullptr ? 1 : -1;
}
int sr_on_file_trailer(::sidf*, logopt*) {
    try {
        if (rst_close_substream() < 1) return -1;
    } catch (const csl::StreamError&) {
        return -1;
    }
    if (RstGbl::strm != nullptr && dev_close(RstGbl::chan, RstGbl::strm, nullptr) == 0) return -1;
    RstGbl::strm = nullptr;
    g_srEntries->sizes.push_back({sr_u64(dataStreamOrigSize), sr_u64(dataStreamCompSize),
                                  sr_u64(totStreamOrigSize), sr_u64(totStreamDeltaSize),
                                  sr_u64(totStreamCompSize), RstGbl::strmval[0]});
    return 1;
}

// Counts the total bytes announced and answers "cancelled" once told to.
class SrProgress : public VProgress {
  public:
    void AddTotalBytes(VBigInt n) override { total += sr_u64(n); }
    bool AddBytes(unsigned) override { return false; }
    bool IsCancelled() override { return cancelled; }
    std::uint64_t total = 0;
    bool cancelled = false;
};

// ---- the fixture ---------------------------------------------------------------------------

class StreamRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return std::int64_t{1772359200}; });
        entries.folder = target.path().string() + "/";
        g_srEntries = &entries;
        g_srDevice = &device;
    }
    void TearDown() override {
        g_srEntries = nullptr;
        g_srDevice = nullptr;
        ss_set_clock(nullptr);
    }

    std::string folder() const { return work.path().string() + "/"; }

    void write_safeset(const std::function<void(SrWriter&)>& body) {
        qk::session::test::write_local_safeset(folder(), kSrSetName, kSrSetBlock, 9, [&](ss* s) {
            SrWriter writer(s);
            body(writer);
        });
    }

    // Restores the safeset in the thread model as the driver runs the record loop: the
    // pipeline made and published in the restore-wide state, the handlers loaded, the loop,
    // then the pipeline ended (or stopped after a failure) and the session shut. A loop that
    // has not ended after a minute has its queues stopped, so that a hang fails the test.
    // The answer of ssi_process.
    int restore(int model) {
        device.calls.clear();
        device.openedLengths.clear();
        entries.sizes.clear();
        RstGbl state;
        Pipeline pipeline(model, &state, kSrKey);
        request.threadModel = model;
        RstGbl::pRestoreInfo = &request;
        rstThrds = std::make_unique<RstThreads>();
        rstThrds->writerContext = std::shared_ptr<csl::RStreamBlockWriterContext>(
            &pipeline.writerContext(), [](csl::RStreamBlockWriterContext*) {});
        queueIn = csl::getRInQueue();
        queueOut = csl::getROutQueue();
        bufferPool = csl::getRBufferPool();
        if (model == 0) {
            rstThrds->first.reset(Pipeline::Factory::create(Pipeline::Factory::RBPFACTORY_SINGLE));
            rstRsb = bufferPool->pop();
        }
        RstGbl::strmcrc = crc_create(4);
        void* real = dev_assign(entries.folder.c_str(), 4);
        EXPECT_NE(real, nullptr);
        chan recorded = *static_cast<chan*>(real);
        device.real = recorded.ops;
        recorded.ops.opensubstream = sr_open;
        recorded.ops.write = sr_write;
        recorded.ops.closesubstream = sr_close;
        RstGbl::chan = &recorded;
        substrm = 0;

        ssi* in = ssi_create(qk::session::test::local_session(folder()));
        EXPECT_EQ(ssi_load(in, 7, &sr_on_file_header, 0), 1);
        EXPECT_EQ(ssi_load(in, 8, &sr_on_file_trailer, 0), 1);
        EXPECT_EQ(ssi_load(in, 14, &sr_on_full_path, 0), 1);
        EXPECT_EQ(ssi_load(in, 11, &rst_strmhdr, 0), 1);
        EXPECT_EQ(ssi_load(in, 12, &rst_strmdata, 0), 1);
        EXPECT_EQ(ssi_load(in, 13, &rst_strmtlr, 0), 1);
        EXPECT_EQ(ssi_load(in, 22, &rst_readstreamdata, 0), 1);
        int result = -1;
        if (qk::session::test::start_local_input(in, folder(), kSrSetName, kSrSetBlock) == 1) {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            timedOut = false;
            std::thread watchdog([&] {
                std::unique_lock<std::mutex> guard(m);
                if (!cv.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) {
                    timedOut = true;
                    csl::getRBufferPool()->stop();
                    csl::getRInQueue()->stop();
                }
            });
            result = ssi_process(in);
            {
                std::lock_guard<std::mutex> guard(m);
                done = true;
            }
            cv.notify_one();
            watchdog.join();
        } else {
            ADD_FAILURE() << "ssi_init";
        }
        if (result > 0) {
            if (model == 0) bufferPool->push(rstRsb);
            rstRsb.reset();
            pipeline.finish();
            poolAfter = csl::getRBufferPool()->size();
        } else {
            pipeline.abort();
            poolAfter = 0;
        }
        EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
        if (RstGbl::strm != nullptr) dev_close(RstGbl::chan, RstGbl::strm, nullptr);
        RstGbl::strm = nullptr;
        RstGbl::chan = nullptr;
        dev_dassgn(real);
        dsk_forget_kept_folder();  // no restore driver here to forget it at the end
        crc_destroy(RstGbl::strmcrc);
        RstGbl::strmcrc = nullptr;
        rstRsb.reset();
        rstThrds.reset();
        queueIn = queueOut = bufferPool = nullptr;
        RstGbl::pRestoreInfo = nullptr;
        return result;
    }

    // The calls of the device log with the given prefix.
    std::vector<std::string> calls_except_writes() const {
        std::vector<std::string> out;
        for (const std::string& c : device.calls)
            if (!c.starts_with("write")) out.push_back(c);
        return out;
    }

    Bytes restored(const std::string& name) const { return TempDir::read(target.path() / name); }
    bool exists(const std::string& name) const {
        struct stat st {};
        return stat((target.path() / name).c_str(), &st) == 0;
    }

    TempDir work;
    TempDir target;
    SrEntries entries;
    SrDeviceLog device;
    rstreq request;
    CapturedMessages messages;
    std::size_t poolAfter = 0;
    bool timedOut = false;
};

// A file with a security stream and a data stream longer than the pool, an empty file, and a
// file of one record with all 32 sub-blocks present, stored raw: exactly one block.
TEST_F(StreamRecords, TheThreeModelsRestoreTheSameFilesAndCloseEachSubStreamAfterItsWrites) {
    Bytes data, single;
    const SrStream security = sr_block_stream(12, 30, 2000, 10);
    const SrStream content = sr_block_stream(0, 70, 3000, 100, &data);
    EvpAes256 encipher(kSrKey, true);
    single = sr_random(32 * 1024, 7);  // 32 raw sub-blocks of 1,024 bytes
    SrStream full;
    full.records.push_back(block_record(single, 1024, &encipher));
    full.length = single.size();
    ASSERT_EQ(full.records[0].stored.size(), csl::kStreamBlockBufferSize);
    ASSERT_EQ(full.records[0].lengths.size(), 32u);
    SrStream empty;
    Record none;
    none.format = 1;
    empty.records.push_back(none);
    write_safeset([&](SrWriter& w) {
        w.file("/src/both", {security, content});
        w.file("/src/empty", {empty});
        w.file("/src/full", {full});
    });

    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        const std::size_t threads = qk::test::threads_now();
        ASSERT_EQ(restore(model), 1);
        EXPECT_EQ(restored("both"), data);
        EXPECT_EQ(restored("empty"), "");
        EXPECT_TRUE(restored("full") == single);
        // The security sub-stream is closed only after its last write, and only then is the
        // data sub-stream opened.
        const std::vector<std::string> expected = {"open 10", "close 10", "open 20", "close 20",
                                                   "open 20", "close 20", "open 20", "close 20"};
        EXPECT_EQ(calls_except_writes(), expected);
        const auto closeSecurity = std::find(device.calls.begin(), device.calls.end(), "close 10");
        EXPECT_EQ(std::count(device.calls.begin(), closeSecurity, "write 10"), 30);
        EXPECT_EQ(std::count(closeSecurity, device.calls.end(), "write 10"), 0);
        // The empty record travelled through the pipeline as a data block of size 0.
        const auto openEmpty = std::find(closeSecurity + 3, device.calls.end(), "open 20");
        ASSERT_NE(openEmpty, device.calls.end());
        EXPECT_EQ(*(openEmpty + 1), "write 20");
        EXPECT_EQ(*(openEmpty + 2), "close 20");
        EXPECT_EQ(poolAfter, 50u);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        ASSERT_EQ(entries.sizes.size(), 3u);
        EXPECT_EQ(entries.sizes[0].dataCrc, sr_chain(content));
        EXPECT_EQ(entries.sizes[1].dataCrc, kRstStreamCrcUnused);
        EXPECT_EQ(entries.sizes[2].dataCrc, sr_chain(full));
    }
}

// A stream of one record with the given header fields over a small deflated record.
SrStream sr_one_record(std::uint16_t type, std::uint64_t length, std::uint32_t original,
                       std::uint32_t expanded) {
    SrStream s = sr_block_stream(type, 1, 700, 900);
    s.records[0].original = original;
    s.records[0].expanded = expanded;
    s.length = length;
    return s;
}

// The security, reparse-point, property, object-id and sparse streams open with a stream
// length of 0 replaced by the pre-delta size, else the expanded size; the others keep it.
TEST_F(StreamRecords, AnEmptyStreamLengthIsReplacedForTheStreamsThatNeedOne) {
    struct Case {
        std::uint16_t type;
        std::uint64_t length;
        std::uint32_t original, expanded;
        std::uint64_t opened;
        short code;
    };
    const Case cases[] = {
        {12, 0, 500, 700, 500, 10}, {12, 0, 0, 700, 700, 10}, {12, 9000, 500, 700, 9000, 10},
        {14, 0, 500, 700, 500, 31}, {15, 0, 0, 700, 700, 32}, {16, 0, 500, 700, 500, 33},
        {17, 0, 0, 700, 700, 34},   {0, 0, 500, 700, 0, 20},  {10, 0, 500, 700, 0, 15},
        {11, 0, 500, 700, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.length
                                        << " original " << c.original);
        write_safeset([&](SrWriter& w) {
            w.file("/src/one", {sr_one_record(c.type, c.length, c.original, c.expanded)});
        });
        // The file-system channel refuses the stream kinds it has no place for; that
        // skips the entry, which is not what is looked at here.
        restore(0);
        ASSERT_FALSE(device.calls.empty());
        EXPECT_EQ(device.calls[0], "open " + std::to_string(c.code));
        ASSERT_EQ(device.openedLengths.size(), 1u);
        EXPECT_EQ(device.openedLengths[0], c.opened);
    }
}

// 60 files whose second stream the channel refuses (a reparse point), then a good file. Each
// refused stream's block goes back to the pool, so the pool of 50 never runs dry; each
// refused entry is passed over with its file closed and gone, and what it wrote before does
// not count towards the file after it, whose header the interpreter passes over too.
TEST_F(StreamRecords, RefusedSubStreamsSkipTheirEntriesAndTheRestoreGoesOn) {
    Bytes last;
    const SrStream good = sr_block_stream(0, 3, 2500, 500, &last);
    write_safeset([&](SrWriter& w) {
        for (int i = 0; i < 60; ++i) {
            w.file("/src/refused" + std::to_string(i),
                   {sr_block_stream(0, 2, 1500, 600 + static_cast<unsigned>(i)),
                    sr_one_record(14, 0, 700, 700)});
        }
        w.file("/src/last", {good});
    });
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        const std::size_t threads = qk::test::threads_now();
        messages.texts.clear();
        ASSERT_EQ(restore(model), 1);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(messages.count(7242, msg_mod2str(kDiskModule), 'F'), 60u);
        for (int i = 0; i < 60; ++i) EXPECT_FALSE(exists("refused" + std::to_string(i))) << i;
        EXPECT_EQ(restored("last"), last);
        ASSERT_EQ(entries.sizes.size(), 1u);  // only the last file reached its trailer
        std::uint64_t stored = 0, original = 0;
        for (const Record& r : good.records) {
            stored += r.stored.size();
            original += r.original;
        }
        const SrSizes expected{original, stored, original, original, stored, sr_chain(good)};
        EXPECT_EQ(entries.sizes[0], expected);
        EXPECT_EQ(poolAfter, 50u);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
    }
}

// Resource data, FTAM, link data and every type without a device stream end the restore,
// before anything is opened on the device.
TEST_F(StreamRecords, StreamTypesWithoutAPlaceEndTheRestore) {
    for (std::uint16_t type : {1, 2, 13, 18, 99}) {
        write_safeset([&](SrWriter& w) { w.file("/src/refused", {sr_one_record(type, 700, 700, 700)}); });
        for (int model : kSrModels) {
            SCOPED_TRACE(testing::Message() << "type " << type << " model " << model);
            const std::size_t threads = qk::test::threads_now();
            EXPECT_EQ(restore(model), -1);
            EXPECT_FALSE(timedOut);
            EXPECT_TRUE(device.calls.empty());
            EXPECT_LE(qk::test::threads_settled(threads), threads);
        }
    }
}

// A stream compressed as a whole (indicator 1) takes its original size from its first
// header's uncompressed length, on top of the streams before it; its records add their
// stored and expanded sizes only. Every record announces its pre-delta size to the progress.
TEST_F(StreamRecords, WholeCompressedStreamsCountTheirUncompressedLengthOnce) {
    const SrStream security = sr_block_stream(12, 2, 1200, 40);
    // Indicator 1 has its records read with 12-bit LZW: raw sub-blocks pass it.
    SrStream data;
    EvpAes256 encipher(kSrKey, true);
    for (int i = 0; i < 3; ++i) {
        data.records.push_back(block_record(sr_random(2200, 50 + static_cast<unsigned>(i)), 1024, &encipher));
        data.records.back().sequence = i + 1;
        data.length += 2200;
    }
    std::uint64_t storedData = 0, expandedData = 0, originalAll = 0;
    for (Record& r : data.records) {
        r.compression = 1;
        storedData += r.stored.size();
        expandedData += r.expanded;
        originalAll += r.original;
    }
    std::uint64_t securityOrig = 0, securityStored = 0;
    for (const Record& r : security.records) {
        securityOrig += r.original;
        securityStored += r.stored.size();
        originalAll += r.original;
    }
    constexpr std::uint64_t kUncompressed = 0x123456789ull;  // beyond 32 bits
    write_safeset([&](SrWriter& w) {
        w.put(SIDF_SOURCE_FILE_HEADER);
        w.path_only("/src/compressed");
        w.stream(security);
        for (std::size_t i = 0; i < data.records.size(); ++i) {
            strm_hdr h = sr_header(data.records[i], data);
            h.stream_uncompressed_length = VBigInt(kUncompressed + i);  // only the first counts
            w.header(h, data.records[i].stored);
            w.put(SIDF_STREAM_TRAILER);
        }
        w.put(SIDF_SOURCE_FILE_TRAILER);
    });
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        SrProgress progress;
        request.progress = &progress;
        ASSERT_EQ(restore(model), 1);
        request.progress = nullptr;
        ASSERT_EQ(entries.sizes.size(), 1u);
        const SrSizes expected{kUncompressed,
                               storedData,
                               securityOrig + kUncompressed,
                               expandedData + securityOrig,
                               storedData + securityStored,
                               sr_chain(data)};
        EXPECT_EQ(entries.sizes[0], expected);
        EXPECT_EQ(progress.total, originalAll);
    }
}

// A stored size beyond one block's input buffer ends the restore before the record is read;
// the record of exactly one block passes (the first test restores one).
TEST_F(StreamRecords, AStoredSizeBeyondOneBlockEndsTheRestoreUnread) {
    const SrStream good = sr_block_stream(0, 1, 800, 70);
    write_safeset([&](SrWriter& w) {
        w.put(SIDF_SOURCE_FILE_HEADER);
        w.path_only("/src/oversized");
        SrStream big = sr_block_stream(0, 1, 800, 71);
        strm_hdr h = sr_header(big.records[0], big);
        h.stream_size = csl::kStreamBlockBufferSize + 1;
        w.header(h, Bytes(h.stream_size, 'x'));
        w.put(SIDF_STREAM_TRAILER);
        w.put(SIDF_SOURCE_FILE_TRAILER);
        w.file("/src/after", {good});
    });
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        messages.texts.clear();
        EXPECT_EQ(restore(model), -1);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(device.calls.empty());  // the header handler never ran
        // Why: the record's size and the buffer's.
        EXPECT_EQ(messages.count(8269, "UTIL", 'F', "32769"), 1u);
        EXPECT_EQ(messages.count(8269, "UTIL", 'F', "32768"), 1u);
    }
}

// The job cancelled through its progress object: the restore ends at the next record.
TEST_F(StreamRecords, ACancelledJobEndsTheRestoreAtTheNextRecord) {
    write_safeset([&](SrWriter& w) {
        w.file("/src/first", {sr_block_stream(0, 2, 1000, 80)});
        w.file("/src/second", {sr_block_stream(0, 2, 1000, 90)});
    });
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        const std::size_t threads = qk::test::threads_now();
        SrProgress progress;
        progress.cancelled = true;
        request.progress = &progress;
        EXPECT_EQ(restore(model), -1);
        request.progress = nullptr;
        EXPECT_TRUE(entries.sizes.empty());
        EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "open 20"), 1);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
    }
}

// A record whose stored bytes do not expand (damaged in the safeset) ends the restore in every
// model: in the single-threaded one the engine's error is shown here as a pipeline thread
// shows it, and nothing escapes the handler.
TEST_F(StreamRecords, ADamagedRecordEndsTheRestoreInEveryModel) {
    SrStream damaged = sr_block_stream(0, 3, 3000, 110);
    Bytes& stored = damaged.records[1].stored;
    // The first sub-block's deflate data after its coder byte, deciphered, turns to noise.
    for (std::size_t i = 1; i < 16 && i < stored.size(); ++i) stored[i] = static_cast<char>(~stored[i]);
    write_safeset([&](SrWriter& w) {
        w.file("/src/damaged", {damaged});
        w.file("/src/after", {sr_block_stream(0, 2, 1000, 120)});
    });
    std::vector<std::size_t> shown;
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        const std::size_t threads = qk::test::threads_now();
        messages.texts.clear();
        EXPECT_EQ(restore(model), -1);
        EXPECT_FALSE(timedOut);
        EXPECT_FALSE(exists("after"));
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        shown.push_back(messages.texts.size());
    }
    // The models show the same failure.
    EXPECT_EQ(shown[0], shown[1]);
}

// A stream of an entry that has no file (a stream straight after the full path) is passed
// over with its entry, and the next entry is restored. A stream that does not begin with its
// first record while a file is open is damage: the restore ends rather than close the file
// over the one it replaces.
TEST_F(StreamRecords, StreamsWithNowhereToGo) {
    Bytes after;
    const SrStream good = sr_block_stream(0, 2, 1500, 130, &after);
    SrStream late = sr_block_stream(0, 3, 1000, 140);
    late.records.erase(late.records.begin());  // starts at sequence 2
    for (bool lateFirst : {true, false}) {
        write_safeset([&](SrWriter& w) {
            if (lateFirst) w.file("/src/late", {late});
            w.file("/src/x-nofile", {sr_block_stream(0, 2, 1000, 150)});
            w.file("/src/after", {good});
        });
        for (int model : kSrModels) {
            SCOPED_TRACE(testing::Message() << "model " << model << (lateFirst ? " late" : ""));
            if (lateFirst) {
                EXPECT_EQ(restore(model), -1);
                EXPECT_TRUE(device.calls.empty());
                EXPECT_FALSE(exists("after"));
                continue;
            }
            ASSERT_EQ(restore(model), 1);
            EXPECT_FALSE(exists("x-nofile"));
            EXPECT_EQ(restored("after"), after);
            EXPECT_EQ(poolAfter, 50u);
        }
    }
}

// A sub-stream the device cannot close ends the restore before the next one is opened.
TEST_F(StreamRecords, ASubStreamTheDeviceCannotCloseEndsTheRestore) {
    write_safeset([&](SrWriter& w) {
        w.file("/src/two", {sr_block_stream(12, 2, 900, 160), sr_block_stream(0, 2, 900, 170)});
    });
    device.refuseClose = true;
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        EXPECT_EQ(restore(model), -1);
        EXPECT_FALSE(timedOut);
        const std::vector<std::string> expected = {"open 10", "close 10"};
        EXPECT_EQ(calls_except_writes(), expected);
    }
}

// A save set cut short inside a record's stored bytes: the read fails and the restore ends.
TEST_F(StreamRecords, ASafesetCutShortInsideARecordEndsTheRestore) {
    EvpAes256 encipher(kSrKey, true);
    SrStream big;
    big.records.push_back(block_record(sr_random(30000, 180), 1024, &encipher));
    big.length = 30000;
    write_safeset([&](SrWriter& w) { w.file("/src/cut", {big}); });
    const std::string set = folder() + kSrSetName;
    // The file-set header's buffer, then part of the record's.
    ASSERT_EQ(truncate(set.c_str(), 2 * kSrSetBlock), 0);
    for (int model : kSrModels) {
        SCOPED_TRACE(model);
        EXPECT_EQ(restore(model), -1);
        EXPECT_FALSE(timedOut);
        EXPECT_TRUE(device.calls.empty());  // the header handler never ran
    }
}

}  // namespace
