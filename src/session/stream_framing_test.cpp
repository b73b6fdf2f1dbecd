// The framing tables of a local safeset, written through the tape channel on the fake tape,
// through the disk save-set channel into real files and into the output stream manager, and
// read back with _ReadNextTable and the codec.
#include "session/stream_framing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "device/disk_save_set.h"
#include "session/bar_code.h"
#include "session/local_media_test_support.h"
#include "session/output_stream_manager.h"
#include "session/safeset_open_close.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::session::media_test::Decoder;
using qk::session::media_test::kBufSize;
using qk::session::media_test::kNow;
using qk::session::media_test::local_time;
using qk::session::media_test::same_time;
using qk::session::media_test::TapeSession;

TEST(VolumeNames, EachVolumeAfterTheFirstGetsItsExtension) {
    const struct {
        const char* name;
        int volume;
        int answer;
        const char* after;
    } cases[] = {
        {"backup.dat", 1, 1, "backup.dat"},
        {"/dev/rmt/0", 1, 1, "/dev/rmt/0"},
        {"backup.dat", 2, 1, "backup.S02"},
        {"/var/sets/backup.dat", 12, 1, "/var/sets/backup.S12"},
        {"/var/sets/backup", 3, 1, "/var/sets/backup.S03"},
        {"/dev/*.*", 2, 1, "/dev/*.S02"},
        {"/dev/./*.*", 2, 1, "/dev/./*.S02"},
        // Tape-like names stay whatever the volume.
        {"/dev/rmt/0", 2, 1, "/dev/rmt/0"},
        {"Tape3", 2, 1, "Tape3"},
        {"STx1:", 4, 1, "STx1:"},
        {"STx12", 2, 1, "STx12"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_EQ(_set_ssi_name(name, c.volume), c.answer) << c.name;
        EXPECT_EQ(name, c.after) << c.name << " volume " << c.volume;
    }
}

class TapeFraming : public TapeSession {
  protected:
    void SetUp() override {
        TapeSession::SetUp();
        assign();
        char first[64];
        ASSERT_EQ(dev_mount(s->dev, "", first, sizeof first, true, false, false, nullptr), 2);
    }
};

TEST_F(TapeFraming, VolumeHeaderIsPaddedOnTapeAndCarriesTheSet) {
    ASSERT_EQ(vtms_str2bc(&s->devopt.barcode, "ABCD-01-VOL1"), 1);
    const std::string label(62, 'L');
    std::strcpy(s->devopt.label, label.c_str());
    s->volseq = 1;
    ASSERT_EQ(_WriteVolHeader(s), 1);
    ASSERT_EQ(tape.items.size(), 1u);
    ASSERT_EQ(tape.items[0].bytes.size(), kBufSize);

    Decoder d;
    ASSERT_EQ(d.decode(tape.items[0].bytes), SIDF_VOLUME_HEADER);
    const vol_hdr& h = d.codec->volhdr;
    EXPECT_EQ(h.format_name, 0x53494446u);
    EXPECT_EQ(h.format_version, 0x00051000u);
    EXPECT_EQ(h.sector_size, kBufSize);
    EXPECT_TRUE(same_time(h.volume_time, local_time(kNow)));
    EXPECT_TRUE(same_time(h.volume_set_time, local_time(kNow)));
    EXPECT_EQ(std::string(h.volume_set_label), label);
    EXPECT_STREQ(h.volume_label, "ABCD-01-VOL1");
    EXPECT_EQ(h.volume_set_sequence, 1);
    EXPECT_EQ(h.file_mark_usage, 1);
    // A zero expiry became this volume's time, in the session too.
    EXPECT_TRUE(same_time(h.expiration_time, local_time(kNow)));
    EXPECT_TRUE(same_time(s->devopt.exptime, local_time(kNow)));
    EXPECT_TRUE(same_time(s->voltime, local_time(kNow)));

    // Volume 3, two hours later: volume 1's set time, its own volume time and sequence.
    ss_set_clock([] { return kNow + 7200; });
    s->volseq = 3;
    ASSERT_EQ(_WriteVolHeader(s), 1);
    ASSERT_EQ(tape.items.size(), 1u);
    ASSERT_EQ(d.decode(tape.items[0].bytes), SIDF_VOLUME_HEADER);
    EXPECT_TRUE(same_time(d.codec->volhdr.volume_set_time, local_time(kNow)));
    EXPECT_TRUE(same_time(d.codec->volhdr.volume_time, local_time(kNow + 7200)));
    EXPECT_EQ(d.codec->volhdr.volume_set_sequence, 3);
    EXPECT_TRUE(same_time(d.codec->volhdr.expiration_time, local_time(kNow)));
}

TEST_F(TapeFraming, GivenExpiryIsKept) {
    s->devopt.exptime = local_time(kNow + 30 * 86400);
    s->volseq = 1;
    ASSERT_EQ(_WriteVolHeader(s), 1);
    Decoder d;
    ASSERT_EQ(d.decode(tape.items[0].bytes), SIDF_VOLUME_HEADER);
    EXPECT_TRUE(same_time(d.codec->volhdr.expiration_time, local_time(kNow + 30 * 86400)));
    EXPECT_STREQ(d.codec->volhdr.volume_label, "");  // no bar code
}

TEST_F(TapeFraming, TableThatDoesNotFitFailsAndLeavesTheCodecClean) {
    s->volseq = 1;
    s->devopt.bufsize = 64;
    EXPECT_EQ(_WriteVolHeader(s), 0);
    EXPECT_TRUE(tape.items.empty());
    // The next table is coded whole, not as a continuation of the one that did not fit.
    s->devopt.bufsize = kBufSize;
    ASSERT_EQ(_WriteVolHeader(s), 1);
    Decoder d;
    EXPECT_EQ(d.decode(tape.items[0].bytes), SIDF_VOLUME_HEADER);
    // A buffer that cannot be had at all.
    s->devopt.bufsize = 0;
    EXPECT_EQ(_WriteVolHeader(s), 0);
    EXPECT_EQ(_WriteFsetHeader(s), 0);
    EXPECT_EQ(_WriteFsetTrailer(s), 0);
}

// A whole volume on tape: header, the safeset's tape file with its file-set header and
// trailer, the volume trailer behind a mark; then the safeset read back through the channel.
TEST_F(TapeFraming, WholeVolumeWrittenAndReadBack) {
    s->volseq = 1;
    ASSERT_EQ(_WriteVolHeader(s), 1);
    s->handle = dev_create(s->dev, "set", 0, nullptr);
    ASSERT_NE(s->handle, nullptr);
    fset_hdr& h = s->sidf->fsethdr;
    h.file_set_id = 41;
    std::strcpy(h.file_set_label, "Nightly");
    h.source_name_type = 2;
    std::strcpy(h.source_name, "host1");
    h.source_os = 11;
    std::strcpy(h.source_os_version, "SunOS 5.10");
    ASSERT_EQ(_WriteFsetHeader(s), 1);
    EXPECT_EQ(s->volbytes, kBufSize);
    ss_set_clock([] { return kNow + 60; });
    ASSERT_EQ(_WriteFsetTrailer(s), 1);
    EXPECT_EQ(s->volbytes, kBufSize);  // the trailer is not counted
    ASSERT_EQ(dev_close(s->dev, s->handle, nullptr), 1);
    s->handle = nullptr;
    ASSERT_EQ(_WriteVolTrailer(s, true), 1);

    ASSERT_EQ(tape.file(0).size(), 1u);
    ASSERT_EQ(tape.file(1).size(), 2u);
    ASSERT_EQ(tape.file(2).size(), 1u);
    for (const std::string& record : tape.file(1)) EXPECT_EQ(record.size(), kBufSize);
    Decoder d;
    ASSERT_EQ(d.decode(tape.file(2)[0]), SIDF_VOLUME_TRAILER);
    EXPECT_TRUE(same_time(d.codec->voltlr.trailer_time, local_time(kNow + 60)));
    EXPECT_EQ(tape.file(2)[0].size(), kBufSize);

    // Back to the start, to the safeset's tape file, and its two tables.
    ASSERT_EQ(dev_dismount(s->dev, false, false, false, nullptr), 1);
    std::string found;
    void* search = dev_fsearch(s->dev, nullptr, "set", &found, static_cast<req*>(nullptr));
    ASSERT_NE(search, nullptr);
    s->handle = dev_access(s->dev, search, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(s->handle, nullptr);
    s->fsearch = search;
    unsigned id = 0;
    ASSERT_EQ(_ReadNextTable(s, &id, d.codec), 1);
    EXPECT_EQ(id, SIDF_FILE_SET_HEADER);
    EXPECT_EQ(d.codec->fsethdr.file_set_id, 41u);
    ASSERT_EQ(_ReadNextTable(s, &id, nullptr), 1);  // into the session's codec
    EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
    const fset_tlr& t = s->sidf->fsettlr;
    EXPECT_EQ(t.file_set_id, 41u);
    EXPECT_STREQ(t.file_set_label, "Nightly");
    EXPECT_EQ(t.source_name_type, 2u);
    EXPECT_EQ(t.source_name, "host1");
    EXPECT_EQ(t.source_os, 11u);
    EXPECT_STREQ(t.source_os_version, "SunOS 5.10");
    EXPECT_TRUE(same_time(t.file_set_time, local_time(kNow + 60)));
    // The mark that ends the tape file: nothing more.
    EXPECT_EQ(_ReadNextTable(s, &id, d.codec), 0);
}

TEST_F(TapeFraming, VolumeTrailerAnswersTheChannelsFinish) {
    EXPECT_EQ(_WriteVolTrailer(s, false), 1);  // finish without a trailer: a flush
    EXPECT_TRUE(tape.items.empty());
    tape.failOp[kMtWeof] = EIO;
    EXPECT_EQ(_WriteVolTrailer(s, true), 0);
    EXPECT_TRUE(tape.items.empty());
}

class DiskFraming : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return kNow; });
        s = new ss;
        s->type = kSessionLocalDevice;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = kBufSize;
        s->dev = dev_assign(dir.file("set").c_str(), 0);
        ASSERT_NE(s->dev, nullptr);
        ASSERT_EQ(dev_getinfo(s->dev, 5, &s->devclass), 1);
        ASSERT_EQ(dev_getinfo(s->dev, 10, &s->devkind), 1);
        path = dir.file("sets/backup.dat");
        s->handle = dev_create(s->dev, path.c_str(), 0, nullptr);
        ASSERT_NE(s->handle, nullptr);
        s->sidf->fsethdr.file_set_id = 9;
        std::strcpy(s->sidf->fsethdr.file_set_label, "Weekly");
    }
    void TearDown() override {
        _ss_cleanup(s);
        dsk_ss_set_writer({});
        ss_set_clock(nullptr);
    }
    qk::test::TempDir dir;
    std::string path;
    ss* s = nullptr;
};

TEST_F(DiskFraming, FileSetHeaderAndTrailerInARealFileReadBack) {
    EXPECT_EQ(s->devclass, kDeviceClassDisk);
    EXPECT_EQ(s->devkind, kDeviceKindDiskFile);
    ASSERT_EQ(_WriteFsetHeader(s), 1);
    ASSERT_EQ(_WriteFsetTrailer(s), 1);
    EXPECT_EQ(s->volbytes, kBufSize);
    ASSERT_EQ(dev_close(s->dev, s->handle, nullptr), 1);
    s->handle = nullptr;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * static_cast<off_t>(kBufSize));

    std::string found;
    s->fsearch = dev_fsearch(s->dev, nullptr, path.c_str(), &found, static_cast<req*>(nullptr));
    ASSERT_NE(s->fsearch, nullptr);
    s->handle = dev_access(s->dev, s->fsearch, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(s->handle, nullptr);
    Decoder d;
    unsigned id = 0;
    ASSERT_EQ(_ReadNextTable(s, &id, d.codec), 1);
    EXPECT_EQ(id, SIDF_FILE_SET_HEADER);
    EXPECT_STREQ(d.codec->fsethdr.file_set_label, "Weekly");
    ASSERT_EQ(_ReadNextTable(s, &id, d.codec), 1);
    EXPECT_EQ(id, SIDF_FILE_SET_TRAILER);
    EXPECT_EQ(d.codec->fsettlr.file_set_id, 9u);
    EXPECT_TRUE(same_time(d.codec->fsettlr.file_set_time, local_time(kNow)));
    EXPECT_EQ(_ReadNextTable(s, &id, d.codec), 0);  // the end of the file: a short read
}

TEST_F(DiskFraming, VolumeHeaderGoesUnpaddedToTheDisksInitialisation) {
    // The save-set channel's initialisation takes no label; a stand-in that keeps what it is
    // given shows what the framing hands over.
    static std::string handed;
    static int answer;
    auto* channel = static_cast<chan*>(s->dev);
    channel->ops.init = [](void*, const char* label, unsigned size) {
        handed.assign(label, size);
        return answer;
    };
    s->volseq = 1;
    for (int channelAnswer : {1, 2, 0}) {
        answer = channelAnswer;
        handed.clear();
        EXPECT_EQ(_WriteVolHeader(s), channelAnswer);
        EXPECT_GT(handed.size(), 0u);
        EXPECT_LT(handed.size(), kBufSize);
        Decoder d;
        EXPECT_EQ(d.decode(handed + std::string(kBufSize - handed.size(), '\0')), SIDF_VOLUME_HEADER);
    }
}

TEST_F(DiskFraming, ShortOrFailedWritesFail) {
    // The disk takes half: neither table counts as written.
    dsk_ss_set_writer([](int fd, const void* buffer, unsigned size) {
        return static_cast<long>(::write(fd, buffer, size / 2));
    });
    EXPECT_EQ(_WriteFsetHeader(s), 0);
    EXPECT_EQ(_WriteFsetTrailer(s), 0);
    EXPECT_EQ(s->volbytes, 0u);
    // A full disk: the end of the medium, nothing written.
    dsk_ss_set_writer([](int, const void*, unsigned) {
        errno = ENOSPC;
        return -1L;
    });
    EXPECT_EQ(_WriteFsetHeader(s), 0);
    EXPECT_EQ(s->volbytes, 0u);
    // An error of the device.
    dsk_ss_set_writer([](int, const void*, unsigned) {
        errno = EIO;
        return -1L;
    });
    EXPECT_EQ(_WriteFsetTrailer(s), 0);
}

TEST_F(DiskFraming, BufferHeaderIsSetUpOncePerSafeset) {
    s->sidf->volhdr.sector_size = 32768;
    EXPECT_EQ(_SetupBufferHeader(s, 1), 1);
    const buff_hdr& b = s->sidf->buffhdr;
    EXPECT_EQ(b.buffer_type, 1);
    EXPECT_EQ(b.buffer_size, 32768u);
    EXPECT_EQ(b.file_set_id, 9u);
    EXPECT_EQ(b.buffer_sequence, 1u);
    s->sidf->volhdr.sector_size = 512;
    s->sidf->fsethdr.file_set_id = 10;
    EXPECT_EQ(_SetupBufferHeader(s, 2), 1);
    EXPECT_EQ(b.buffer_type, 1);
    EXPECT_EQ(b.buffer_size, 32768u);
    EXPECT_EQ(b.file_set_id, 9u);
}

// The volume change ends where safeset close refuses (until the data path lands): the answer
// passes through, the next volume is not readied and the codec's buffer position stays
// put aside.
TEST_F(DiskFraming, VolumeChangePassesARefusedCloseThrough) {
    // A stream-manager target without its manager cannot take the file-set trailer, so the
    // close refuses.
    ASSERT_EQ(dev_close(s->dev, s->handle, nullptr), 1);
    s->handle = nullptr;
    s->type = kSessionOutputStreamManager;
    s->devopt.flags = kDevoptWrite;
    char region[64];
    sidf_set_buffer(s->sidf, region, sizeof region);
    s->name = "backup.dat";
    s->volseq = 1;
    EXPECT_EQ(_GetNewVolume(s), 0);
    EXPECT_EQ(s->sidf->bufptr, nullptr);
    EXPECT_EQ(s->sidf->saved_bufptr, region);
    EXPECT_EQ(s->volseq, 1u);
    EXPECT_EQ(s->name, "backup.dat");
    s->type = kSessionLocalDevice;
}

TEST(OutputStreamFraming, FileSetTablesGoToTheManagerUntilItIsFull) {
    ss s;
    s.type = kSessionOutputStreamManager;
    s.sidf = sidf_create(false);
    s.devopt.bufsize = 16384;
    s.osm = std::make_unique<OStrmMgr>(&s, nullptr, 0);
    s.sidf->fsethdr.file_set_id = 5;
    // A header and a trailer below the threshold.
    ASSERT_EQ(_WriteFsetHeader(&s), 1);
    ASSERT_EQ(_WriteFsetTrailer(&s), 1);
    EXPECT_EQ(s.volbytes, 16384u);
    ASSERT_EQ(s.osm->buf.length, 32768u);
    Decoder d;
    EXPECT_EQ(d.decode(std::string(s.osm->buf.bytes(), 16384)), SIDF_FILE_SET_HEADER);
    EXPECT_EQ(d.decode(std::string(s.osm->buf.bytes() + 16384, 16384)), SIDF_FILE_SET_TRAILER);
    // Two more headers reach 64 KB: the manager is full but holds them, and they count.
    ASSERT_EQ(_WriteFsetHeader(&s), 1);
    ASSERT_EQ(_WriteFsetHeader(&s), 1);
    EXPECT_EQ(s.volbytes, 3 * 16384u);
    EXPECT_EQ(s.osm->buf.length, 65536u);
    // A trailer after that fails, though the manager keeps its bytes.
    EXPECT_EQ(_WriteFsetTrailer(&s), 0);
    EXPECT_EQ(s.osm->buf.length, 81920u);
    EXPECT_EQ(d.decode(std::string(s.osm->buf.bytes() + 65536, 16384)), SIDF_FILE_SET_TRAILER);
    sidf_destroy(s.sidf);
}

TEST(OutputStreamFraming, DeviceThatWritesNothingCountsTablesAsWritten) {
    ss s;
    s.type = kSessionLocalDevice;
    s.devclass = kDeviceClassDisk;
    s.devkind = kDeviceKindNoWrites;
    s.sidf = sidf_create(false);
    s.devopt.bufsize = kBufSize;
    EXPECT_EQ(_WriteFsetHeader(&s), 1);
    EXPECT_EQ(_WriteFsetTrailer(&s), 1);
    EXPECT_EQ(s.volbytes, kBufSize);
    // Reading decodes an empty buffer, which holds no table.
    unsigned id = 7;
    EXPECT_EQ(_ReadNextTable(&s, &id, nullptr), 0);
    EXPECT_EQ(id, 7u);
    // Without that device, a session with no open file writes nothing and fails.
    s.devkind = kDeviceKindDiskFile;
    EXPECT_EQ(_WriteFsetHeader(&s), 0);
    EXPECT_EQ(_ReadNextTable(&s, &id, nullptr), 0);
    sidf_destroy(s.sidf);
}

}  // namespace
