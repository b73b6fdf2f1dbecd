// Tests of the SIDF field coding, the table frame and CRC, the reader's errors and the
// dispatch by table id. Expected bytes are written out from the format's rules; the table
// CRC is recomputed with zlib.
#include "formats/sidf_codec.h"

#include <gtest/gtest.h>

#include <string>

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

Bytes put_field(unsigned fid, const Bytes& value) {
    Codec c;
    Bytes buffer(value.size() + 16);
    sidf_set_buffer(c.get(), chars(buffer), static_cast<unsigned>(buffer.size()));
    EXPECT_EQ(sidf_putfid(c.get(), fid, static_cast<unsigned>(value.size()), value.data()), 1);
    buffer.resize(buffer.size() - c->buflen);
    return buffer;
}

TEST(SidfFields, FidBytesAndFixedSizes) {
    struct Case {
        unsigned fid;
        unsigned fixed;
    };
    const Case cases[] = {
        {0x8340, 1},     {0x8342, 4},     {0xC00F4A, 4},   {0x80F101, 2},   {0x80F400, 16},
        {0xC00FF400, 16}, {0x808030, 0},   {0x8002, 0},     {0xC00F8101, 0}, {0x44, 16},
        {0x61, 2},       {0x60, 1},       {0x01, 0},       {0x8640, 1},     {0xC00F05, 0},
        {0xC00FF201, 4}, {0xE00FF201, 0},  // four-byte FIDs from 0xE0 imply no size
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SIDF_GetFixedSize(c.fid), c.fixed) << std::hex << c.fid;
    }
    EXPECT_EQ(put_field(0x808000, {0xA5, 0x5A}), (Bytes{0x80, 0x80, 0x00, 0x02, 0xA5, 0x5A}));
    EXPECT_EQ(put_field(0x8340, {0x20}), (Bytes{0x83, 0x40, 0x20}));
    Bytes date(16, 0x11);
    EXPECT_EQ(put_field(0xC00FF400, date), join({{0xC0, 0x0F, 0xF4, 0x00}, date}));
}

TEST(SidfFields, SizeBytesImmediatesAndTheZeroRule) {
    EXPECT_EQ(put_field(0x29, {0x00}), (Bytes{0x29, 0x00}));
    EXPECT_EQ(put_field(0x29, {0x25}), (Bytes{0x29, 0xE5}));
    EXPECT_EQ(put_field(0x29, {0x3F}), (Bytes{0x29, 0xFF}));
    EXPECT_EQ(put_field(0x29, {0x40}), (Bytes{0x29, 0x01, 0x40}));
    EXPECT_EQ(put_field(0x29, {}), (Bytes{0x29, 0x00}));
    EXPECT_EQ(put_field(0x29, {0x00, 0x00}), (Bytes{0x29, 0x02, 0x00, 0x00}));
    const Bytes text200(200, 'a');
    EXPECT_EQ(put_field(0x1F, text200), join({{0x1F, 0x80, 0xC8}, text200}));
    const Bytes big(0x12345, 'b');
    const Bytes coded = put_field(0x1F, big);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 5), (Bytes{0x1F, 0x82, 0x45, 0x23, 0x01}));
    EXPECT_EQ(coded.size(), 5u + 0x12345u);
    const Bytes mid = put_field(0x1F, Bytes(0x100, 'c'));
    EXPECT_EQ(Bytes(mid.begin(), mid.begin() + 4), (Bytes{0x1F, 0x81, 0x00, 0x01}));
}

TEST(SidfFields, ReadingFidsAndSizes) {
    Codec c;
    // 80 80 00 | 0x8340 | C0 0F F4 00 | C0 0F 40 | E5 immediate after FID 0x29.
    Bytes in{0x80, 0x80, 0x00, 0x83, 0x40, 0xC0, 0x0F, 0xF4, 0x00, 0xC0, 0x0F, 0x40, 0x29, 0xE5};
    sidf_set_buffer(c.get(), chars(in), static_cast<unsigned>(in.size()));
    unsigned fid = 0;
    unsigned n = 0;
    const std::pair<unsigned, unsigned> expect[] = {
        {0x808000, 3}, {0x8340, 2}, {0xC00FF400, 4}, {0xC00F40, 3}, {0x29, 1}};
    for (auto [f, bytes] : expect) {
        ASSERT_EQ(sidf_getfid(c.get(), &fid, &n), 1);
        EXPECT_EQ(fid, f);
        EXPECT_EQ(n, bytes);
    }
    unsigned size = 0;
    ASSERT_EQ(sidf_getsize(c.get(), 0x29, &size), 1);
    EXPECT_EQ(size, 1u);
    // The immediate byte stays in place, rewritten to its value, and is read as the value.
    EXPECT_EQ(in[13], 0x25);
    EXPECT_EQ(c->buflen, 1u);

    // A FID or a size cut by the end of the buffer consumes nothing.
    Bytes cut{0xC0, 0x0F};
    sidf_set_buffer(c.get(), chars(cut), 2);
    EXPECT_EQ(sidf_getfid(c.get(), &fid, &n), 0);
    EXPECT_EQ(fid, 0u);
    EXPECT_EQ(c->buflen, 2u);
    Bytes cutSize{0x81, 0x00};
    sidf_set_buffer(c.get(), chars(cutSize), 2);
    EXPECT_EQ(sidf_getsize(c.get(), 0x1F, &size), 0);
    EXPECT_EQ(c->buflen, 2u);
    EXPECT_EQ(sidf_getsize(c.get(), SIDF_NULL, &size), 0);
    Bytes tooWide{0x84, 1, 2, 3, 4, 5};
    sidf_set_buffer(c.get(), chars(tooWide), 6);
    EXPECT_EQ(sidf_getsize(c.get(), 0x1F, &size), -1);
}

TEST(SidfFields, AFieldThatDoesNotFitLeavesTheBufferAndCrcAsTheyWere) {
    Codec c;
    Bytes buffer(4, 0xEE);
    sidf_set_buffer(c.get(), chars(buffer), 4);
    c->tbl_crc = 0x12345678;
    const Bytes value{1, 2, 3, 4};
    EXPECT_EQ(sidf_putfid(c.get(), 0x8342, 4, value.data()), 0);
    EXPECT_EQ(c->buflen, 4u);
    EXPECT_EQ(c->tbl_crc, 0x12345678u);
    EXPECT_EQ(buffer, Bytes(4, 0xEE));
}

// The directory header of the format's example, byte for byte, with its CRC from zlib.
TEST(SidfTableBytes, DirectoryHeaderAndItsChainedCrc) {
    Codec c;
    const Bytes got = write_table(c.get(), SIDF_SOURCE_DIRECTORY_HEADER);
    const Bytes opening{0x0C, 0x02, 0xA5, 0x5A};
    const Bytes exclusion{0x29, 0x00};
    const std::uint32_t crc = table_crc({opening, exclusion});
    EXPECT_EQ(got, join({opening, exclusion, closing({0x0C}, crc)}));
    // Not one CRC over the table's bytes: the chain differs from it.
    const Bytes whole = join({opening, exclusion});
    EXPECT_NE(crc, static_cast<std::uint32_t>(crc32(0, whole.data(), 6)));
}

TEST(SidfTableBytes, FatBufferHeaderAndFileSetEdgeFields) {
    Codec c;
    c->fatchar.attributes = 0x20;
    c->fatchar.size = 1000;
    const Bytes fatOpen{0x83, 0x00, 0x02, 0xA5, 0x5A};
    const Bytes ote{0x01, 0x00};
    const Bytes attr{0x83, 0x40, 0x20};
    const Bytes size{0x83, 0x42, 0xE8, 0x03, 0x00, 0x00};
    const Bytes date = join({{0x83, 0xF4, 0x00}, Bytes(16, 0)});
    EXPECT_EQ(write_table(c.get(), SIDF_FAT_CHAR),
              join({fatOpen, ote, attr, size, date,
                    closing({0x83, 0x00}, table_crc({fatOpen, ote, attr, size, date}))}));

    c->buffhdr.buffer_type = 1;
    c->buffhdr.buffer_size = 32768;
    c->buffhdr.buffer_sequence = 1;
    c->buffhdr.file_set_id = 7;
    const std::initializer_list<Bytes> fields = {
        {0x05, 0x02, 0xA5, 0x5A},       {0x01, 0x00},
        {0x80, 0x08, 0x04, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x60, 0x01},                   {0x06, 0x02, 0x00, 0x80},
        {0x07, 0xC1},                   {0x80, 0x00, 0x00},
        {0x80, 0x72, 0x07, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(write_table(c.get(), SIDF_BUFFER_HEADER),
              join({join(fields), closing({0x05}, table_crc(fields))}));
    EXPECT_EQ(c->buffhdr.buffer_sequence, 2u);

    // The volume header's format name, an empty task name and a 33-bit pool file size.
    c->volhdr.format_name = 0x53494446;
    const Bytes vol = write_table(c.get(), SIDF_VOLUME_HEADER);
    const Bytes name{0x80, 0x52, 0x46, 0x44, 0x49, 0x53};
    EXPECT_NE(std::search(vol.begin(), vol.end(), name.begin(), name.end()), vol.end());
    c->fsethdr.pool_file_size = VBigInt(0u, 1u);
    const Bytes fset = write_table(c.get(), SIDF_FILE_SET_HEADER);
    const Bytes task{0xC0, 0x0F, 0x01, 0x00};
    const Bytes pool{0xC0, 0x0F, 0x81, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_NE(std::search(fset.begin(), fset.end(), task.begin(), task.end()), fset.end());
    EXPECT_NE(std::search(fset.begin(), fset.end(), pool.begin(), pool.end()), fset.end());
}

// ---- reader errors -------------------------------------------------------------------------

TEST(SidfReader, ZeroRunsBeforeATable) {
    Codec c;
    qk::test::CapturedMessages messages;
    unsigned id = 99;
    unsigned consumed = 99;
    Bytes zeros(SIDF_MAX_ZERO_RUN, 0);
    sidf_set_buffer(c.get(), chars(zeros), SIDF_MAX_ZERO_RUN);
    EXPECT_EQ(sidf_get_fldtbl(c.get(), &id, &consumed), 0);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(c->bufptr, chars(zeros));
    EXPECT_EQ(c->buflen, SIDF_MAX_ZERO_RUN);

    // 32768 zeros and a table are read; 32769 zeros are an error, also at the buffer's end.
    Codec w;
    const Bytes table = write_table(w.get(), SIDF_SOURCE_FILE_HEADER);
    EXPECT_EQ(read_table(c.get(), join({Bytes(SIDF_MAX_ZERO_RUN, 0), table}), &id), 1);
    EXPECT_EQ(id, SIDF_SOURCE_FILE_HEADER);
    EXPECT_EQ(read_table(c.get(), join({Bytes(SIDF_MAX_ZERO_RUN + 1, 0), table}), &id), -1);
    EXPECT_EQ(read_table(c.get(), Bytes(SIDF_MAX_ZERO_RUN + 1, 0), &id), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', ">0<"), 2u)
        << messages.texts.size();

    // Inside a table the run is the table's own error, named by the table.
    const Bytes head(table.begin(), table.begin() + 4);
    const Bytes rest(table.begin() + 4, table.end());
    EXPECT_EQ(read_table(c.get(), join({head, Bytes(SIDF_MAX_ZERO_RUN + 1, 0), rest}), &id), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_ZERO_RUN, "SIDF", 'F', "SIDF_SOURCE_FILE_HEADER"), 1u);
}

// A four-byte size near 4 GiB must not wrap the field's length past the buffer's check: the
// field is taken as not yet arrived, for the next buffer, and nothing is read beyond this one.
TEST(SidfReader, AFieldSizeNearFourGibibytesWaitsForTheNextBuffer) {
    Codec c;
    unsigned id = 0;
    unsigned consumed = 99;
    // A source file header's opening, then a field 0x20 whose size bytes say 0xFFFFFFFE.
    EXPECT_EQ(read_table(c.get(), {0x0E, 0x02, 0xA5, 0x5A, 0x20, 0x83, 0xFE, 0xFF, 0xFF, 0xFF, 0x00},
                         &id, &consumed),
              0);
    EXPECT_EQ(id, SIDF_SOURCE_FILE_HEADER);
    EXPECT_LE(consumed, 11u);
}

TEST(SidfReader, BadOpeningFieldsAndUnknownIds) {
    Codec c;
    qk::test::CapturedMessages messages;
    unsigned id = 0;
    EXPECT_EQ(read_table(c.get(), {0x0C, 0x02, 0xA6, 0x5A, 0x0C, 0x00}, &id), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_RESYNC, "SIDF", 'F', std::to_string(0x5AA6)), 1u);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', "12"), 1u);

    EXPECT_EQ(read_table(c.get(), {0x0C, 0x03, 0xA5, 0x5A, 0x00, 0x0C, 0x00}, &id), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_OPENING_SIZE, "SIDF", 'F', ">3<"), 1u);

    EXPECT_EQ(read_table(c.get(), {0x3A, 0x02, 0xA5, 0x5A}, &id), -1);
    EXPECT_EQ(id, 0x3Au);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', ">58<"), 1u);

    // Recognised ids that are not coded: -1 without a message, from both dispatchers.
    const std::size_t before = messages.texts.size();
    EXPECT_EQ(read_table(c.get(), {0x09, 0x02, 0xA5, 0x5A}, &id), -1);
    EXPECT_EQ(id, 0x09u);
    EXPECT_EQ(messages.texts.size(), before);
    unsigned written = 77;
    EXPECT_EQ(sidf_put_fldtbl(c.get(), 0x813F, &written), -1);
    EXPECT_EQ(written, 0u);
    written = 77;
    EXPECT_EQ(sidf_put_fldtbl(c.get(), 0x3A, &written), -1);
    EXPECT_EQ(written, 77u);

    // The end mark.
    unsigned consumed = 0;
    EXPECT_EQ(read_table(c.get(), {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x12}, &id, &consumed), 1);
    EXPECT_EQ(id, SIDF_END_MARK);
    EXPECT_EQ(consumed, 5u);
}

// Builds a table by hand, with the CRC the format gives it.
Bytes hand_table(const Bytes& id, std::initializer_list<Bytes> fields) {
    Bytes opening = id;
    opening.insert(opening.end(), {0x02, 0xA5, 0x5A});
    Bytes all = opening;
    std::uint32_t crc = sidf_test::chain(0xFFFFFFFFu, opening);
    for (const Bytes& f : fields) {
        all.insert(all.end(), f.begin(), f.end());
        crc = sidf_test::chain(crc, f);
    }
    return join({all, closing(id, crc)});
}

TEST(SidfReader, UnknownFieldsAreSkippedAndTheTableCrcIsChecked) {
    Codec c;
    qk::test::CapturedMessages messages;
    unsigned id = 0;
    // A field the directory header does not know, between two it knows.
    const Bytes table = hand_table({0x0C}, {{0x29, 0xC5}, {0x3B, 0x03, 1, 2, 3},
                                            {0xC0, 0x0F, 0xF2, 0x11, 9, 0, 0, 0}});
    EXPECT_EQ(read_table(c.get(), table, &id), 1);
    EXPECT_EQ(c->sdirhdr.exclusion_options, 5u);
    EXPECT_EQ(c->sdirhdr.prev_backup_seq_no, 9u);
    EXPECT_EQ(messages.count(SIDF_MSG_UNKNOWN_FIELD, "SIDF", 'F', ">59<"), 1u);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_CRC, "SIDF", 'W'), 0u);

    // A wrong CRC is a warning; the table is still taken.
    Bytes bad = table;
    bad.back() ^= 0x01;
    EXPECT_EQ(read_table(c.get(), bad, &id), 1);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_CRC, "SIDF", 'W'), 1u);
    EXPECT_EQ(c->sdirhdr.prev_backup_seq_no, 9u);
}

TEST(SidfReader, TextsAndNumbersLongerThanTheirMembersFailTheTable) {
    Codec c;
    qk::test::CapturedMessages messages;
    unsigned id = 0;
    // 14 bytes for the 13-byte key text: refused, never copied past the array.
    Bytes key{0xC0, 0x0F, 0x00, 14};
    key.insert(key.end(), 13, 'k');
    key.push_back(0);
    EXPECT_EQ(read_table(c.get(), hand_table({0x80, 0x80, 0x04}, {key}), &id), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_UNKNOWN_FIELD, "SIDF", 'F', std::to_string(0xC00F00)), 1u);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', std::to_string(0x808004)), 1u);
    EXPECT_EQ(c->fsethdr.file_enc_key[0], '\0');

    // Exactly filling the array without a NUL is too long as well; 13 bytes with it fit.
    Bytes full{0xC0, 0x0F, 0x00, 13};
    full.insert(full.end(), 13, 'k');
    EXPECT_EQ(read_table(c.get(), hand_table({0x80, 0x80, 0x04}, {full}), &id), -1);
    Bytes fits{0xC0, 0x0F, 0x00, 13};
    fits.insert(fits.end(), 12, 'k');
    fits.push_back(0);
    EXPECT_EQ(read_table(c.get(), hand_table({0x80, 0x80, 0x04}, {fits}), &id), 1);
    EXPECT_EQ(std::string(c->fsethdr.file_enc_key), std::string(12, 'k'));

    // A 16-bit member takes a wider value whose high bytes are zero, and refuses others.
    EXPECT_EQ(read_table(c.get(), hand_table({0x0C}, {{0x29, 0x04, 0x34, 0x12, 0, 0}}), &id), 1);
    EXPECT_EQ(c->sdirhdr.exclusion_options, 0x1234u);
    EXPECT_EQ(read_table(c.get(), hand_table({0x0C}, {{0x29, 0x03, 0x34, 0x12, 1}}), &id), -1);

    // More block lengths than a stream header holds.
    Bytes lengths{0xC0, 0x0F, 0x03, 66};
    lengths.insert(lengths.end(), 66, 1);
    EXPECT_EQ(read_table(c.get(), hand_table({0x1D}, {lengths}), &id), -1);
}

TEST(SidfReader, ATableCutByTheBufferEndGoesOnInTheNext) {
    Codec w;
    w->smh.stream_type_sequence = 1;
    w->smh.stream_name = "stream";
    w->smh.stream_size = 4096;
    const Bytes table = write_table(w.get(), SIDF_STREAM_HEADER);
    Codec c;
    // Cut inside the name field: the first buffer ends with the field's first bytes.
    const std::size_t cut = 20;
    Bytes first(table.begin(), table.begin() + cut);
    unsigned id = 0;
    unsigned consumed = 0;
    sidf_set_buffer(c.get(), chars(first), cut);
    ASSERT_EQ(sidf_get_fldtbl(c.get(), &id, &consumed), 0);
    EXPECT_EQ(id, SIDF_STREAM_HEADER);
    EXPECT_EQ(c->tbl_pending, SIDF_STREAM_HEADER);
    // A second cut of a table other than the full paths is an error.
    Bytes nothing{0x00};
    sidf_set_buffer(c.get(), chars(nothing), 1);
    qk::test::CapturedMessages messages;
    EXPECT_EQ(sidf_get_fldtbl(c.get(), &id, nullptr), -1);
    EXPECT_EQ(messages.count(SIDF_MSG_BAD_TABLE, "SIDF", 'F', ">29<"), 1u);
    EXPECT_EQ(c->tbl_pending, 0u);
}

// ---- raw data and state -------------------------------------------------------------------

TEST(SidfStream, RawDataAndStateSaving) {
    Codec c;
    Bytes buffer(10, 0xEE);
    sidf_set_buffer(c.get(), chars(buffer), 10);
    unsigned copied = 0;
    EXPECT_EQ(sidf_put_stream(c.get(), "abcdef", 6, &copied), 1);
    EXPECT_EQ(copied, 6u);
    EXPECT_EQ(sidf_put_stream(c.get(), "ghijkl", 6, &copied), 0);
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abcdefghij");

    sidf_set_buffer(c.get(), chars(buffer), 10);
    char out[4];
    EXPECT_EQ(sidf_get_stream(c.get(), out, 4, &copied), 1);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(sidf_get_stream(c.get(), nullptr, 100, &copied), 0);
    EXPECT_EQ(copied, 6u);

    c->tbl_done = 5;
    c->tbl_crc = 7;
    sidf_save_tbl_state(c.get());
    EXPECT_EQ(c->tbl_done, 0u);
    EXPECT_EQ(c->tbl_crc, 0u);
    sidf_load_tbl_state(c.get());
    EXPECT_EQ(c->tbl_done, 5u);
    EXPECT_EQ(c->tbl_crc, 7u);
    EXPECT_EQ(c->saved_tbl.tbl_done, 0u);
    sidf_set_buffer(c.get(), chars(buffer), 3);
    sidf_save_buf_state(c.get());
    EXPECT_EQ(c->buflen, 0u);
    sidf_load_buf_state(c.get());
    EXPECT_EQ(c->buflen, 3u);
    EXPECT_EQ(c->bufptr, chars(buffer));
}

TEST(SidfCodec, DestroyAcceptsNullAndFreesTheHeaderObject) {
    EXPECT_EQ(sidf_destroy(nullptr), nullptr);
    sidf* s = sidf_create(false);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->crc, nullptr);
    EXPECT_EQ(s->fheader, nullptr);
    EXPECT_EQ(sidf_reset(s), 1);
    s->fheader = std::malloc(72);  // freed by sidf_destroy (the sanitizer checks)
    EXPECT_EQ(sidf_destroy(s), nullptr);
    EXPECT_STREQ(sidf_table_name(SIDF_AS400_CHAR), "SIDF_CHARACTERISTICS");
    EXPECT_STREQ(sidf_table_name(SIDF_FULL_PATHS), "SIDF_FULL_PATHS");
    EXPECT_EQ(sidf_table_name(0x3A), nullptr);
}

}  // namespace
