// Tests of the writing stage on real files restored through a file-system channel: the
// running stream CRCs against zlib's crc32, the delta path's seeks and read-back, progress,
// warnings and the failures that end a record.
#include "restore/block_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "jobtable/vprogress.h"
#include "restore/pipeline_test_records.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qk::test::pipeline;
using qk::test::TempDir;

// Counts the bytes reported and answers "cancelled" once the count passes a limit.
class CountingProgress : public VProgress {
  public:
    bool AddBytes(unsigned n) override {
        bytes += n;
        ++calls;
        return bytes > cancelAbove;
    }
    std::uint64_t bytes = 0;
    int calls = 0;
    std::uint64_t cancelAbove = ~std::uint64_t{0};
};

// Plain bytes of a record as the writer receives them after the pass-through stage.
Record plain_record(const Bytes& bytes, std::uint16_t type = 0) {
    Record r;
    r.type = type;
    r.format = 1;
    r.stored = bytes;
    r.expanded = r.original = static_cast<std::uint32_t>(bytes.size());
    return r;
}

class BlockWriter : public ::testing::Test {
  protected:
    // Loads the record and writes the bytes it stores.
    int write(const Record& r) {
        fill(block, r);
        block.data = block.ibuf;
        return writer.process(&block);
    }

    Bytes contents() {
        target.close();
        return TempDir::read(target.path());
    }

    TempDir dir;
    RestoreTarget target{dir.file("restored")};
    RstGbl restore;
    csl::RStreamBlockWriterContext context{&restore};
    csl::RStreamBlockWriter writer{&context};
    csl::RStreamBlock block;
};

TEST_F(BlockWriter, PlainRecordsChainTheStreamCrcOfTheirType) {
    CountingProgress progress;
    target.request.progress = &progress;
    const Bytes a = half_compressible(5000, 11), b = half_compressible(777, 12);
    const Bytes s = half_compressible(300, 13);
    ASSERT_EQ(write(plain_record(a)), 1);
    ASSERT_EQ(write(plain_record(s, 12)), 1);  // security data keeps a chain of its own
    ASSERT_EQ(write(plain_record("")), 1);     // an empty record leaves the chain alone
    ASSERT_EQ(write(plain_record(b)), 1);

    const std::uint32_t data = chain_crc(chain_crc(0xFFFFFFFFu, a), b);
    EXPECT_EQ(RstGbl::strmval[0], data);
    // The first record's value is plain CRC-32; the chain is not the CRC of the whole.
    EXPECT_EQ(chain_crc(0xFFFFFFFFu, a), crc32(0, reinterpret_cast<const Bytef*>(a.data()), 5000));
    EXPECT_NE(data, chain_crc(0xFFFFFFFFu, a + b));
    EXPECT_EQ(RstGbl::strmval[12], chain_crc(0xFFFFFFFFu, s));
    EXPECT_EQ(RstGbl::strmval[11], 0xFFFFFFFFu);
    EXPECT_EQ(progress.bytes, 5000u + 300 + 777);
    EXPECT_EQ(contents(), a + s + b);
}

TEST_F(BlockWriter, ARecordWithoutSubBlocksWritesNothing) {
    CountingProgress progress;
    target.request.progress = &progress;
    // Expanded by the processing stage, a record with an empty map leaves obuf empty.
    Record r = block_record("");
    fill(block, r);
    block.data = block.obuf;
    ASSERT_EQ(writer.process(&block), 1);
    EXPECT_EQ(RstGbl::strmval[0], 0xFFFFFFFFu);
    EXPECT_EQ(progress.bytes, 0u);
    EXPECT_EQ(contents(), "");
}

TEST_F(BlockWriter, ACancelledJobEndsTheRecord) {
    CountingProgress progress;
    progress.cancelAbove = 100;
    target.request.progress = &progress;
    EXPECT_EQ(write(plain_record(Bytes(100, 'x'))), 1);
    EXPECT_EQ(write(plain_record(Bytes(1, 'y'))), -1);
}

TEST_F(BlockWriter, AStreamTypeWithoutARunningCrcIsRefused) {
    EXPECT_EQ(write(plain_record("abc", 19)), -1);
    EXPECT_EQ(write(plain_record("abc", 0xFFFF)), -1);
    EXPECT_EQ(contents(), "");
}

// A channel over the real one whose write slot is replaced.
class ChannelWithWrite {
  public:
    using Write = int (*)(void*, const void*, unsigned, unsigned*);
    explicit ChannelWithWrite(Write write) : channel_(*static_cast<chan*>(RstGbl::chan)) {
        real_ = channel_.ops.write;
        channel_.ops.write = write;
        saved_ = RstGbl::chan;
        RstGbl::chan = &channel_;
    }
    ~ChannelWithWrite() { RstGbl::chan = saved_; }

    // The real write, for the replacements.
    static int real(void* h, const void* b, unsigned n, unsigned* w) { return real_(h, b, n, w); }

  private:
    static inline Write real_ = nullptr;
    chan channel_;
    void* saved_ = nullptr;
};

TEST_F(BlockWriter, AWriteWithAWarningIsCountedAndGoesOn) {
    {
        ChannelWithWrite warning([](void* h, const void* b, unsigned n, unsigned* w) {
            ChannelWithWrite::real(h, b, n, w);
            return 2;
        });
        EXPECT_EQ(write(plain_record("first")), 1);
        EXPECT_EQ(write(plain_record("second")), 1);
    }
    EXPECT_EQ(target.request.totals.warnings, VBigInt(2u));
    EXPECT_EQ(contents(), "firstsecond");
}

TEST_F(BlockWriter, AShortOrFailedWriteEndsTheRecord) {
    {
        ChannelWithWrite shortWrite([](void* h, const void* b, unsigned n, unsigned* w) {
            return ChannelWithWrite::real(h, b, n > 0 ? n - 1 : 0, w);
        });
        EXPECT_EQ(write(plain_record("abcdef")), -1);
    }
    {
        // A failure that claims every byte is still a failure.
        ChannelWithWrite failed([](void*, const void*, unsigned n, unsigned* w) {
            *w = n;
            return 0;
        });
        EXPECT_EQ(write(plain_record("ghi")), -1);
    }
    EXPECT_EQ(target.request.totals.warnings, VBigInt(0u));
}

TEST_F(BlockWriter, DeltaRecordsSeekOverUnchangedSubBlocksAndReadTheSpanBack) {
    CountingProgress progress;
    target.request.progress = &progress;
    const Bytes a = half_compressible(2048, 14), b = half_compressible(1000, 15);
    ASSERT_EQ(write(plain_record(a)), 1);

    // Span of 32 x 256 bytes from 2048: bits 2-3 and 30 changed; the map begins and ends
    // with unchanged sub-blocks, and the last one lies past the end of the new file.
    const Bytes d1 = half_compressible(512, 16), d2 = half_compressible(256, 17);
    const Record delta = delta_record(d1 + d2, 256, 1u << 2 | 1u << 3 | 1u << 30);
    ASSERT_EQ(write(delta), 1);
    ASSERT_EQ(write(plain_record(b)), 1);

    const Bytes span = Bytes(512, '\0') + d1 + Bytes(26 * 256, '\0') + d2;  // as read back
    EXPECT_EQ(RstGbl::strmval[0], chain_crc(chain_crc(chain_crc(0xFFFFFFFFu, a), span), b));
    // The next record starts after the whole span, although the read-back stopped short.
    EXPECT_EQ(contents(), a + span + Bytes(256, '\0') + b);
    EXPECT_EQ(progress.bytes, 2048u + 8192 + 1000);
}

TEST_F(BlockWriter, AFileWhoseLastRecordIsADeltaRecordEndsAtItsRecordedLength) {
    const Bytes a(64, 'a');
    ASSERT_EQ(write(plain_record(a)), 1);
    // The file's last 12 bytes in sub-blocks of 4: the first and third changed. The record
    // covers 12 bytes of the file, not its whole span of 128.
    Record last = delta_record("WXYZwxyz", 4, 1u << 0 | 1u << 2);
    last.original = 12;
    ASSERT_EQ(write(last), 1);
    const Bytes tail = Bytes("WXYZ") + Bytes(4, '\0') + "wxyz";
    EXPECT_EQ(RstGbl::strmval[0], chain_crc(chain_crc(0xFFFFFFFFu, a), tail));
    EXPECT_EQ(contents(), a + tail);
}

TEST_F(BlockWriter, DeltaRecordsThatDoNotMatchTheirMapAreRefused) {
    // More data than the set bits hold: fails after all runs were written.
    Record surplus = delta_record(Bytes(256, 'd'), 256, 1u << 1);
    surplus.stored += "extra";
    surplus.expanded += 5;
    EXPECT_EQ(write(surplus), -1);
    // A span larger than the read-back buffer.
    Record wide = delta_record(Bytes(100, 'w'), 1025, 1u);
    EXPECT_EQ(write(wide), -1);
    // The largest span still fits.
    Record widest = delta_record(Bytes(1024, 'v'), 1024, 1u << 31);
    EXPECT_EQ(write(widest), 1);
    const Bytes file = contents();
    EXPECT_EQ(file.substr(file.size() - 1024), Bytes(1024, 'v'));
}

}  // namespace
