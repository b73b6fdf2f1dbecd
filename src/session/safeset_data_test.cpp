// The data path of a local safeset on real files: tables and stream data written through
// the session buffers and read back, the buffer headers as they stand in the file, the
// buffer CRC (computed here with zlib), the buffer sequence check and the null device.
#include "session/safeset_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "device/disk_save_set.h"
#include "formats/sidf_codec.h"
#include "formats/synch_set.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "selection/selection_list.h"
#include "records/restore_request.h"
#include "records/restore_wide_state.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/local_media_test_support.h"
#include "session/output_stream_manager.h"
#include "session/safeset_open_close.h"
#include "session/safeset_threads.h"
#include "session/session_clock.h"
#include "jobtable/vprogress.h"
#include "diag/module_table.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr std::uint32_t kBlock = 4096;
constexpr std::int64_t kClock = 1772359200;

std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LocalSafeset : public ::testing::Test {
  protected:
    void SetUp() override { ss_set_clock([] { return kClock; }); }
    void TearDown() override {
        for (ss* s : sessions) _ss_cleanup(s);
        ss_set_clock(nullptr);
    }
    // A session on the disk save-set channel of the temporary folder.
    ss* session(std::uint32_t flags) {
        ss* s = new ss;
        sessions.push_back(s);
        s->type = kSessionLocalDevice;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = kBlock;
        s->devopt.blksize = kBlock;
        s->devopt.flags = flags;
        s->dev = dev_assign(dir.file("set").c_str(), 0);
        EXPECT_NE(s->dev, nullptr);
        EXPECT_EQ(dev_getinfo(s->dev, 5, &s->devclass), 1);
        EXPECT_EQ(dev_getinfo(s->dev, 10, &s->devkind), 1);
        return s;
    }
    // Writes a safeset of one stream of `data` between its stream header and trailer.
    void write_safeset(const std::string& data) {
        ss* s = session(kDevoptWrite);
        fset_hdr header;
        header.file_set_id = 77;
        std::strcpy(header.file_set_label, "Nightly");
        ASSERT_EQ(ss_open(s, path.c_str(), nullptr, &header), 1);
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_type_sequence = 1;
        s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
        s->sidf->smh.stream_size = static_cast<std::uint32_t>(data.size());  // stored as it is
        unsigned written = 0;
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, &written), 1);
        EXPECT_GT(written, 13u);  // the first buffer's header came first
        std::string copy = data;
        ASSERT_EQ(ss_put_sidfdata(s, copy.data(), static_cast<unsigned>(copy.size()), &written), 1);
        EXPECT_GE(written, data.size());  // with the headers of any following buffers
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr), 1);
        ASSERT_EQ(ss_close(s, 0, false, true), 1);
        EXPECT_EQ(s->handle, nullptr);
    }
    // Reads the safeset back: 1 with the stream's bytes in `data`, or the failing answer.
    int read_safeset(std::string* data) {
        ss* s = session(kDevoptRead);
        std::string opened;
        fset_hdr header;
        if (ss_open(s, path.c_str(), &opened, &header, false) != 1) return -10;
        EXPECT_EQ(header.file_set_id, 77u);
        EXPECT_STREQ(header.file_set_label, "Nightly");
        unsigned id = 0;
        int answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_STREAM_HEADER);
        const unsigned length = s->sidf->smh.stream_length.GetLow();
        data->assign(length, '\0');
        // Odd pieces, so that reads straddle the buffer ends.
        unsigned at = 0;
        while (at < length) {
            const unsigned piece = std::min(777u, length - at);
            unsigned got = 0;
            answer = ss_get_sidfdata(s, data->data() + at, piece, &got);
            if (answer != 1) return answer;
            EXPECT_EQ(got, piece);
            at += piece;
        }
        answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_STREAM_TRAILER);
        answer = ss_get_sidftbl(s, 0, &id);
        if (answer != 1) return answer;
        EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
        EXPECT_EQ(ss_close(s, 0, false, false), 1);
        return 1;
    }
    // The buffer of the file at `index` (0: the file-set header).
    std::string block(const std::string& file, std::size_t index) const {
        return file.substr(index * kBlock, kBlock);
    }

    qk::test::TempDir dir;
    std::string path = dir.file("sets/nightly.dat");
    std::vector<ss*> sessions;
};

// The buffer CRC as a reader expects it: CRC-32 without its final complement (zlib's value
// complemented) over the bytes after the header's CRC field, least significant byte first.
void store_crc(std::string& buffer) {
    const auto* covered = reinterpret_cast<const Bytef*>(buffer.data() + 13);
    const std::uint32_t crc = ~static_cast<std::uint32_t>(crc32(0L, covered, static_cast<uInt>(buffer.size() - 13)));
    for (int i = 0; i < 4; ++i) buffer[9 + i] = static_cast<char>(crc >> (8 * i));
}

TEST_F(LocalSafeset, TablesAndDataComeBackFromARealFile) {
    const std::string data = pattern(3 * kBlock + 1000);
    write_safeset(data);
    const std::string file = slurp(path);
    // File-set header, the data buffers, the file-set trailer: whole buffers each.
    ASSERT_EQ(file.size() % kBlock, 0u);
    const std::size_t buffers = file.size() / kBlock - 2;
    EXPECT_GE(buffers, 4u);
    for (std::size_t i = 1; i <= buffers; ++i) {
        const std::string b = block(file, i);
        // Buffer header: table 5, resynchronisation bytes, the CRC field 0x8008 holding
        // "no CRC".
        const unsigned char expected[] = {0x05, 0x02, 0xA5, 0x5A};
        EXPECT_EQ(std::memcmp(b.data(), expected, 4), 0) << "buffer " << i;
        EXPECT_EQ(static_cast<unsigned char>(b[6]), 0x80u);
        EXPECT_EQ(static_cast<unsigned char>(b[7]), 0x08u);
        EXPECT_EQ(b.substr(9, 4), std::string(4, '\xFF'));
    }
    qk::session::media_test::Decoder trailer;
    EXPECT_EQ(trailer.decode(block(file, buffers + 1)), SIDF_FILE_SET_TRAILER);

    std::string back;
    ASSERT_EQ(read_safeset(&back), 1);
    EXPECT_TRUE(back == data);
}

// A disk that fills within a buffer (a small tmpfs left with a buffer and a half free after
// the file-set header, as root): the system takes part of the next buffer, then no more. The
// safeset fails with the system's reason, which the session keeps after the file is closed,
// and the file ends with its last whole buffer, as the medium's end leaves it; a close the
// system refuses leaves its reason too.
TEST_F(LocalSafeset, TheDisksReasonOutlivesItsFileWhichHoldsWholeBuffers) {
    constexpr std::uint32_t kBig = 16384;
    const std::string sets = dir.file("sets");
    std::filesystem::create_directories(sets);
    if (geteuid() == 0 && mount("tmpfs", sets.c_str(), "tmpfs", 0, "size=128k") == 0) {
        struct Unmount {
            std::string at;
            ~Unmount() { (void)umount2(at.c_str(), MNT_DETACH); }
        } unmount{sets};
        {
            const int fd = open((sets + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            const std::string chunk(4096, 'f');
            off_t filled = 0;
            for (ssize_t n = 0; (n = write(fd, chunk.data(), chunk.size())) > 0;) filled += n;
            EXPECT_EQ(errno, ENOSPC);
            ASSERT_EQ(ftruncate(fd, filled - static_cast<off_t>(kBig + kBig + kBig / 2)), 0) << std::strerror(errno);
            close(fd);
        }
        ss* s = session(kDevoptWrite);
        s->devopt.bufsize = s->devopt.blksize = kBig;
        fset_hdr header;
        header.file_set_id = 77;
        ASSERT_EQ(ss_open(s, path.c_str(), nullptr, &header), 1);
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_type_sequence = 1;
        std::string data = pattern(4 * kBig);
        const bool put = ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr) == 1 &&
                         ss_put_sidfdata(s, data.data(), static_cast<unsigned>(data.size()), nullptr) == 1;
        EXPECT_FALSE(ss_close(s, 0, false, true) == 1 && put);
        EXPECT_EQ(s->mediumError, ENOSPC);
        const std::uintmax_t size = std::filesystem::file_size(path);
        EXPECT_EQ(size % kBig, 0u) << size;
        EXPECT_GE(size, 2u * kBig);  // the header and the buffer that fitted
    }
    // The file's close refused, as a network file system refuses it when its server does.
    dsk_ss_set_closer([](int fd) {
        close(fd);
        errno = EIO;
        return -1;
    });
    struct Closer {
        ~Closer() { dsk_ss_set_closer({}); }
    } closer;
    ss* s = session(kDevoptWrite);
    fset_hdr header;
    header.file_set_id = 78;
    ASSERT_EQ(ss_open(s, dir.file("closed.dat").c_str(), nullptr, &header), 1);
    EXPECT_EQ(ss_close(s, 0, false, true), 0);
    EXPECT_EQ(s->mediumError, EIO);
}

TEST_F(LocalSafeset, BufferCrcIsCheckedWhenStored) {
    const std::string data = pattern(2 * kBlock);
    write_safeset(data);
    const std::string original = slurp(path);
    struct Case {
        const char* what;
        bool storeCrc;
        bool damage;
        int answer;
        // A stored CRC also changes the header table's own CRC, which the codec warns of
        // (and accepts) when it decodes that header; a damaged buffer stops before.
        std::size_t crcWarnings;
    };
    const Case cases[] = {
        {"no CRC stored", false, false, 1, 0},
        {"a CRC that matches", true, false, 1, 1},
        {"a CRC over damaged data", true, true, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = original;
        std::string second = block(file, 2);
        if (c.storeCrc) store_crc(second);
        if (c.damage) second[kBlock - 1] = static_cast<char>(second[kBlock - 1] ^ 0x40);
        file.replace(2 * kBlock, kBlock, second);
        spill(path, file);
        qk::test::CapturedMessages messages;
        std::string back;
        EXPECT_EQ(read_safeset(&back), c.answer);
        EXPECT_EQ(messages.count(4174, "SIDF", 'W'), c.crcWarnings);
        EXPECT_EQ(messages.count(7229, "SSET", 'E', "nightly"), c.answer == 1 ? 0u : 1u);
    }
}

TEST_F(LocalSafeset, BufferOutOfSequenceIsAnErrorUnlessTheRestoreToleratesIt) {
    const std::string data = pattern(3 * kBlock);
    write_safeset(data);
    std::string file = slurp(path);
    // The second data buffer again in place of the third: its sequence number repeats.
    file.replace(3 * kBlock, kBlock, block(file, 2));
    spill(path, file);
    {
        qk::test::CapturedMessages messages;
        std::string back;
        EXPECT_EQ(read_safeset(&back), -1);
        EXPECT_EQ(messages.count(4209, "SSET", 'E'), 1u);
    }
    rstreq request;
    request.rstopt.filopt = kRestoreNoCrc;
    RstGbl::pRestoreInfo = &request;
    qk::test::CapturedMessages messages;
    std::string back;
    EXPECT_EQ(read_safeset(&back), 1);
    RstGbl::pRestoreInfo = nullptr;
    // Both the repeated number and the one after it break the sequence.
    EXPECT_EQ(messages.count(4209, "SSET", 'W'), 2u);
    EXPECT_EQ(back.size(), data.size());
}

// A read that meets a damaged buffer header reports the stream bytes it took before it, never
// the header's size: here the piece asked for is smaller than that header.
TEST_F(LocalSafeset, AReadStoppedByADamagedBufferHeaderReportsTheBytesItTook) {
    const std::string data = pattern(3 * kBlock);
    write_safeset(data);
    const std::string original = slurp(path);
    std::string file = original;
    file.replace(3 * kBlock, kBlock, block(original, 2));
    spill(path, file);
    // Where the second data buffer's bytes end in the stream: it ends with stream data.
    const std::string secondEnd = block(original, 2).substr(kBlock - 64);
    const std::size_t boundary = data.find(secondEnd) + secondEnd.size();
    ASSERT_NE(data.find(secondEnd), std::string::npos);

    ss* s = session(kDevoptRead);
    std::string opened;
    fset_hdr header;
    ASSERT_EQ(ss_open(s, path.c_str(), &opened, &header, false), 1);
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    ASSERT_EQ(id, SIDF_STREAM_HEADER);
    qk::test::CapturedMessages messages;
    std::string back(data.size(), '\0');
    std::size_t at = 0;
    constexpr unsigned kPiece = 5;
    for (;;) {
        unsigned got = 12345;
        const int answer = ss_get_sidfdata(s, back.data() + at, kPiece, &got);
        if (answer != 1) {
            EXPECT_EQ(answer, -1);
            EXPECT_LE(got, kPiece);
            at += got;
            break;
        }
        ASSERT_EQ(got, kPiece);
        at += got;
        ASSERT_LT(at, data.size());
    }
    EXPECT_EQ(at, boundary);
    EXPECT_TRUE(back.compare(0, at, data, 0, at) == 0);
    // The message names the damaged header's size: where the stream's bytes begin in a
    // data buffer.
    const std::size_t headerSize = block(original, 3).find(data.substr(boundary, 64));
    ASSERT_GT(headerSize, kPiece);
    EXPECT_EQ(messages.count(4209, "SSET", 'E', ">" + std::to_string(headerSize) + "<"), 1u);
}

TEST_F(LocalSafeset, MissingSafesetIsReported) {
    ss* s = session(kDevoptRead);
    qk::test::CapturedMessages messages;
    char out[64] = "x";
    EXPECT_EQ(ss_open(s, dir.file("sets/none.dat").c_str(), out, nullptr), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(messages.count(4166, "SSET", 'E', "none.dat"), 1u);
    EXPECT_EQ(s->handle, nullptr);
}

TEST_F(LocalSafeset, NullDeviceCountsAndDropsTheData) {
    ss* s = new ss;
    sessions.push_back(s);
    s->type = kSessionNullDevice;
    s->sidf = sidf_create(false);
    s->devopt.flags = kDevoptWrite;
    s->devopt.blksize = kBlock;
    std::string out;
    ASSERT_EQ(ss_open(s, "anything", &out, nullptr, false), 1);
    EXPECT_EQ(out, "NL:");
    // No buffer is made for the null device: data goes nowhere and nothing fails.
    s->buf = buf_create(nullptr, kBlock);
    std::string data = pattern(2 * kBlock + 5);
    unsigned written = 0;
    EXPECT_EQ(ss_put_sidfdata(s, data.data(), static_cast<unsigned>(data.size()), &written), 1);
    EXPECT_EQ(s->volbytes, 2 * kBlock);
    const std::uint32_t held = static_cast<buf_rec*>(s->buf)->length;
    EXPECT_GT(held, 0u);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(static_cast<buf_rec*>(s->buf)->length, held);  // the close leaves the buffer
}

TEST_F(LocalSafeset, FlushOfAnEmptyBufferHandsNothingOver) {
    ss* s = session(kDevoptWrite);
    ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
    unsigned written = 99;
    EXPECT_EQ(ss_write(s, nullptr, 0, &written), 1);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(s->volbytes, kBlock);  // the file-set header only
}

TEST_F(LocalSafeset, HandOverTimesDecay) {
    ss* s = new ss;
    sessions.push_back(s);
    s->type = kSessionNullDevice;
    s->buf = buf_create(nullptr, 16);
    std::int64_t now = 1000;
    ss_set_monotonic([&] { return now; });
    s->ticks = 1000 - 2000000;
    s->sendtime = 4000000;
    s->worktime = 0;
    char bytes[16] = {};
    EXPECT_EQ(ss_write(s, bytes, 16, nullptr), 1);
    ss_set_monotonic(nullptr);
    EXPECT_EQ(s->sendtime, 3000000);
    EXPECT_EQ(s->worktime, 1500000);
}

}  // namespace

namespace {

TEST_F(LocalSafeset, FileSetTrailerEndsTheDataOnTheNextRead) {
    write_safeset(pattern(100));
    ss* s = session(kDevoptRead);
    ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
    // The buffer fills are tried alone: the reader thread, which reads ahead, is stopped and
    // the file is read again from its first data buffer.
    ASSERT_TRUE(_ReaderShutdown(s));
    ASSERT_GE(dev_seek(s->dev, s->handle, kBlock, SEEK_SET), 0);
    s->pendread = 0;
    std::vector<int> answers;
    for (int i = 0; i < 4; ++i) answers.push_back(_ReaderReadBuffer(s, s->buf));
    // One data buffer, the trailer's buffer itself, then the end of the data.
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 3, 3}));
}

TEST_F(LocalSafeset, DiskSaveSetSplitsAtItsVolumeLimitUnlessTold) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        int answer;
        std::uint32_t volbytes;
    };
    const Case cases[] = {
        {"at the limit", kDevoptWrite, 2, 0},
        {"no split asked", kDevoptWrite | 0x40000, 1, 2 * kBlock},
    };
    ss_set_disk_volume_limit(kBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ss* s = session(c.flags);
        ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
        ASSERT_EQ(s->volbytes, kBlock);  // the file-set header reached the limit
        buf_rec* b = static_cast<buf_rec*>(s->buf);
        ASSERT_EQ(buf_write(nullptr, kBlock, b), kBlock);
        EXPECT_EQ(_WriterWriteBuffer(s, b), c.answer);
        EXPECT_EQ(s->volbytes, c.volbytes);
        // A buffer held for the next volume keeps its data.
        EXPECT_EQ(b->length, c.answer == 2 ? kBlock : 0u);
        buf_reset(b);
        ASSERT_EQ(ss_close(s, 1, false, false), 1);
    }
    ss_set_disk_volume_limit(0);
}

}  // namespace

namespace {

// Writes full-path records each followed by a stream of its own: the record of `paths[i]`
// and then `paths[i].size() * 1000` bytes.
void write_paths(ss* s, const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        s->sidf->flp = full_pth{};
        s->sidf->flp.name_space = static_cast<std::uint32_t>(SIDF_LCL_NS);
        s->sidf->flp.fnsent.emplace_back(static_cast<std::uint32_t>(SIDF_LCL_NS), p);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_FULL_PATHS, nullptr), 1);
        std::string data = pattern(p.size() * 1000);
        s->sidf->smh = strm_hdr{};
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_type_sequence = 1;
        s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
        s->sidf->smh.stream_size = static_cast<std::uint32_t>(data.size());  // stored as it is
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr), 1);
        ASSERT_EQ(ss_put_sidfdata(s, data.data(), static_cast<unsigned>(data.size()), nullptr), 1);
        ASSERT_EQ(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr), 1);
    }
}

TEST_F(LocalSafeset, FullPathsTheSelectionRejectsAreSkippedWithTheirData) {
    ss* w = session(kDevoptWrite);
    ASSERT_EQ(ss_open(w, path.c_str(), nullptr, nullptr), 1);
    write_paths(w, {"/data/a/one.txt", "/data/b/two.txt", "/data/a/three.txt", "/data/b/four.txt"});
    ASSERT_EQ(ss_close(w, 0, false, true), 1);

    ss* s = session(kDevoptRead);
    ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
    VSelectionList list;
    list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/data/b/*", SIDF_LCL_NS, false), 0, true),
             VSORT_APPEND, true);
    ASSERT_EQ(ss_selectors(s, &list, nullptr, 0), 1);
    std::vector<std::string> found;
    unsigned id = 0;
    qk::test::CapturedMessages messages;
    int answer = 0;
    while ((answer = ss_get_sidftbl(s, SIDF_FULL_PATHS, &id)) == 1 && id == SIDF_FULL_PATHS) {
        ASSERT_EQ(s->sidf->flp.fnsent.size(), 1u);
        found.push_back(s->sidf->flp.fnsent[0].path_name);
        // The stream of a selected file comes next and is read whole.
        ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
        ASSERT_EQ(id, SIDF_STREAM_HEADER);
        const std::string expected = pattern(found.back().size() * 1000);
        std::string back(expected.size(), '\0');
        ASSERT_EQ(ss_get_sidfdata(s, back.data(), static_cast<unsigned>(back.size()), nullptr), 1);
        EXPECT_TRUE(back == expected) << found.back();
    }
    EXPECT_EQ(answer, 1);
    for (const auto& m : messages.texts) ADD_FAILURE() << "unexpected message " << m;
    EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
    EXPECT_EQ(found, (std::vector<std::string>{"/data/b/two.txt", "/data/b/four.txt"}));
}

}  // namespace

namespace {

TEST_F(LocalSafeset, CloseWritesTheDiskTrailerOnlyWhenAsked) {
    struct Case {
        const char* what;
        int flushMode;
        bool withTrailer;
        std::size_t buffers;  // in the file after the close
    };
    const Case cases[] = {
        {"flushed, with trailer", 0, true, 3},     // header, the data, trailer
        {"flush skipped, with trailer", 1, true, 2},  // the held data is not written
        {"flushed, no trailer", 0, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ss* s = session(kDevoptWrite);
        ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
        std::string data = pattern(100);
        ASSERT_EQ(ss_put_sidfdata(s, data.data(), 100, nullptr), 1);
        ASSERT_EQ(ss_close(s, c.flushMode, false, c.withTrailer), 1);
        const std::string file = slurp(path);
        EXPECT_EQ(file.size(), c.buffers * kBlock);
        qk::session::media_test::Decoder last;
        EXPECT_EQ(last.decode(block(file, c.buffers - 1)) == SIDF_FILE_SET_TRAILER, c.withTrailer);
    }
}

TEST_F(LocalSafeset, CommitAppendsTheEntryToTheTasksSynchFile) {
    ss* s = session(kDevoptWrite);
    s->workdir = dir.file("work") + "/";
    std::filesystem::create_directories(s->workdir + "Daily");
    VSynchEntry entry;
    entry.m_synchnum = 12;
    entry.m_peripheral = 2;
    qk::test::CapturedMessages messages;
    char task[] = "Daily";
    ASSERT_EQ(ss_commit(s, task, &entry, 0), 1);
    EXPECT_EQ(messages.count(4133, "SSET", 'I', "12"), 1u);
    VSynchSet set;
    ASSERT_EQ(set.Open(s->workdir.c_str(), "Daily", false), 1);
    ASSERT_EQ(set.NumEntries(), 1);
    EXPECT_EQ(set[0]->m_synchnum, 12u);
    EXPECT_EQ(set[0]->m_peripheral, 2u);
}

}  // namespace

namespace {

TEST_F(LocalSafeset, StreamManagerTargetCollectsTheBuffersAndTheTrailer) {
    ss* s = new ss;
    sessions.push_back(s);
    s->type = kSessionOutputStreamManager;
    s->sidf = sidf_create(false);
    s->devopt.flags = kDevoptWrite;
    s->devopt.blksize = kBlock;
    s->devopt.bufsize = kBlock;
    s->osm = std::make_unique<OStrmMgr>(s, nullptr, 0);
    ASSERT_EQ(ss_open(s, "stream", nullptr, nullptr), 1);
    std::string data = pattern(kBlock + 10);
    ASSERT_EQ(ss_put_sidfdata(s, data.data(), static_cast<unsigned>(data.size()), nullptr), 1);
    ASSERT_EQ(ss_close(s, 0, false, false), 1);
    // Two data buffers, then the trailer.
    ASSERT_EQ(s->osm->buf.length, 3 * kBlock);
    const std::string held(s->osm->buf.bytes(), s->osm->buf.length);
    EXPECT_EQ(held[0], '\x05');
    EXPECT_EQ(held[kBlock], '\x05');
    qk::session::media_test::Decoder last;
    EXPECT_EQ(last.decode(held.substr(2 * kBlock)), SIDF_FILE_SET_TRAILER);
}

// The C library's own text of a pointer, as the dump's lines show it.
std::string pointer_text(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST_F(LocalSafeset, DumpPrintsThePointersAndTheDumpsOfWhatTheSessionHolds) {
    // A bare session: only its own lines.
    ss* bare = new ss;
    sessions.push_back(bare);
    bare->rpcsts = 3;
    testing::internal::CaptureStdout();
    ss_dump(bare);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ss ptr : " + pointer_text(bare) + "\n"
              "ss->client ptr : " + pointer_text(nullptr) + "\n"
              "ss->progress ptr : " + pointer_text(nullptr) + "\n"
              "ss->syn ptr : " + pointer_text(nullptr) + "\n"
              "ss->lcat ptr : " + pointer_text(nullptr) + "\n"
              "ss->rpcsts : 3\n"
              "ss->pSelList ptr : " + pointer_text(nullptr) + "\n"
              "ss->osm ptr : " + pointer_text(nullptr) + "\n");

    // A session with an RPC client, a progress object, a codec and a selection list: their
    // dumps follow their pointers.
    ss* s = session(kDevoptRead);
    char transport[] = "tcp";
    clntpri priv;
    std::strcpy(priv.key, "never shown");
    client rpc;
    rpc.cl_netid = transport;
    rpc.cl_private = &priv;
    s->client = &rpc;
    VProgress progress;
    s->progress = &progress;
    VSelectionList list;
    list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/data/*", SIDF_LCL_NS, false), 0, true),
             VSORT_APPEND, true);
    s->pSelList = &list;
    qk::test::CapturedMessages messages;
    testing::internal::CaptureStdout();
    ss_dump(s);
    const std::string out = testing::internal::GetCapturedStdout();
    s->client = nullptr;
    s->progress = nullptr;
    s->pSelList = nullptr;
    const std::string head = "ss ptr : " + pointer_text(s) + "\n"
                             "ss->client ptr : " + pointer_text(&rpc) + "\n"
                             "ss->client->cl_tp ptr : " + pointer_text(nullptr) + "\n"
                             "ss->client->cl_tp value : (null)\n"
                             "ss->client->cl_netid ptr : " + pointer_text(transport) + "\n"
                             "ss->client->cl_netid value : tcp\n"
                             "ss->client->cl_private ptr : " + pointer_text(&priv) + "\n"
                             "ss->client->cl_private value : \n"
                             "ss->progress ptr : " + pointer_text(&progress) + "\n"
                             "statusinfo ptr: ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.find("never shown"), std::string::npos);
    const std::string middle = "ss->syn ptr : " + pointer_text(nullptr) + "\n"
                               "ss->lcat ptr : " + pointer_text(nullptr) + "\n"
                               "ss->rpcsts : 0\n"
                               "sidf ptr : " + pointer_text(s->sidf) + "\n";
    EXPECT_NE(out.find("statusinfo abbrevFileName : \n" + middle), std::string::npos) << out;
    const std::string tail = "ss->pSelList ptr : " + pointer_text(&list) + "\n"
                             "ss->osm ptr : " + pointer_text(nullptr) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_NE(out.find("sidf->smt.stream_crc : 0\n" + tail), std::string::npos) << out;
    // The selection list dumps itself into the job log.
    const std::string general = msg_mod2str(0);
    EXPECT_EQ(messages.count(4720, general, 'I'), 1u);
    EXPECT_EQ(messages.count(4721, general, 'I', "/data/*"), 1u);
    EXPECT_EQ(messages.count(4722, general, 'I'), 1u);
}

TEST_F(LocalSafeset, TableThatCannotBeEncodedIsReported) {
    ss* s = session(kDevoptWrite);
    ASSERT_EQ(ss_open(s, path.c_str(), nullptr, nullptr), 1);
    qk::test::CapturedMessages messages;
    EXPECT_EQ(ss_put_sidftbl(s, 0x8001, nullptr), -1);
    EXPECT_EQ(messages.count(4168, "SSET", 'F', "id-    8001"), 1u);
}

}  // namespace
