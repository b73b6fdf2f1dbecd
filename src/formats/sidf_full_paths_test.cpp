// Tests of the full-path table: its fields, long paths, a list of entries continued entry by
// entry over several buffers, and a path that fits into no buffer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diag/i18n_error.h"
#include "formats/sidf_codec.h"
#include "formats/sidf_test_support.h"
#include "tests/support/captured_messages.h"

namespace {

using sidf_test::Bytes;
using sidf_test::Codec;
using sidf_test::chars;
using sidf_test::closing;
using sidf_test::join;
using sidf_test::read_table;
using sidf_test::table_crc;
using sidf_test::write_table;

// Looks for the piece as one unbroken run of bytes, so a match proves that FID, size and value
// stand next to each other in that order.
bool has(const Bytes& t, const Bytes& piece) {
    return std::search(t.begin(), t.end(), piece.begin(), piece.end()) != t.end();
}

// With no entries the writer goes from field 0x50 straight to the closing field. The second record
// adds one entry, and its name space and path come between those two. In both cases the CRC handed
// to closing() is taken over everything in front of the closing field.
TEST(SidfFullPaths, EmptyRecordAndOneEntryByteForByte) {
    Codec c;
    const Bytes opening{0x10, 0x02, 0xA5, 0x5A};
    const Bytes ote{0x01, 0x00};
    const Bytes qualified{0x50, 0x00};
    EXPECT_EQ(write_table(c.get(), SIDF_FULL_PATHS),
              join({opening, ote, qualified, closing({0x10}, table_crc({opening, ote, qualified}))}));

    Codec d;
    d->flp.fully_qualified = 1;
    d->flp.fnsent = {{2, "/a"}};
    const Bytes q1{0x50, 0x01};
    // The name-space number 2 travels inside the byte after the FID, as 0xC2; the number 8 becomes
    // 0xC8 in the tests below.
    const Bytes ns{0x11, 0xC2};
    // The size 3 counts the two characters and the terminating NUL.
    const Bytes path{0x12, 0x03, '/', 'a', 0x00};
    EXPECT_EQ(write_table(d.get(), SIDF_FULL_PATHS),
              join({opening, ote, q1, ns, path,
                    closing({0x10}, table_crc({opening, ote, q1, ns, path}))}));
}

// The limit is tested on the length without the NUL, while the coded size includes it. 511
// characters stay under 0x12 with size 512, coded 0x81 0x00 0x02 with the low byte first; 512
// characters move to the long FID with size 513, coded 0x81 0x01 0x02.
TEST(SidfFullPaths, LongPathsTakeTheirOwnFid) {
    Codec c;
    c->flp.fnsent = {{2, std::string(511, 'p')}, {2, std::string(512, 'q')}};
    const Bytes t = write_table(c.get(), SIDF_FULL_PATHS);
    EXPECT_TRUE(has(t, {0x12, 0x81, 0x00, 0x02, 'p'}));
    EXPECT_TRUE(has(t, {0xC0, 0x8C, 0x8C, 0x01, 0x81, 0x01, 0x02, 'q'}));
    Codec r;
    unsigned id = 0;
    ASSERT_EQ(read_table(r.get(), t, &id), 1);
    ASSERT_EQ(r->flp.fnsent.size(), 2u);
    EXPECT_EQ(r->flp.fnsent[1].path_name, std::string(512, 'q'));
}

TEST(SidfFullPaths, ASecondPathThatDoesNotFitStartsTheNextBuffer) {
    Codec c;
    c->flp.fnsent = {{2, "/first"}, {8, std::string(40, 's')}, {0, "THIRD"}};
    const Bytes whole = [] {
        Codec u;
        u->flp.fnsent = {{2, "/first"}, {8, std::string(40, 's')}, {0, "THIRD"}};
        return write_table(u.get(), SIDF_FULL_PATHS);
    }();
    // Opening 4, field 1 2, 0x50 2, entry 0: 2 + 9, name space of entry 1: 2 = 21 bytes.
    Bytes first(40, 0xEE);
    // Large enough for all that remains: the 40-character path needs 41 bytes of text with its
    // NUL, and the third entry and the closing field follow it.
    Bytes second(100, 0xEE);
    unsigned written = 0;
    sidf_set_buffer(c.get(), chars(first), 40);
    ASSERT_EQ(sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written), 0);
    // The count includes the zero fill: 21 bytes of table and 19 zeros.
    EXPECT_EQ(written, 40u);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 21, first.begin()));
    EXPECT_EQ(Bytes(first.begin() + 19, first.begin() + 21), (Bytes{0x11, 0xC8}));
    EXPECT_TRUE(std::all_of(first.begin() + 21, first.end(), [](unsigned char b) { return !b; }));
    sidf_set_buffer(c.get(), chars(second), 100);
    ASSERT_EQ(sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written), 1);
    // The continuation starts with the path of entry 1. Neither the opening field nor the name
    // space already sent is repeated.
    EXPECT_EQ(second[0], 0x12);
    EXPECT_TRUE(std::equal(whole.begin() + 21, whole.end(), second.begin()));

    Codec r;
    unsigned id = 0;
    sidf_set_buffer(r.get(), chars(first), 40);
    // The reader has seen the name space of entry 1 but not its path. It holds the number in the
    // record's working entry, which is why the same Codec must read the second buffer.
    EXPECT_EQ(sidf_get_fldtbl(r.get(), &id, nullptr), 0);
    EXPECT_EQ(id, SIDF_FULL_PATHS);
    sidf_set_buffer(r.get(), chars(second), written);
    EXPECT_EQ(sidf_get_fldtbl(r.get(), &id, nullptr), 1);
    ASSERT_EQ(r->flp.fnsent.size(), 3u);
    EXPECT_EQ(r->flp.fnsent[1].name_space, 8u);
    EXPECT_EQ(r->flp.fnsent[1].path_name, std::string(40, 's'));
    EXPECT_EQ(r->flp.fnsent[2].path_name, "THIRD");
}

// Many entries through buffers of every size from the smallest that takes the longest field
// upwards: cut several times, the same bytes and CRC as in one piece, read back whole.
TEST(SidfFullPaths, ContinuedEntryByEntryManyTimes) {
    std::vector<fnsblk> entries;
    for (int i = 0; i < 12; ++i) {
        entries.push_back({static_cast<std::uint32_t>(i % 3), "/dir/" + std::string(i * 3, 'x')});
    }
    Codec u;
    u->flp.fnsent = entries;
    const Bytes whole = write_table(u.get(), SIDF_FULL_PATHS);
    qk::test::CapturedMessages messages;
    // The longest path is "/dir/" and 33 letters, 38 characters. Its field takes a FID byte, a
    // size byte and 39 bytes of text, 41 in all, which is below the first size of 45. The last two
    // sizes hold the table exactly and with one byte to spare.
    for (unsigned size = 45; size <= whole.size() + 1; ++size) {
        SCOPED_TRACE(testing::Message() << "buffers of " << size);
        Codec c;
        c->flp.fnsent = entries;
        Codec r;
        Bytes joined;
        int result = 0;
        int readResult = 0;
        int calls = 0;
        // The limit on calls ends the loop if the writer stops making progress; the check for
        // result 1 after the loop then fails.
        while (result == 0 && calls < 50) {
            Bytes buffer(size, 0xEE);
            unsigned written = 0;
            sidf_set_buffer(c.get(), chars(buffer), size);
            result = sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written);
            ASSERT_GE(result, 0);
            ++calls;
            buffer.resize(written);
            // The table's bytes are what precedes the zero fill of each full buffer.
            Bytes copy = buffer;
            unsigned id = 0;
            unsigned consumed = 0;
            sidf_set_buffer(r.get(), chars(copy), written);
            readResult = sidf_get_fldtbl(r.get(), &id, &consumed);
            // Reader and writer have to agree at every cut: 0 while the table goes on, 1 in the
            // buffer with the closing field.
            ASSERT_EQ(readResult, result);
            EXPECT_EQ(id, SIDF_FULL_PATHS);
            // The reader takes the table's bytes and leaves the zero fill.
            joined.insert(joined.end(), buffer.begin(), buffer.begin() + consumed);
        }
        ASSERT_EQ(result, 1);
        if (size < whole.size()) {
            EXPECT_GT(calls, 1);
        }
        // Three buffers, each smaller than a third of the table, cannot hold it, so a fourth call
        // is needed.
        if (size < whole.size() / 3) {
            EXPECT_GT(calls, 3);
        }
        // Without the zero fill the buffers hold the table written in one piece, its
        // closing CRC included.
        EXPECT_EQ(joined, whole);
        ASSERT_EQ(r->flp.fnsent.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(r->flp.fnsent[i].path_name, entries[i].path_name);
            EXPECT_EQ(r->flp.fnsent[i].name_space, entries[i].name_space);
        }
    }
    // Running out of buffer is normal flow and must log nothing at any size.
    EXPECT_TRUE(messages.texts.empty());
}

// The first call ends normally after the name space of entry 1. The second starts on an empty
// buffer of 60 bytes, and the path needs 101 for its text alone, so the writer gives up with -2
// instead of returning 0 forever.
TEST(SidfFullPaths, APathLargerThanAWholeBufferIsAnError) {
    Codec c;
    c->flp.fnsent = {{2, "/short"}, {2, std::string(100, 'l')}};
    Bytes first(30);
    Bytes next(60);
    unsigned written = 0;
    sidf_set_buffer(c.get(), chars(first), 30);
    ASSERT_EQ(sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written), 0);
    qk::test::CapturedMessages messages;
    sidf_set_buffer(c.get(), chars(next), 60);
    EXPECT_EQ(sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written), -2);
    EXPECT_EQ(written, 0u);
    // Nothing of the second buffer was taken, not even for zero fill.
    EXPECT_EQ(c->buflen, 60u);
    // The message names the field that did not fit: FID 0x12, printed as decimal 18.
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', ">18<"), 1u);
}

TEST(SidfFullPaths, AnEmptyPathReadsBackEmpty) {
    Codec c;
    c->flp.fnsent = {{2, "/a/b"}, {8, ""}};
    Codec r;
    unsigned id = 0;
    const Bytes t = write_table(c.get(), SIDF_FULL_PATHS);
    // An empty path is coded with size 0, without a NUL. The path field must still be there,
    // because the reader adds an entry only when it meets one.
    EXPECT_TRUE(has(t, {0x11, 0xC8, 0x12, 0x00}));
    ASSERT_EQ(read_table(r.get(), t, &id), 1);
    ASSERT_EQ(r->flp.fnsent.size(), 2u);
    EXPECT_EQ(r->flp.fnsent[1].path_name, "");
}

TEST(SidfFullPaths, WriterPositionAndInit) {
    Codec c;
    c->flp.fnsent = {{2, "/a"}};
    write_table(c.get(), SIDF_FULL_PATHS);
    // A finished record keeps the closing FID as its position. Any non-zero position makes
    // sidf_put_fullpth resume, so Init has to clear it before the record starts a new table.
    EXPECT_EQ(c->flp.put_field, SIDF_FULL_PATHS);
    c->flp.Init();
    EXPECT_EQ(c->flp.put_field, 0u);
    EXPECT_TRUE(c->flp.fnsent.empty());
    c->flp.fnsent = {{2, "/a"}};
    // A position that is neither zero nor a field of an entry skips the opening and reaches the
    // writer's internal error. The entry is needed, since with an empty list the loop would not
    // run.
    c->flp.put_field = 0x99;
    Bytes buffer(64);
    sidf_set_buffer(c.get(), chars(buffer), 64);
    try {
        unsigned written = 0;
        sidf_put_fldtbl(c.get(), SIDF_FULL_PATHS, &written);
        ADD_FAILURE() << "no internal error";
    } catch (VI18NError* e) {
        // The error is thrown as a pointer, so the handler takes ownership and frees it.
        std::unique_ptr<VI18NError> owned(e);
    }
}

}  // namespace
