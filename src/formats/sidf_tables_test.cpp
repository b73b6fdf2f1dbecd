// Tests of the SIDF tables: every table written and read back, split at every boundary of
// its bytes into two buffers with the same wire bytes and CRC as written in one piece, and
// the particular fields of the volume, file-set, buffer, stream and characteristics tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/sidf_codec.h"
#include "formats/sidf_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/isotime_records.h"

namespace {

using sidf_test::Bytes;
using sidf_test::Codec;
using sidf_test::chars;
using sidf_test::join;
using sidf_test::read_table;
using sidf_test::write_table;

void text(char* array, const char* value) { std::strcpy(array, value); }

// Every record with distinct values, texts and dates set.
void fill(sidf* s) {
    const isotime t1 = qk::test::make_isotime(2024, 1, 5, 10, 11, 12, 34, 60);
    const isotime t2 = qk::test::make_isotime(2023, 12, 31, 23, 59, 58, 1, -300);
    vol_hdr& v = s->volhdr;
    v.media_type = 0x0105;
    v.format_name = 0x53494446;
    v.format_version = 0x00051000;
    v.sector_size = 32768;
    v.prior_media_type = 300;
    v.volume_set_time = t1;
    v.volume_time = t2;
    text(v.volume_set_label, "set label");
    v.volume_set_sequence = 2;
    text(v.volume_label, "BAR001");
    v.partition_number = 0x40;
    v.volume_size = 123456;
    v.volume_write_count = 3;
    v.file_mark_interval = 0x1000000;
    v.file_mark_usage = 1;
    v.expiration_time = t1;
    s->voltlr.trailer_time = t2;

    fset_hdr& f = s->fsethdr;
    f.file_set_id = 4711;
    f.file_set_time = t1;
    text(f.file_set_label, "label");
    f.file_set_index_present = 1;
    f.buffer_size = 32768;
    f.source_name_type = 2;
    text(f.source_name, "host");
    text(f.source_name_alias, "alias");
    f.source_os = 4;
    text(f.source_os_version, "Linux 6");
    f.resource_name_space = 2;
    text(f.resource_name, "/");
    f.resource_type = 4;
    text(f.software_name, "agent");
    text(f.software_type, "client");
    text(f.software_version, "7.3");
    f.format_version = 0x00051000;
    text(f.file_set_comment, "comment");
    f.synchnum = 12;
    f.synchcmp = 11;
    f.category = 0x0312;
    f.serialnum = 0xDEADBEEF;
    f.on_generation = 1;
    f.on_retention = 2;
    f.nr_generation = 3;
    f.nr_retention = 4;
    f.of_generation = 5;
    f.of_retention = 6;
    f.peripheral = 0x10202;
    f.backuptime = t2;
    f.file_enc_type = 7;
    text(f.file_enc_key, "0123456789AB");
    text(f.task_name, "TASK");
    f.pool_serial_number = VBigInt(5u, 0u);
    f.pool_file_size = VBigInt(0u, 1u);

    fset_tlr& ft = s->fsettlr;
    ft.file_set_id = 4711;
    ft.file_set_time = t2;
    text(ft.file_set_label, "label");
    ft.source_name_type = 2;
    ft.source_name = "a source name longer than thirty-two characters";
    ft.source_os = 4;
    text(ft.source_os_version, "Linux 6");
    ft.resource_name_space = 2;
    ft.resource_type = 4;
    text(ft.resource_name, "/");
    text(ft.software_name, "agent");
    text(ft.software_type, "client");
    text(ft.software_version, "7.3");

    buff_hdr& b = s->buffhdr;
    b.buffer_type = 1;
    b.buffer_size = 32768;
    b.buffer_sequence = 1;
    b.value_8008 = 0xFFFFFFFF;
    b.file_set_id = 4711;

    s->sdirhdr.exclusion_options = 0x1AA;
    s->sdirhdr.prev_backup_seq_no = 77;
    s->sfilhdr.exclusion_options = 0x03;
    for (int i = 0; i < SIDF_STREAM_CRC_SLOTS; ++i) {
        const bool coded = i <= 2 || (i >= 10 && i <= 17);
        s->sdirtlr.stream_crc[i] = coded ? 0x01020304u * (i + 1) : 0;
        s->sfiltlr.stream_crc[i] = coded ? 0x0A0B0C0Du + i : 0;
    }
    s->sdirtlr.post_proc_crc = 0x55;
    s->sfiltlr.post_proc_crc = 0x66;
    s->sfiltlr.interdeferred = 1;

    strm_hdr& h = s->smh;
    h.stream_type = 12;
    h.stream_format = 1;
    h.stream_type_sequence = 1;
    h.stream_name = "data stream";
    h.stream_length = VBigInt(0x12345678u, 0x9u);
    h.stream_uncompressed_length = VBigInt(0x100u, 0u);
    h.stream_attributes = 0x8;
    h.stream_compression = 2;
    h.stream_size = 1000;
    h.stream_expanded_size = 2000;
    h.stream_original_size = 3000;
    h.block_size = 4096;
    h.block_map = 0x80000005;
    h.block_lengths[0] = 100;
    h.block_lengths[1] = 200;
    h.block_lengths[2] = 300;
    s->smt.stream_crc = 0xCAFEBABE;
    s->smt.stream_hashes = "00112233445566778899";

    s->fatchar.modify_time = t1;
    s->fatchar.attributes = 0x21;
    s->fatchar.size = 1000;
    win32_char& w = s->win32char;
    w.attributes = 0x120;
    w.create_time = t1;
    w.access_time = t2;
    w.modify_time = t1;
    w.size_high = 1;
    w.size_low = 2;
    text(w.short_name, "SHORT~1.TXT");
    w.short_name_length = 11;
    s->hpfschar.modify_time = t1;
    s->hpfschar.access_time = t2;
    s->hpfschar.create_time = t1;
    s->hpfschar.attributes = 0x01;
    s->hpfschar.size = 1025;
    s->hpfschar.second_size = 512;
    nwfs_char& n = s->nwfschar;
    n.attributes = 0x21;
    n.modify_time = t1;
    n.size_low = 10;
    n.size_high = 1;
    n.value_8151 = 0x8151;
    n.value_8159 = 0x8159;
    n.create_time = t2;
    n.access_time = t1;
    n.archive_time = t2;
    n.value_8162 = 0x8162;
    n.value_816a = 0x816A;
    n.value_8172 = 0x8172;
    n.value_8179 = 0x8179;
    n.value_8101 = 0x81;
    text(n.text_8119, "owner");
    text(n.text_8120, "modifier");
    text(n.text_8117, "archiver");
    nfs_char& x = s->nfs;
    x.mode = 0x81A4;
    x.group_id = 100;
    x.rdev = 0x0801;
    x.owner_id = 1000;
    x.value_210 = 3;
    x.access_time = t1;
    x.modify_time = t2;
    x.nfs_size_high = 0;
    x.nfs_size_low = 0x10000;
    static_cast<nfs_char&>(s->as400char) = x;
    s->as400char.ccsid = 37;

    s->flp.fully_qualified = 1;
    s->flp.fnsent = {{2, "/home/user/file.txt"}, {8, "C:\\file.txt"}, {0, "FILE.TXT"}};
}

// Every table the writers code, by the id a caller names.
const unsigned kTables[] = {
    SIDF_VOLUME_HEADER,  SIDF_VOLUME_TRAILER,       SIDF_FILE_SET_HEADER,
    SIDF_FILE_SET_TRAILER, SIDF_BUFFER_HEADER,      SIDF_SOURCE_DIRECTORY_HEADER,
    SIDF_SOURCE_DIRECTORY_TRAILER, SIDF_SOURCE_FILE_HEADER, SIDF_SOURCE_FILE_TRAILER,
    SIDF_FULL_PATHS,     SIDF_CHARACTERISTICS,      SIDF_STREAM_HEADER,
    SIDF_STREAM_TRAILER, SIDF_NWFS_CHAR,            SIDF_FAT_CHAR,
    SIDF_HPFS_CHAR,      SIDF_WIN32_CHAR,
};

// The bytes of a table written in one piece by a freshly filled codec.
Bytes whole_table(unsigned id) {
    Codec c;
    fill(c.get());
    return write_table(c.get(), id);
}

TEST(SidfTables, EveryTableReadsBackAndRecodesToTheSameBytes) {
    qk::test::CapturedMessages messages;
    for (unsigned id : kTables) {
        SCOPED_TRACE(testing::Message() << std::hex << "table " << id);
        const Bytes table = whole_table(id);
        Codec r;
        r->fsethdr.format_version = 0x00051000;  // the NetWare size form of the writer
        unsigned got = 0;
        unsigned consumed = 0;
        ASSERT_EQ(read_table(r.get(), table, &got, &consumed), 1);
        EXPECT_EQ(got, id);
        EXPECT_EQ(consumed, table.size());
        // Written again from what was read: the same bytes.
        if (id == SIDF_FULL_PATHS) r->flp.put_field = 0;
        EXPECT_EQ(write_table(r.get(), id), table);
    }
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();

    // A few members, checked by value.
    Codec r;
    unsigned got = 0;
    read_table(r.get(), whole_table(SIDF_STREAM_HEADER), &got);
    EXPECT_EQ(r->smh.stream_name, "data stream");
    EXPECT_EQ(r->smh.stream_length, VBigInt(0x12345678u, 0x9u));
    EXPECT_EQ(r->smh.block_lengths[2], 300u);
    read_table(r.get(), whole_table(SIDF_FILE_SET_HEADER), &got);
    EXPECT_STREQ(r->fsethdr.task_name, "TASK");
    EXPECT_EQ(r->fsethdr.backuptime.tzbias, -300);
    EXPECT_EQ(r->fsethdr.backuptime.flags, 1);
    EXPECT_EQ(r->fsethdr.backuptime.year, 2023);
    read_table(r.get(), whole_table(SIDF_FILE_SET_TRAILER), &got);
    EXPECT_EQ(r->fsettlr.source_name, "a source name longer than thirty-two characters");
    read_table(r.get(), whole_table(SIDF_FULL_PATHS), &got);
    ASSERT_EQ(r->flp.fnsent.size(), 3u);
    EXPECT_EQ(r->flp.fnsent[1].name_space, 8u);
    EXPECT_EQ(r->flp.fnsent[1].path_name, "C:\\file.txt");
}

// Writes table `id` into a first buffer of `k` bytes and the rest into a second, reads both
// back, and checks wire bytes, CRC and record against the table written in one piece.
void split_at(unsigned id, const Bytes& whole, std::size_t k) {
    SCOPED_TRACE(testing::Message() << std::hex << "table " << id << std::dec << " split at "
                                    << k);
    Codec w;
    fill(w.get());
    Bytes first(k, 0xEE);
    Bytes second(whole.size() + 8, 0xEE);
    unsigned written1 = 0;
    unsigned written2 = 0;
    sidf_set_buffer(w.get(), chars(first), static_cast<unsigned>(k));
    const int r1 = sidf_put_fldtbl(w.get(), id, &written1);
    EXPECT_EQ(written1, k);
    if (k >= whole.size()) {
        ASSERT_EQ(r1, 1);
        return;
    }
    ASSERT_EQ(r1, 0);
    sidf_set_buffer(w.get(), chars(second), static_cast<unsigned>(second.size()));
    ASSERT_EQ(sidf_put_fldtbl(w.get(), id, &written2), 1);
    // The first buffer holds a whole-field prefix of the table and zeros; the second the
    // rest, beginning with the first field that did not fit.
    ASSERT_LE(written2, whole.size());
    const std::size_t p = whole.size() - written2;
    ASSERT_LE(p, k);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + p, first.begin()));
    EXPECT_TRUE(std::all_of(first.begin() + p, first.end(), [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(std::equal(whole.begin() + p, whole.end(), second.begin()));

    // Reading: the first buffer ends inside the table (or before it), the second ends it.
    second.resize(written2);
    Codec r;
    r->fsethdr.format_version = 0x00051000;
    unsigned got = 0;
    sidf_set_buffer(r.get(), chars(first), static_cast<unsigned>(k));
    ASSERT_EQ(sidf_get_fldtbl(r.get(), &got, nullptr), 0);
    EXPECT_EQ(got, p == 0 ? 0u : id);
    sidf_set_buffer(r.get(), chars(second), written2);
    unsigned consumed = 0;
    ASSERT_EQ(sidf_get_fldtbl(r.get(), &got, &consumed), 1);
    EXPECT_EQ(got, id);
    EXPECT_EQ(consumed, written2);
    if (id == SIDF_FULL_PATHS) r->flp.put_field = 0;
    EXPECT_EQ(write_table(r.get(), id), whole);
}

TEST(SidfTables, SplitAtEveryBoundaryGivesTheSameBytesAndCrc) {
    qk::test::CapturedMessages messages;
    for (unsigned id : kTables) {
        const Bytes whole = whole_table(id);
        for (std::size_t k = 1; k <= whole.size(); ++k) split_at(id, whole, k);
    }
    // No CRC warning and no unknown field on any path.
    EXPECT_TRUE(messages.texts.empty());
}

// A table continued in a much shorter buffer than the part already emitted: the emitted
// fields are only counted, never written again (they would not fit).
TEST(SidfTables, AContinuedTableNeedsNoRoomForItsEmittedPart) {
    Codec w;
    fill(w.get());
    const Bytes whole = whole_table(SIDF_FILE_SET_HEADER);
    const std::size_t k = whole.size() - 20;
    Bytes first(k);
    sidf_set_buffer(w.get(), chars(first), static_cast<unsigned>(k));
    unsigned written = 0;
    ASSERT_EQ(sidf_put_fldtbl(w.get(), SIDF_FILE_SET_HEADER, &written), 0);
    Bytes second(40, 0xEE);
    sidf_set_buffer(w.get(), chars(second), 40);
    ASSERT_EQ(sidf_put_fldtbl(w.get(), SIDF_FILE_SET_HEADER, &written), 1);
    const std::size_t p = whole.size() - written;
    EXPECT_TRUE(std::equal(whole.begin() + p, whole.end(), second.begin()));
    EXPECT_EQ(w->fset_count, 1u);
}

// The session's way: a buffer header coded into the new buffer, with the table state saved
// around it, before the continued table goes on; the reader does the same.
TEST(SidfTables, ABufferHeaderBetweenTheTwoPartsOfATable) {
    Codec w;
    fill(w.get());
    const Bytes whole = whole_table(SIDF_STREAM_HEADER);
    Bytes first(30);
    Bytes second(200);
    unsigned written = 0;
    sidf_set_buffer(w.get(), chars(first), 30);
    ASSERT_EQ(sidf_put_fldtbl(w.get(), SIDF_STREAM_HEADER, &written), 0);
    sidf_set_buffer(w.get(), chars(second), 200);
    sidf_save_tbl_state(w.get());
    unsigned header = 0;
    ASSERT_EQ(sidf_put_fldtbl(w.get(), SIDF_BUFFER_HEADER, &header), 1);
    sidf_load_tbl_state(w.get());
    ASSERT_EQ(sidf_put_fldtbl(w.get(), SIDF_STREAM_HEADER, &written), 1);
    EXPECT_TRUE(std::equal(whole.end() - written, whole.end(), second.begin() + header));

    qk::test::CapturedMessages messages;
    Codec r;
    unsigned got = 0;
    sidf_set_buffer(r.get(), chars(first), 30);
    ASSERT_EQ(sidf_get_fldtbl(r.get(), &got, nullptr), 0);
    sidf_set_buffer(r.get(), chars(second), header + written);
    sidf_save_tbl_state(r.get());
    ASSERT_EQ(sidf_get_fldtbl(r.get(), &got, nullptr), 1);
    EXPECT_EQ(got, SIDF_BUFFER_HEADER);
    EXPECT_EQ(r->buffhdr.buffer_sequence, 1u);
    sidf_load_tbl_state(r.get());
    ASSERT_EQ(sidf_get_fldtbl(r.get(), &got, nullptr), 1);
    EXPECT_EQ(got, SIDF_STREAM_HEADER);
    EXPECT_EQ(r->smh.stream_name, "data stream");
    EXPECT_TRUE(messages.texts.empty());
}

TEST(SidfTables, FileSetHeaderIdsAndBufferSequence) {
    Codec c;
    const Bytes a = write_table(c.get(), SIDF_FILE_SET_HEADER);
    const Bytes b = write_table(c.get(), SIDF_FILE_SET_HEADER);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 3), (Bytes{0x80, 0x80, 0x04}));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0x80, 0x80, 0x35}));
    Codec r;
    unsigned id = 0;
    r->fsethdr.file_set_id = 9;
    EXPECT_EQ(read_table(r.get(), b, &id), 1);
    EXPECT_EQ(id, SIDF_FILE_SET_HEADER_NEXT);
    EXPECT_EQ(r->fsethdr.file_set_id, 0u);  // reset by the reader

    // A buffer header as written: identity texts stay empty, the numbers are read.
    c->buffhdr.buffer_type = 2;
    c->buffhdr.buffer_sequence = 1;
    const Bytes h1 = write_table(c.get(), SIDF_BUFFER_HEADER);
    const Bytes h2 = write_table(c.get(), SIDF_BUFFER_HEADER);
    EXPECT_EQ(read_table(r.get(), h2, &id), 1);
    EXPECT_EQ(r->buffhdr.buffer_sequence, 2u);
    EXPECT_EQ(r->buffhdr.value_8008, 0xFFFFFFFFu);
    EXPECT_EQ(r->buffhdr.buffer_type, 2u);
    EXPECT_EQ(r->buffhdr.source_name[0], '\0');
}

TEST(SidfTables, StreamHeaderFieldsBySequence) {
    auto fields_of = [](const strm_hdr& h) {
        Codec c;
        c->smh = h;
        return write_table(c.get(), SIDF_STREAM_HEADER);
    };
    auto has = [](const Bytes& t, const Bytes& piece) {
        return std::search(t.begin(), t.end(), piece.begin(), piece.end()) != t.end();
    };
    strm_hdr h;
    h.stream_type_sequence = 2;
    h.stream_name = "x";
    Bytes t = fields_of(h);
    EXPECT_TRUE(has(t, {0x61, 0x02, 0x00}));
    EXPECT_FALSE(has(t, {0xC0, 0x0F, 0x02}));
    EXPECT_FALSE(has(t, {0x1F, 0x02, 'x'}));
    h.stream_type_sequence = 1;
    h.stream_name.clear();
    t = fields_of(h);
    EXPECT_TRUE(has(t, {0xC0, 0x0F, 0x02, 0x00}));
    EXPECT_TRUE(has(t, {0xC0, 0x0F, 0x7A}));
    EXPECT_FALSE(has(t, {0x1F}));
    h.stream_type_sequence = 0x10000;
    EXPECT_TRUE(has(fields_of(h), {0xC0, 0x0F, 0x05, 0x03, 0x00, 0x00, 0x01}));
    h.stream_type_sequence = 0xFFFF;
    EXPECT_TRUE(has(fields_of(h), {0x61, 0xFF, 0xFF}));
    h.block_map = 0x80000001;
    h.block_lengths[0] = 0x1234;
    h.block_lengths[1] = 0x5678;
    EXPECT_TRUE(has(fields_of(h), {0xC0, 0x0F, 0x03, 0x04, 0x34, 0x12, 0x78, 0x56}));
    h.block_map = 0;
    EXPECT_FALSE(has(fields_of(h), {0xC0, 0x0F, 0x03}));

    Codec c;
    c->smt.stream_hashes = "abc";
    Bytes trailer = write_table(c.get(), SIDF_STREAM_TRAILER);
    // Without a stream CRC the hash text is not written: opening and closing alone.
    const Bytes opening{0x1E, 0x02, 0xA5, 0x5A};
    EXPECT_EQ(trailer, join({opening, sidf_test::closing({0x1E}, sidf_test::table_crc({opening}))}));
}

TEST(SidfTables, CharacteristicsFieldForms) {
    auto has = [](const Bytes& t, const Bytes& piece) {
        return std::search(t.begin(), t.end(), piece.begin(), piece.end()) != t.end();
    };
    Codec c;
    c->fsethdr.format_version = 0x0004FFFF;
    Bytes old = write_table(c.get(), SIDF_NWFS_CHAR);
    EXPECT_TRUE(has(old, {0x81, 0x4A}));
    EXPECT_FALSE(has(old, {0x85, 0x42}));
    for (unsigned version : {0x00050000u, 0x00051000u}) {
        c->fsethdr.format_version = version;
        Bytes current = write_table(c.get(), SIDF_NWFS_CHAR);
        EXPECT_TRUE(has(current, {0x85, 0x52}));
        EXPECT_TRUE(has(current, {0x85, 0x42}));
        EXPECT_FALSE(has(current, {0x81, 0x4A}));
    }
    // A short name read back keeps its length beside it, for the header object.
    std::strcpy(c->win32char.short_name, "A~1.TXT");
    Codec w32;
    unsigned got = 0;
    ASSERT_EQ(read_table(w32.get(), write_table(c.get(), SIDF_WIN32_CHAR), &got), 1);
    EXPECT_STREQ(w32->win32char.short_name, "A~1.TXT");
    EXPECT_EQ(w32->win32char.short_name_length, 7u);
    c->win32char.short_name[0] = '\0';

    // An empty short name, and a NetWare size read in its old form.
    EXPECT_TRUE(has(write_table(c.get(), SIDF_WIN32_CHAR), {0x85, 0x01, 0x00}));
    c->fsethdr.format_version = 0x0004FFFF;
    c->nwfschar.size_low = 0x1234;
    Codec r;
    unsigned id = 0;
    ASSERT_EQ(read_table(r.get(), write_table(c.get(), SIDF_NWFS_CHAR), &id), 1);
    EXPECT_EQ(r->nwfschar.size_low, 0x1234u);

    // The NFS size low also arrives under 0x8342.
    Bytes nfs{0x13, 0x02, 0xA5, 0x5A, 0x83, 0x42, 0x78, 0x56, 0x34, 0x12, 0x13, 0x00};
    ASSERT_EQ(read_table(r.get(), nfs, &id), 1);
    EXPECT_EQ(r->nfs.nfs_size_low, 0x12345678u);

    // The AS400 table travels as 0x13; read by id it is an NFS table with a skipped 0x8640.
    fill(c.get());
    const Bytes as400 = write_table(c.get(), SIDF_AS400_CHAR);
    EXPECT_EQ(as400[0], 0x13);
    EXPECT_TRUE(has(as400, {0x86, 0x40, 37}));
    qk::test::CapturedMessages messages;
    ASSERT_EQ(read_table(r.get(), as400, &id), 1);
    EXPECT_EQ(id, SIDF_CHARACTERISTICS);
    EXPECT_EQ(r->nfs.mode, 0x81A4u);
    EXPECT_EQ(messages.count(SIDF_MSG_UNKNOWN_FIELD, "SIDF", 'F', std::to_string(0x8640)), 1u);
    // Read by the AS400 routines (a stream that names 0x8600) the character set is kept.
    Bytes named = as400;
    named.erase(named.begin());
    named.insert(named.begin(), {0x86, 0x00});
    EXPECT_EQ(read_table(r.get(), named, &id), 1);
    EXPECT_EQ(r->as400char.ccsid, 37u);
}

}  // namespace
