// The SIDF record codec: the codec record of one stream direction with one instance of every
// table record, the coding of fields (identifier, size, value), the framing of a table with
// its resync word and chained table CRC, tables continued across buffers, raw stream data
// between the tables, and the dispatch of table writers and readers by table id.
//
// A field is its FID (1 to 4 bytes, most significant first), a size (absent when the FID
// implies one; else 0x00-0x7F, 0x80+k followed by k+1 little-endian bytes, or 0xC0+v for a
// one-byte value v below 0x40) and the value, numbers little-endian in the fewest bytes the
// table asks for. A table opens with its id and the resync word 0x5AA5 and closes with its
// id and the table CRC. Writers code in place into the caller's buffer; a table that does
// not fit is zero-filled to the buffer's end and goes on with its first missing field in the
// next buffer, with the same final CRC as if written in one piece.
#pragma once

#include <cstdint>

#include "core/crc.h"
#include "formats/full_path_record.h"
#include "formats/sidf_records.h"

// Table ids.
inline constexpr unsigned SIDF_VOLUME_HEADER = 0x808000;
inline constexpr unsigned SIDF_VOLUME_TRAILER = 0x808003;
inline constexpr unsigned SIDF_FILE_SET_HEADER = 0x808004;
inline constexpr unsigned SIDF_FILE_SET_HEADER_NEXT = 0x808035;  // every later one of a codec
inline constexpr unsigned SIDF_FILE_SET_TRAILER = 0x808009;
inline constexpr unsigned SIDF_BUFFER_HEADER = 0x05;
inline constexpr unsigned SIDF_SOURCE_DIRECTORY_HEADER = 0x0C;
inline constexpr unsigned SIDF_SOURCE_DIRECTORY_TRAILER = 0x0D;
inline constexpr unsigned SIDF_SOURCE_FILE_HEADER = 0x0E;
inline constexpr unsigned SIDF_SOURCE_FILE_TRAILER = 0x0F;
inline constexpr unsigned SIDF_FULL_PATHS = 0x10;
inline constexpr unsigned SIDF_CHARACTERISTICS = 0x13;  // NFS, and AS400 in the stream
inline constexpr unsigned SIDF_STREAM_HEADER = 0x1D;
inline constexpr unsigned SIDF_STREAM_TRAILER = 0x1E;
inline constexpr unsigned SIDF_NWFS_CHAR = 0x8100;
inline constexpr unsigned SIDF_FAT_CHAR = 0x8300;
inline constexpr unsigned SIDF_HPFS_CHAR = 0x8400;
inline constexpr unsigned SIDF_WIN32_CHAR = 0x8500;
inline constexpr unsigned SIDF_AS400_CHAR = 0x8600;  // selects the AS400 routines only
// The end-of-data mark that a reader returns at once.
inline constexpr unsigned SIDF_END_MARK = 0xFFFFFFFF;
// FID 0 is never written.
inline constexpr unsigned SIDF_NULL = 0;
// The value of every table's opening field.
inline constexpr std::uint16_t SIDF_RESYNC = 0x5AA5;
// Most zero bytes a reader skips in a row.
inline constexpr unsigned SIDF_MAX_ZERO_RUN = 32768;

// Message ids of the codec (module 17).
inline constexpr int SIDF_MSG_NO_MEMORY = 4109;
inline constexpr int SIDF_MSG_ZERO_RUN = 4169;
inline constexpr int SIDF_MSG_BAD_OPENING_SIZE = 4170;
inline constexpr int SIDF_MSG_UNKNOWN_FIELD = 4171;
inline constexpr int SIDF_MSG_BAD_RESYNC = 4173;
inline constexpr int SIDF_MSG_BAD_CRC = 4174;
inline constexpr int SIDF_MSG_BAD_TABLE = 4176;
inline constexpr int SIDF_MODULE = 17;

// The table-state members, saved and loaded as one.
struct sidf_tbl_state {
    std::uint32_t tbl_done = 0;
    std::uint32_t tbl_pending = 0;
    std::uint32_t tbl_len = 0;
    std::uint32_t tbl_crc = 0;
    std::uint16_t ote = 0;
    std::uint32_t tbl_rdcrc = 0;
};

struct sidf {
    sidf_tbl_state saved_tbl;
    char* saved_bufptr = nullptr;
    std::uint32_t saved_buflen = 0;

    // Writer: bytes of the current table already emitted into an earlier buffer (0: the
    // table is not being continued).
    std::uint32_t tbl_done = 0;
    // Reader: id of a table cut by the end of the previous buffer (0: none).
    std::uint32_t tbl_pending = 0;
    char* bufptr = nullptr;    // current position in the caller's buffer
    std::uint32_t buflen = 0;  // bytes left from bufptr
    // Writer: bytes of the current table coded so far, zero fill included.
    std::uint32_t tbl_len = 0;
    // Writer: running table CRC. Reader: the value of the last table's closing field.
    std::uint32_t tbl_crc = 0;
    // The offset-to-end word of field 1; always 0.
    std::uint16_t ote = 0;
    // Reader: the table CRC computed over the fields read so far; compared with the closing
    // field's value.
    std::uint32_t tbl_rdcrc = 0;

    struct crc* crc = nullptr;  // reflected CRC-32 engine (kind 4)
    // Optional name-space header object owned by the codec (hdr_create), or null.
    void* fheader = nullptr;
    // File-set header tables written so far; the first opens with 0x808004, later ones
    // with 0x808035.
    std::uint32_t fset_count = 0;

    vol_hdr volhdr;
    vol_tlr voltlr;
    fset_hdr fsethdr;
    fset_tlr fsettlr;
    buff_hdr buffhdr;
    sdir_hdr sdirhdr;
    sdir_tlr sdirtlr;
    sfil_hdr sfilhdr;
    sfil_tlr sfiltlr;
    fat_char fatchar;
    win32_char win32char;
    hpfs_char hpfschar;
    nwfs_char nwfschar;
    hfs_char hfschar;
    nfs_char nfs;
    as400_char as400char;
    strm_hdr smh;
    strm_tlr smt;
    full_pth flp;
};

// ---- life and state ----------------------------------------------------------------------

// A new codec with every record in its initial state and a CRC engine; null when memory
// runs out (message 4109) or the engine cannot be made. The argument is not used.
sidf* sidf_create(bool);
// Frees the codec with its header object (null accepted); returns null.
sidf* sidf_destroy(sidf* s);
// Does nothing; 1.
int sidf_reset(sidf* s);
// Points the codec at a buffer; 1.
int sidf_set_buffer(sidf* s, char* buffer, unsigned length);
// Copy the position (or the table state) aside and clear it, or put it back and clear the
// saved copy; a caller codes a nested table or reads a second buffer in between.
void sidf_save_buf_state(sidf* s);
void sidf_load_buf_state(sidf* s);
void sidf_save_tbl_state(sidf* s);
void sidf_load_tbl_state(sidf* s);

// ---- fields ------------------------------------------------------------------------------

// Number of bytes of a FID: 4 if any of bits 24-31 are set, else 3, 2 or 1.
unsigned sidf_fid_bytes(unsigned fid);
// The size a FID implies (then no size byte is written), or 0 when it carries a size byte.
unsigned SIDF_GetFixedSize(unsigned fid);

// Codes one field whose `size` value bytes stand at `value` in stream order (numbers
// little-endian): FID, size byte or bytes (the immediate and zero forms for a one-byte value
// below 0x40), value; updates the table length and CRC. 1 placed, 0 the buffer is too short
// (position and CRC unchanged). While a table is continued, fields already emitted into the
// previous buffer are counted and not written. A size that differs from the FID's fixed
// size, or FID 0, is a programming error.
int sidf_putfid(sidf* s, unsigned fid, unsigned size, const void* value);
// Reads one FID: 1 with the FID and its byte count, or 0 (fid 0, nothing consumed) when the
// buffer ends inside it.
int sidf_getfid(sidf* s, unsigned* fid, unsigned* fidbytes);
// Reads a field's size after its FID: 1 with the size; 0 for FID 0 or when the buffer ends
// inside the size (nothing consumed); -1 for a size byte 0x84-0xBF, which no writer
// produces. An immediate byte 0xC0+v is left in place rewritten to v and gives size 1, so
// that the value is then read from it: the buffer must be writable.
int sidf_getsize(sidf* s, unsigned fid, unsigned* size);

// ---- raw stream data and zero fill --------------------------------------------------------

// Copies min(length, buflen) bytes into the buffer; 1 while room is left, 0 when it is full.
int sidf_put_stream(sidf* s, const char* data, unsigned length, unsigned* copied);
// Takes min(length, buflen) bytes (skipped when `destination` is null); as sidf_put_stream.
int sidf_get_stream(sidf* s, char* destination, unsigned length, unsigned* copied);
// Zero-fills the rest of the buffer and counts it into the table length; 1.
int sidf_put_blnkspc(sidf* s, unsigned* written);

// ---- tables ------------------------------------------------------------------------------

// Writes table `id` from the codec's record. 1 complete; 0 the buffer is full (zero-filled
// to its end: call again with the next buffer and the record unchanged); -1 an id that is
// not coded (`written` 0 for the recognised ids 0x09, 0x8001, 0x813F, untouched otherwise);
// -2 a field that can fit in no buffer (a full path longer than the whole next buffer,
// message 4176 with its FID). `written` receives the bytes taken from the buffer in this
// call, zero fill included.
int sidf_put_fldtbl(sidf* s, unsigned id, unsigned* written);
// Reads the next table into the codec's record. 1 complete, with its id (0xFFFFFFFF for the
// end mark); 0 the buffer ended first (inside a table: its id, and the next call on the next
// buffer goes on with it; between tables: id 0); -1 an error (messages of module 17) or a
// recognised id that is not coded. `consumed` receives the bytes taken from the buffer.
// Fields the table's reader does not know are skipped with message 4171; a table CRC that
// differs from the one computed while reading is logged as warning 4174 and the table is
// still taken (older writers may differ).
int sidf_get_fldtbl(sidf* s, unsigned* id, unsigned* consumed);

// The reader's name of a table id ("SIDF_FULL_PATHS"), or null for an id not in the table.
const char* sidf_table_name(unsigned id);
