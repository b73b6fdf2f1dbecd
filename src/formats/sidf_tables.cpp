// The SIDF tables of the volume, file set and buffer, of directories, files and streams, and
// of the name-space characteristics: each writer codes its record's fields in the order the
// format fixes, each reader takes the fields it knows into its record.
#include "formats/sidf_tables.h"

#include <bit>
#include <cstring>
#include <ios>

#include "diag/motrace.h"
#include "formats/sidf_codec.h"
#include "formats/sidf_table_frame.h"

namespace {

using sidf_frame::Field;
using sidf_frame::TableWriter;
using sidf_frame::Taken;
using sidf_frame::read_fields;

// Resets a record unless its table is being continued from the previous buffer.
template <class Record>
void start_record(const sidf* s, Record& r) {
    // Has to run before read_fields. On a continued table the fields from the earlier buffer are
    // already in the record and a reset would lose them; on a new table the reset gives each field
    // the stream leaves out its initial value.
    if (s->tbl_pending == 0) r.Init();
}

}  // namespace

// ---- volume ------------------------------------------------------------------------------

int sidf_put_volhdr(sidf* s, unsigned* written) {
    // A continued table runs through the whole field list again from the top, since the record
    // keeps no position as the full-path record does. The record must therefore stay unchanged
    // from the first call until the result is 1. No check is needed between the fields: the writer
    // stops at the first one that does not fit, and finish() reports it.
    const vol_hdr& r = s->volhdr;
    TableWriter w(s, SIDF_VOLUME_HEADER, true);
    w.dsc(0x80F101, r.media_type, 2);
    w.dsc(0x8052, r.format_name, 4);
    w.dsc(0x8062, r.format_version, 4);
    // The width follows the value here: 5 takes one byte, 300 takes two. The reader needs no
    // knowledge of this, because each field arrives with its own size.
    w.dsc_12(0x808026, r.prior_media_type);
    w.date(0x80F400, r.volume_set_time);
    w.date(0x80F401, r.volume_time);
    w.text(0x808030, r.volume_set_label);
    w.dsc(0x80F100, r.volume_set_sequence, 2);
    w.text(0x808027, r.volume_label);
    // Coded in the fewest bytes, so a size of 512 (0x200) takes two bytes although the member has
    // four.
    w.dsc_min(0x80800E, r.sector_size);
    w.dsc_min(0x808012, r.partition_number);
    w.dsc(0x808020, r.file_mark_usage, 1);
    w.dsc_min(0x808028, r.file_mark_interval);
    w.dsc(0x80F201, r.volume_size, 4);
    w.text(0x8002, r.authentication);
    w.date(0x80F404, r.expiration_time);
    w.dsc(0x80F104, r.volume_write_count, 2);
    w.text(0x808032, r.extra_text);
    return w.finish(written);
}

// The value at id is an input: the FID that ends the table and names it in messages. It must be
// set before the call. Fields may come in any order, since each is found by its FID, and a
// repeated field overwrites the earlier value.
int sidf_get_volhdr(sidf* s, unsigned* id) {
    vol_hdr& r = s->volhdr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            // The width of the member is the limit. A value of 0x10000 does not fit into these 16
            // bits, so the field is marked as failed, the member keeps its value and the loop logs
            // the refusal.
            case 0x80F101: f.number(r.media_type); break;
            case 0x8052: f.number(r.format_name); break;
            case 0x8062: f.number(r.format_version); break;
            case 0x808026: f.number(r.prior_media_type); break;
            case 0x80F400: f.date(r.volume_set_time); break;
            case 0x80F401: f.date(r.volume_time); break;
            // The capacity counts the NUL, so this array of 65 takes up to 64 characters. A longer
            // text is refused, not cut.
            case 0x808030: f.text(r.volume_set_label, sizeof r.volume_set_label); break;
            case 0x80F100: f.number(r.volume_set_sequence); break;
            case 0x808027: f.text(r.volume_label, sizeof r.volume_label); break;
            case 0x80800E: f.number(r.sector_size); break;
            case 0x808012: f.number(r.partition_number); break;
            case 0x808020: f.number(r.file_mark_usage); break;
            case 0x808028: f.number(r.file_mark_interval); break;
            case 0x80F201: f.number(r.volume_size); break;
            case 0x8002: f.text(r.authentication, sizeof r.authentication); break;
            case 0x80F404: f.date(r.expiration_time); break;
            case 0x80F104: f.number(r.volume_write_count); break;
            case 0x808032: f.text(r.extra_text, sizeof r.extra_text); break;
            // An unknown field is not dropped silently: read_fields hands the answer to
            // Loop::done, which logs it and decides whether the table fails.
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

int sidf_put_voltlr(sidf* s, unsigned* written) {
    // This table has no field 1, so its reader has no case for FID 0x01 either; the two must be
    // changed together.
    TableWriter w(s, SIDF_VOLUME_TRAILER, false);
    w.date(0x80F402, s->voltlr.trailer_time);
    return w.finish(written);
}

// With one known field a plain comparison takes the place of the switch. Everything else, FID 0x01
// included, is reported as unknown.
int sidf_get_voltlr(sidf* s, unsigned* id) {
    vol_tlr& r = s->voltlr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        if (f.fid != 0x80F402) return Taken::unknown;
        f.date(r.trailer_time);
        return Taken::yes;
    });
}

// ---- file set ----------------------------------------------------------------------------

int sidf_put_fsethdr(sidf* s, unsigned* written) {
    // The opening id depends on how many file-set headers this codec has completed: the first goes
    // out under SIDF_FILE_SET_HEADER, later ones under SIDF_FILE_SET_HEADER_NEXT. The count is
    // read again on each call, so it must not move while a header is being continued.
    const fset_hdr& r = s->fsethdr;
    TableWriter w(s, s->fset_count == 0 ? SIDF_FILE_SET_HEADER : SIDF_FILE_SET_HEADER_NEXT,
                  true);
    w.dsc(0x8072, r.file_set_id, 4);
    w.date(0x80F403, r.file_set_time);
    w.text(0x808005, r.file_set_label);
    w.dsc(0x80802D, r.file_set_index_present, 1);
    w.text(0x808006, r.software_name);
    w.text(0x808007, r.software_type);
    w.text(0x808008, r.software_version);
    w.dsc_min(0x8009, r.source_name_type);
    w.text(0x02, r.source_name);
    w.text(0x808036, r.source_name_alias);
    w.dsc_min(0x03, r.source_os);
    w.text(0x04, r.source_os_version);
    w.text(0x8002, r.authentication);
    w.dsc_min(0x808037, r.resource_type);
    w.dsc_min(0x808038, r.resource_name_space);
    w.text(0x808023, r.resource_name);
    w.dsc(0x8062, r.format_version, 4);
    w.text(0x80802B, r.file_set_comment);
    w.dsc_min(0x06, r.buffer_size);
    // From here on the FIDs belong to the 0xC00F range. The numbers among them are given a fixed
    // width of four bytes, unlike the dsc_min fields above, whose width depends on the value.
    w.dsc(0xC00FF201, r.synchnum, 4);
    w.dsc(0xC00FF202, r.synchcmp, 4);
    w.dsc(0xC00FF203, r.category, 4);
    w.dsc(0xC00FF20C, r.serialnum, 4);
    w.dsc(0xC00FF204, r.on_generation, 4);
    w.dsc(0xC00FF205, r.on_retention, 4);
    w.dsc(0xC00FF206, r.nr_generation, 4);
    w.dsc(0xC00FF207, r.nr_retention, 4);
    w.dsc(0xC00FF208, r.of_generation, 4);
    w.dsc(0xC00FF209, r.of_retention, 4);
    w.dsc(0xC00FF20A, r.peripheral, 4);
    w.date(0xC00FF400, r.backuptime);
    w.dsc(0xC00F40, r.file_enc_type, 1);
    w.text(0xC00F00, r.file_enc_key);
    w.text(0xC00F01, r.task_name);
    // The pool values are 64-bit VBigInt objects and not plain integers, so they go through big()
    // here and Field::big in the reader. They take as few bytes as the value needs, at least one.
    w.big(0xC00F8101, r.pool_serial_number);
    w.big(0xC00F8102, r.pool_file_size);
    const int result = w.finish(written);
    // Counted only when the closing field is written. Counting on result 0 would make the next
    // call continue the table under the other id.
    if (result == 1) ++s->fset_count;
    return result;
}

// Taking the closing FID from the caller lets one reader end on either of the two ids the writer
// uses. Reading leaves fset_count alone; only the writer counts.
int sidf_get_fsethdr(sidf* s, unsigned* id) {
    fset_hdr& r = s->fsethdr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x8072: f.number(r.file_set_id); break;
            case 0x80F403: f.date(r.file_set_time); break;
            case 0x808005: f.text(r.file_set_label, sizeof r.file_set_label); break;
            case 0x80802D: f.number(r.file_set_index_present); break;
            case 0x808006: f.text(r.software_name, sizeof r.software_name); break;
            case 0x808007: f.text(r.software_type, sizeof r.software_type); break;
            case 0x808008: f.text(r.software_version, sizeof r.software_version); break;
            case 0x8009: f.number(r.source_name_type); break;
            case 0x02: f.text(r.source_name, sizeof r.source_name); break;
            case 0x808036: f.text(r.source_name_alias, sizeof r.source_name_alias); break;
            case 0x03: f.number(r.source_os); break;
            case 0x04: f.text(r.source_os_version, sizeof r.source_os_version); break;
            case 0x8002: f.text(r.authentication, sizeof r.authentication); break;
            case 0x808037: f.number(r.resource_type); break;
            case 0x808038: f.number(r.resource_name_space); break;
            case 0x808023: f.text(r.resource_name, sizeof r.resource_name); break;
            case 0x8062: f.number(r.format_version); break;
            case 0x80802B: f.text(r.file_set_comment, sizeof r.file_set_comment); break;
            case 0x06: f.number(r.buffer_size); break;
            case 0xC00FF201: f.number(r.synchnum); break;
            case 0xC00FF202: f.number(r.synchcmp); break;
            case 0xC00FF203: f.number(r.category); break;
            case 0xC00FF20C: f.number(r.serialnum); break;
            case 0xC00FF204: f.number(r.on_generation); break;
            case 0xC00FF205: f.number(r.on_retention); break;
            case 0xC00FF206: f.number(r.nr_generation); break;
            case 0xC00FF207: f.number(r.nr_retention); break;
            case 0xC00FF208: f.number(r.of_generation); break;
            case 0xC00FF209: f.number(r.of_retention); break;
            case 0xC00FF20A: f.number(r.peripheral); break;
            case 0xC00FF400: f.date(r.backuptime); break;
            // The type is a single byte, while the key check text below fits an array of 13: at
            // most 12 characters and the NUL.
            case 0xC00F40: f.number(r.file_enc_type); break;
            case 0xC00F00: f.text(r.file_enc_key, sizeof r.file_enc_key); break;
            case 0xC00F01: f.text(r.task_name, sizeof r.task_name); break;
            case 0xC00F8101: f.big(r.pool_serial_number); break;
            case 0xC00F8102: f.big(r.pool_file_size); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

// Repeats the identity fields of the file-set header, but from a record of its own. Nothing is
// copied from fsethdr here, so the caller has to fill fsettlr before the table is written.
int sidf_put_fsettlr(sidf* s, unsigned* written) {
    const fset_tlr& r = s->fsettlr;
    TableWriter w(s, SIDF_FILE_SET_TRAILER, true);
    // These three come first in the table, in an order different from that of the struct. The
    // order of the calls, not of the members, fixes the bytes.
    w.dsc_min(0x808039, r.value_808039);
    w.dsc_min(0x808029, r.value_808029);
    w.dsc_min(0x80802A, r.value_80802a);
    w.dsc(0x8072, r.file_set_id, 4);
    w.date(0x80F403, r.file_set_time);
    w.text(0x808005, r.file_set_label);
    w.text(0x808006, r.software_name);
    w.text(0x808007, r.software_type);
    w.text(0x808008, r.software_version);
    w.dsc_min(0x8009, r.source_name_type);
    w.text(0x02, r.source_name);
    w.dsc_min(0x03, r.source_os);
    w.text(0x04, r.source_os_version);
    w.dsc_min(0x808037, r.resource_type);
    w.dsc_min(0x808038, r.resource_name_space);
    w.text(0x808023, r.resource_name);
    return w.finish(written);
}

int sidf_get_fsettlr(sidf* s, unsigned* id) {
    fset_tlr& r = s->fsettlr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x808039: f.number(r.value_808039); break;
            case 0x808029: f.number(r.value_808029); break;
            case 0x80802A: f.number(r.value_80802a); break;
            case 0x8072: f.number(r.file_set_id); break;
            case 0x80F403: f.date(r.file_set_time); break;
            case 0x808005: f.text(r.file_set_label, sizeof r.file_set_label); break;
            case 0x808006: f.text(r.software_name, sizeof r.software_name); break;
            case 0x808007: f.text(r.software_type, sizeof r.software_type); break;
            case 0x808008: f.text(r.software_version, sizeof r.software_version); break;
            case 0x8009: f.number(r.source_name_type); break;
            // In the trailer record this name is a std::string, so no array limits its length. The
            // header record holds it in 33 bytes and refuses more than 32 characters.
            case 0x02: f.string(r.source_name); break;
            case 0x03: f.number(r.source_os); break;
            case 0x04: f.text(r.source_os_version, sizeof r.source_os_version); break;
            case 0x808037: f.number(r.resource_type); break;
            case 0x808038: f.number(r.resource_name_space); break;
            case 0x808023: f.text(r.resource_name, sizeof r.resource_name); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

// ---- buffer ------------------------------------------------------------------------------

int sidf_put_buffhdr(sidf* s, unsigned* written) {
    // The reference is not const because a finished table moves the sequence number on in the
    // record itself.
    buff_hdr& r = s->buffhdr;
    TableWriter w(s, SIDF_BUFFER_HEADER, true);
    // Written as a constant, whatever value_8008 holds in the record; the 0 under FID 0x8000 below
    // is likewise independent of value_8000. Setting those members has no effect on the output.
    w.dsc(0x8008, 0xFFFFFFFFu, 4);
    w.dsc(0x60, r.buffer_type, 1);
    w.dsc_min(0x06, r.buffer_size);
    w.dsc_min(0x07, r.buffer_sequence);
    w.dsc(0x8000, 0, 1);
    w.dsc(0x8072, r.file_set_id, 4);
    const int result = w.finish(written);
    // Moves on only after a complete table. If the header is cut by the end of the buffer, the
    // next call codes it again and must find the same number, or the two parts would not belong
    // together.
    if (result == 1) ++r.buffer_sequence;
    return result;
}

// Accepts far more than sidf_put_buffhdr writes: the source, software and volume-set fields have
// no counterpart in the writer. The sequence number read here lands in the same member that the
// writer counts up, so one codec used for both directions shares it.
int sidf_get_buffhdr(sidf* s, unsigned* id) {
    buff_hdr& r = s->buffhdr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x02: f.text(r.source_name, sizeof r.source_name); break;
            case 0x03: f.number(r.source_os); break;
            case 0x04: f.text(r.source_os_version, sizeof r.source_os_version); break;
            case 0x8009: f.number(r.source_name_type); break;
            case 0x8072: f.number(r.file_set_id); break;
            case 0x808005: f.text(r.file_set_label, sizeof r.file_set_label); break;
            case 0x808006: f.text(r.software_name, sizeof r.software_name); break;
            case 0x808007: f.text(r.software_type, sizeof r.software_type); break;
            case 0x808008: f.text(r.software_version, sizeof r.software_version); break;
            case 0x808030: f.text(r.volume_set_label, sizeof r.volume_set_label); break;
            case 0x808036: f.text(r.source_name_alias, sizeof r.source_name_alias); break;
            case 0x80F100: f.number(r.volume_set_sequence); break;
            case 0x80F400: f.date(r.volume_set_time); break;
            case 0x80F403: f.date(r.file_set_time); break;
            case 0x06: f.number(r.buffer_size); break;
            case 0x07: f.number(r.buffer_sequence); break;
            case 0x08: f.number(r.value_8); break;
            case 0x60: f.number(r.buffer_type); break;
            case 0x8000: f.number(r.value_8000); break;
            case 0x8008: f.number(r.value_8008); break;
            case 0x01: break;  // the offset-to-end word, dropped
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

// ---- directories and files ---------------------------------------------------------------

namespace {

// Serves directories and files alike: sfil_hdr adds nothing to sdir_hdr, so only the opening id
// tells the two tables apart.
int put_object_header(sidf* s, unsigned id, const sdir_hdr& r, unsigned* written) {
    TableWriter w(s, id, false);
    w.dsc_12(0x29, r.exclusion_options);
    // A 0 is left out altogether. The reader resets the record first, so a missing field reads
    // back as 0 and the round trip holds.
    if (r.prev_backup_seq_no != 0) w.dsc(0xC00FF211, r.prev_backup_seq_no, 4);
    return w.finish(written);
}

// The record is seen as its base here, so start_record calls sdir_hdr::Init even for a file
// header. That resets everything as long as sfil_hdr has no members of its own; a member added
// there would not be cleared.
int get_object_header(sidf* s, unsigned id, sdir_hdr& r) {
    start_record(s, r);
    return read_fields(s, id, [&](Field& f) {
        switch (f.fid) {
            case 0x29: f.number(r.exclusion_options); break;
            case 0xC00FF211: f.number(r.prev_backup_seq_no); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

// The FIDs of the coded stream CRC slots, in the order they are written.
struct CrcSlot {
    unsigned fid;
    // Index into stream_crc, which must stay below SIDF_STREAM_CRC_SLOTS.
    int slot;
};
// Writer and reader both work from this table, so a slot added here is coded and read at once.
// FIDs and slots do not run in step (slot 14 has 0xC00FF20E and 15 has 0xC00FF20D), and slot 13
// comes last, so neither can be computed from the other. Slots 3 to 9 and 18 have no FID: their
// values are not written and stay 0 after reading.
constexpr CrcSlot kCrcSlots[] = {
    {0xC00F42, 0},    {0xC00F4A, 1},    {0xC00F52, 2},    {0xC00F5A, 10},
    {0xC00F62, 11},   {0xC00F6A, 12},   {0xC00FF20E, 14}, {0xC00FF20D, 15},
    {0xC00FF20F, 16}, {0xC00FF210, 17}, {0xC00F72, 13},
};
constexpr unsigned kPostProcCrc = 0xC00FF20B;
constexpr unsigned kInterdeferred = 0xC00FF212;

// Codes the listed slots without looking at their values, so a CRC of 0 is passed to the writer as
// well. Taking the base type lets the file trailer use it and add its own field behind.
void put_trailer_crcs(TableWriter& w, const sdir_tlr& r) {
    for (const CrcSlot& c : kCrcSlots) w.dsc(c.fid, r.stream_crc[c.slot], 4);
    w.dsc(kPostProcCrc, r.post_proc_crc, 4);
}

// The result only says whether the FID belongs to the common trailer fields. A value too wide for
// its member still gives true; the refusal is kept in the field's failed flag, which read_fields
// checks separately.
bool get_trailer_crc(Field& f, sdir_tlr& r) {
    for (const CrcSlot& c : kCrcSlots) {
        if (c.fid == f.fid) {
            f.number(r.stream_crc[c.slot]);
            return true;
        }
    }
    if (f.fid != kPostProcCrc) return false;
    f.number(r.post_proc_crc);
    return true;
}

}  // namespace

int sidf_put_sdirhdr(sidf* s, unsigned* written) {
    return put_object_header(s, SIDF_SOURCE_DIRECTORY_HEADER, s->sdirhdr, written);
}

int sidf_put_sfilhdr(sidf* s, unsigned* written) {
    return put_object_header(s, SIDF_SOURCE_FILE_HEADER, s->sfilhdr, written);
}

int sidf_get_sdirhdr(sidf* s, unsigned* id) {
    return get_object_header(s, *id, s->sdirhdr);
}

int sidf_get_sfilhdr(sidf* s, unsigned* id) {
    // The file header binds to the base reference of the shared reader, which is enough because it
    // has no fields beyond those.
    return get_object_header(s, *id, s->sfilhdr);
}

int sidf_put_sdirtlr(sidf* s, unsigned* written) {
    TableWriter w(s, SIDF_SOURCE_DIRECTORY_TRAILER, false);
    put_trailer_crcs(w, s->sdirtlr);
    return w.finish(written);
}

int sidf_put_sfiltlr(sidf* s, unsigned* written) {
    const sfil_tlr& r = s->sfiltlr;
    TableWriter w(s, SIDF_SOURCE_FILE_TRAILER, false);
    put_trailer_crcs(w, r);
    // Only a set flag is written, in four bytes. Without the field the reader leaves the member at
    // the 0 from its reset.
    if (r.interdeferred != 0) w.dsc(kInterdeferred, r.interdeferred, 4);
    return w.finish(written);
}

int sidf_get_sdirtlr(sidf* s, unsigned* id) {
    sdir_tlr& r = s->sdirtlr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        return get_trailer_crc(f, r) ? Taken::yes : Taken::unknown;
    });
}

int sidf_get_sfiltlr(sidf* s, unsigned* id) {
    // The reference has the derived type on purpose: start_record then calls sfil_tlr::Init, which
    // clears interdeferred too. Through a reference to sdir_tlr only the CRC members would be
    // reset and an old flag would survive.
    sfil_tlr& r = s->sfiltlr;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        // The shared fields are tried first; only a FID they do not claim is compared with the
        // file trailer's own.
        if (get_trailer_crc(f, r)) return Taken::yes;
        if (f.fid != kInterdeferred) return Taken::unknown;
        f.number(r.interdeferred);
        return Taken::yes;
    });
}

// ---- streams -----------------------------------------------------------------------------

namespace {

void trace_stream_info(const strm_hdr& r) {
    // Left before any text is built, so a header costs only this test when the detail trace is
    // off.
    if (!motrace::tSIDF_DETAIL) return;
    csl::MoTrace trace(1);
    // The trace names sidf_put_strmhdr, the caller, as its function, while the line number is the
    // one in this helper.
    std::ostream& out = trace.Message(gl_TraceSourceFile, "sidf_put_strmhdr", __LINE__);
    // Joins the two 32-bit halves: high 1 and low 2 give 0x100000002. The high half is widened
    // before the shift, because a 32-bit value cannot be shifted by 32.
    const std::uint64_t length = (std::uint64_t{r.stream_length.GetHigh()} << 32) |
                                 r.stream_length.GetLow();
    const std::uint64_t uncompressed =
        (std::uint64_t{r.stream_uncompressed_length.GetHigh()} << 32) |
        r.stream_uncompressed_length.GetLow();
    // Both lengths are printed in hexadecimal; the stream is set back to decimal before the
    // original size, which would otherwise come out in hexadecimal as well.
    out << "Stream Info" << " smh->stream_name[" << r.stream_name << "]"
        << " smh->stream_type[" << r.stream_type << "]"
        << " smh->stream_format[" << r.stream_format << "]" << std::hex
        << " smh->stream_length[" << length << "]"
        << " smh->stream_uncompressed_length[" << uncompressed << "]" << std::dec
        << " smh->stream_original_size[" << r.stream_original_size << "]";
}

}  // namespace

int sidf_put_strmhdr(sidf* s, unsigned* written) {
    // Each segment of a stream gets a header of its own. Fields that describe the stream as a
    // whole go only into the header with sequence number 1; those that describe the segment go
    // into each one.
    const strm_hdr& r = s->smh;
    TableWriter w(s, SIDF_STREAM_HEADER, false);
    w.dsc_12(0x2B, r.stream_type);
    w.dsc_12(0x2C, r.stream_format);
    // The FID 0x61 is given two bytes, which reach up to 65535. From 65536 on the number goes
    // under 0xC00F05 instead; exactly one of the two fields is written.
    if (r.stream_type_sequence <= 0xFFFF) {
        w.dsc(0x61, r.stream_type_sequence, 2);
    } else {
        w.dsc_min(0xC00F05, r.stream_type_sequence);
    }
    // Sequence number 1 marks the first segment. A record left at its initial 0 does not count as
    // first, so its lengths, attributes and name would not be written.
    const bool first = r.stream_type_sequence == 1;
    if (first) {
        w.big(0xC00F02, r.stream_length);
        w.dsc(0xC00F7A, r.stream_attributes, 4);
        // Streams without a name get no name field at all, and the reader's reset leaves the name
        // empty.
        if (!r.stream_name.empty()) w.text(0x1F, r.stream_name);
        w.big(0xC00F06, r.stream_uncompressed_length);
    }
    w.dsc_min(0x20, r.stream_size);
    w.dsc(0x8005, r.stream_compression, 1);
    w.dsc_min(0x8006, r.stream_expanded_size);
    w.dsc_min(0xC00F04, r.stream_original_size);
    w.dsc_12(0x24, r.block_size);
    w.dsc_min(0x25, r.block_map);
    // The lengths are packed: the map's set bits say how many there are, not at which index they
    // stand. A map of 0x0B has three bits set, so block_lengths[0] to [2] are written. A 32-bit
    // map can ask for 32 at most, the size of the array.
    if (r.block_map != 0) {
        w.array16(0xC00F03, r.block_lengths, static_cast<unsigned>(std::popcount(r.block_map)));
    }
    // Runs before finish() and whatever the writer's state, so a first header cut by the end of
    // the buffer is traced again on the call that continues it.
    if (first) trace_stream_info(r);
    return w.finish(written);
}

// Each header starts from a reset record, so after a later segment the stream lengths, attributes
// and name are at their initial values. A caller that needs them for the whole stream has to keep
// them from the first header.
int sidf_get_strmhdr(sidf* s, unsigned* id) {
    strm_hdr& r = s->smh;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x2B: f.number(r.stream_type); break;
            case 0x2C: f.number(r.stream_format); break;
            case 0x61: {
                // The member has 32 bits, but this FID carries at most 16. Reading into a 16-bit
                // local makes Field::number refuse a larger value, and the test of the failed flag
                // keeps the local's 0 from replacing the number in the record.
                std::uint16_t sequence = 0;
                f.number(sequence);
                if (!f.failed) r.stream_type_sequence = sequence;
                break;
            }
            case 0xC00F05: f.number(r.stream_type_sequence); break;
            case 0xC00F02: f.big(r.stream_length); break;
            case 0xC00F7A: f.number(r.stream_attributes); break;
            case 0x1F: f.string(r.stream_name); break;
            case 0xC00F06: f.big(r.stream_uncompressed_length); break;
            case 0x20: f.number(r.stream_size); break;
            case 0x8005: f.number(r.stream_compression); break;
            case 0x8006: f.number(r.stream_expanded_size); break;
            case 0xC00F04: f.number(r.stream_original_size); break;
            case 0x24: f.number(r.block_size); break;
            case 0x25: f.number(r.block_map); break;
            // The capacity is a count of values, not of bytes, unlike the sizeof passed for texts.
            case 0xC00F03: f.array16(r.block_lengths, SIDF_MAX_BLOCKS); break;
            case 0x1B: f.number(r.extended_attr_key); break;
            case 0x800A: f.number(r.value_800a); break;
            case 0x800B: f.number(r.value_800b); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

int sidf_put_strmtlr(sidf* s, unsigned* written) {
    const strm_tlr& r = s->smt;
    TableWriter w(s, SIDF_STREAM_TRAILER, false);
    // Both fields depend on the CRC. When it is 0 the hashes are left out too, and the table
    // consists of its opening and closing fields alone.
    if (r.stream_crc != 0) {
        w.dsc_min(0x22, r.stream_crc);
        w.text(0xC00F8103, r.stream_hashes);
    }
    return w.finish(written);
}

// Fields missing from the trailer leave the CRC at 0 and the hash text empty, which is the state
// that makes the writer omit them. The FID 0x21 is accepted although the writer has no call for
// it.
int sidf_get_strmtlr(sidf* s, unsigned* id) {
    strm_tlr& r = s->smt;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x22: f.number(r.stream_crc); break;
            case 0xC00F8103: f.string(r.stream_hashes); break;
            case 0x21: f.number(r.stream_invalid); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

// ---- name-space characteristics -----------------------------------------------------------

int sidf_put_fatchar(sidf* s, unsigned* written) {
    const fat_char& r = s->fatchar;
    TableWriter w(s, SIDF_FAT_CHAR, true);
    w.dsc(0x8340, r.attributes, 1);
    // The FAT record has a single 32-bit size, with no high word as in the Win32 and NetWare
    // records.
    w.dsc(0x8342, r.size, 4);
    w.date(0x83F400, r.modify_time);
    return w.finish(written);
}

int sidf_get_fatchar(sidf* s, unsigned* id) {
    fat_char& r = s->fatchar;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x8340: f.number(r.attributes); break;
            case 0x8342: f.number(r.size); break;
            case 0x83F400: f.date(r.modify_time); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

int sidf_put_win32char(sidf* s, unsigned* written) {
    const win32_char& r = s->win32char;
    TableWriter w(s, SIDF_WIN32_CHAR, true);
    w.dsc(0x8562, r.attributes, 4);
    // A 64-bit size travels as two separate words, low word first: 0x100000002 gives 2 under
    // 0x8552 and 1 under 0x8542. The NetWare and NFS tables use the same two FIDs for their sizes.
    w.dsc(0x8552, r.size_low, 4);
    w.dsc(0x8542, r.size_high, 4);
    w.date(0x85F400, r.create_time);
    w.date(0x85F401, r.access_time);
    w.date(0x85F402, r.modify_time);
    w.text(0x8501, r.short_name);
    return w.finish(written);
}

int sidf_get_win32char(sidf* s, unsigned* id) {
    win32_char& r = s->win32char;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x8562: f.number(r.attributes); break;
            case 0x8552: f.number(r.size_low); break;
            case 0x8542: f.number(r.size_high); break;
            case 0x85F400: f.date(r.create_time); break;
            case 0x85F401: f.date(r.access_time); break;
            case 0x85F402: f.date(r.modify_time); break;
            case 0x8501:
                f.text(r.short_name, sizeof r.short_name);
                // Kept with the name: a header object copies that many characters.
                r.short_name_length = static_cast<std::uint32_t>(std::strlen(r.short_name));
                break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

int sidf_put_hpfschar(sidf* s, unsigned* written) {
    const hpfs_char& r = s->hpfschar;
    TableWriter w(s, SIDF_HPFS_CHAR, true);
    w.dsc(0x8440, r.attributes, 1);
    w.dsc(0x8442, r.size, 4);
    w.dsc(0x8452, r.second_size, 4);
    // The dates are numbered differently from the Win32 table: here 0 is the modify time and 2 the
    // create time, there 0 is create and 2 is modify. Calls copied from one table to the other
    // would swap them.
    w.date(0x84F400, r.modify_time);
    w.date(0x84F401, r.access_time);
    w.date(0x84F402, r.create_time);
    return w.finish(written);
}

int sidf_get_hpfschar(sidf* s, unsigned* id) {
    hpfs_char& r = s->hpfschar;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x8440: f.number(r.attributes); break;
            case 0x8442: f.number(r.size); break;
            case 0x8452: f.number(r.second_size); break;
            case 0x84F400: f.date(r.modify_time); break;
            case 0x84F401: f.date(r.access_time); break;
            case 0x84F402: f.date(r.create_time); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

int sidf_put_nwfschar(sidf* s, unsigned* written) {
    // The form of this table depends on another record: the format version in fsethdr. That header
    // must be filled before the first call and keep its version while the table is being
    // continued, or the second pass would code other fields than the first.
    const nwfs_char& r = s->nwfschar;
    TableWriter w(s, SIDF_NWFS_CHAR, true);
    w.dsc(0x8142, r.attributes, 4);
    w.date(0x81F400, r.modify_time);
    // Data from before format 5 carries the low size word alone, under its old FID.
    if (s->fsethdr.format_version > 0x4FFFF) {
        // Chosen from version 0x50000 upwards; 0x4FFFF still takes the other branch.
        w.dsc(0x8552, r.size_low, 4);
        w.dsc(0x8542, r.size_high, 4);
    } else {
        // The high word has no field in this form, so a reader finds size_high at 0.
        w.dsc(0x814A, r.size_low, 4);
    }
    w.dsc(0x8151, r.value_8151, 2);
    w.dsc(0x8159, r.value_8159, 2);
    // The record's create, access and archive times go out as 0x81F402, 0x81F401 and 0x81F404, so
    // the FIDs do not rise in the order of the calls.
    w.date(0x81F402, r.create_time);
    w.date(0x81F401, r.access_time);
    w.date(0x81F404, r.archive_time);
    w.dsc(0x8162, r.value_8162, 4);
    w.dsc(0x816A, r.value_816a, 4);
    w.dsc(0x8172, r.value_8172, 4);
    w.dsc(0x8179, r.value_8179, 2);
    w.dsc(0x8101, r.value_8101, 1);
    w.text(0x8119, r.text_8119);
    w.text(0x8120, r.text_8120);
    w.text(0x8117, r.text_8117);
    return w.finish(written);
}

int sidf_get_nwfschar(sidf* s, unsigned* id) {
    nwfs_char& r = s->nwfschar;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case 0x8142: f.number(r.attributes); break;
            case 0x81F400: f.date(r.modify_time); break;
            // Both forms of the low size word end in the same member, so the reader does not need
            // the format version that the writer consults.
            case 0x8552:
            case 0x814A: f.number(r.size_low); break;
            case 0x8542: f.number(r.size_high); break;
            case 0x8151: f.number(r.value_8151); break;
            case 0x8159: f.number(r.value_8159); break;
            case 0x81F402: f.date(r.create_time); break;
            case 0x81F401: f.date(r.access_time); break;
            case 0x81F404: f.date(r.archive_time); break;
            case 0x8162: f.number(r.value_8162); break;
            case 0x816A: f.number(r.value_816a); break;
            case 0x8172: f.number(r.value_8172); break;
            case 0x8179: f.number(r.value_8179); break;
            case 0x8101: f.number(r.value_8101); break;
            // These arrays have one byte more than SIDF_NWFS_TEXT, so a text of the full 256
            // characters still fits with its NUL.
            case 0x8119: f.text(r.text_8119, sizeof r.text_8119); break;
            case 0x8120: f.text(r.text_8120, sizeof r.text_8120); break;
            case 0x8117: f.text(r.text_8117, sizeof r.text_8117); break;
            default: return Taken::unknown;
        }
        return Taken::yes;
    });
}

namespace {

// The fields common to the NFS and AS400 tables. The caller opens the table before and calls
// finish() after, so a table can add fields of its own behind these.
void put_nfs_fields(TableWriter& w, const nfs_char& r) {
    w.dsc(0x80F203, r.mode, 4);
    w.dsc(0x80F206, r.rdev, 4);
    // The high word goes first here, the reverse of the Win32 and NetWare tables. Readers do not
    // care, but the bytes and the CRC over them do.
    w.dsc(0x8542, r.nfs_size_high, 4);
    w.dsc(0x8552, r.nfs_size_low, 4);
    w.dsc(0x80F204, r.group_id, 4);
    w.dsc(0x80F209, r.owner_id, 4);
    w.dsc(0x80F210, r.value_210, 4);
    w.date(0x44, r.access_time);
    w.date(0x74, r.modify_time);
}

// Handles FID 0x01 as well, so neither of the two readers needs a case for it. False means only
// that the FID is not one of the common fields; a refused value is still reported as true, with
// the field marked as failed.
bool get_nfs_field(Field& f, nfs_char& r) {
    switch (f.fid) {
        case 0x01: break;  // the offset-to-end word, dropped
        case 0x80F203: f.number(r.mode); break;
        case 0x80F206: f.number(r.rdev); break;
        case 0x8542: f.number(r.nfs_size_high); break;
        // The size is also accepted under 0x8342, the FID the FAT table uses for its single 32-bit
        // size. In that case the high word stays 0 unless it comes in a field of its own.
        case 0x8552:
        case 0x8342: f.number(r.nfs_size_low); break;
        case 0x80F204: f.number(r.group_id); break;
        case 0x80F209: f.number(r.owner_id); break;
        case 0x80F210: f.number(r.value_210); break;
        case 0x44: f.date(r.access_time); break;
        case 0x74: f.date(r.modify_time); break;
        default: return false;
    }
    return true;
}

}  // namespace

int sidf_put_nfschar(sidf* s, unsigned* written) {
    TableWriter w(s, SIDF_CHARACTERISTICS, true);
    put_nfs_fields(w, s->nfs);
    return w.finish(written);
}

int sidf_get_nfschar(sidf* s, unsigned* id) {
    nfs_char& r = s->nfs;
    start_record(s, r);
    return read_fields(s, *id, [&](Field& f) {
        // Nothing is tried after the common fields: a FID they do not claim, 0x8640 of the AS400
        // table among them, is unknown here.
        return get_nfs_field(f, r) ? Taken::yes : Taken::unknown;
    });
}

// The AS400 table travels under the NFS table id; 0x8600 only selects these routines.
int sidf_put_as400char(sidf* s, unsigned* written) {
    const as400_char& r = s->as400char;
    TableWriter w(s, SIDF_CHARACTERISTICS, true);
    put_nfs_fields(w, r);
    // The FID holds one byte: the low byte of the character set.
    w.dsc(0x8640, r.ccsid & 0xFF, 1);
    return w.finish(written);
}

// The id argument is ignored. The table ends with the NFS closing FID, so the loop has to be given
// that one; with the id that selects this routine it would not recognise the end of the table.
int sidf_get_as400char(sidf* s, unsigned*) {
    as400_char& r = s->as400char;
    start_record(s, r);
    return read_fields(s, SIDF_CHARACTERISTICS, [&](Field& f) {
        if (get_nfs_field(f, r)) return Taken::yes;
        if (f.fid != 0x8640) return Taken::unknown;
        // A one-byte local makes Field::number refuse a value above 0xFF, which the 16-bit member
        // itself would have taken.
        std::uint8_t low = 0;
        f.number(low);
        r.ccsid = low;
        return Taken::yes;
    });
}

// ---- coded elsewhere or not at all --------------------------------------------------------

int sidf_put_filehdr(sidf*, unsigned*) { return -1; }
// These four stubs fail at once with -1. They touch neither the buffer nor the records and leave
// the second argument unset, so a caller must look at the result before using it.
int sidf_put_fileinf(sidf*, unsigned*) { return -1; }
int sidf_get_filehdr(sidf*, unsigned*) { return -1; }
int sidf_get_fileinf(sidf*, unsigned*) { return -1; }
