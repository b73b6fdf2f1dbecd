// The SIDF codec record, the coding of fields, the table frame and the dispatch by table id.
#include "formats/sidf_codec.h"

#include <cstring>
#include <new>

#include "core/precondition.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/header_objects.h"
#include "formats/sidf_table_frame.h"
#include "formats/sidf_tables.h"

namespace {

// Codes SIDF fields and tables into, and decodes them from, a buffer the caller supplies, moving
// bufptr and buflen along as it goes. For writing, a table id selects a writer, and TableWriter
// sends each value through sidf_putfid and ends with a CRC field. For reading, sidf_get_fldtbl
// checks the opening field and selects a reader, while Loop delivers fields until the closing one.
// A table may be cut at a buffer's end: tbl_done (writing) and tbl_pending (reading) carry it into
// the next buffer, so the sidf object must live across those calls.
void log_fatal(int id, I18NMessage::Parameter p) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(SIDF_MODULE), I18NMessage::SeverityFatal, p);
}

unsigned char* at(const sidf* s) { return reinterpret_cast<unsigned char*>(s->bufptr); }

// Callers must have checked that n does not exceed buflen, which is unsigned and would wrap.
void advance(sidf* s, unsigned n) {
    s->bufptr += n;
    s->buflen -= n;
}

// The table CRC chains field by field: each field's CRC is taken with the previous value as
// initial value and final XOR, so it is not one running CRC over the table's bytes.
std::uint32_t chain_crc(const sidf* s, std::uint32_t previous, const unsigned char* bytes,
                        unsigned length) {
    return crc_calculate(s->crc, reinterpret_cast<const char*>(bytes), length, previous);
}

// The size part of a field, read without consuming anything: its byte count, the size,
// and whether it is the immediate form. 1, 0 when the buffer ends inside it, -1 for a
// size byte that no writer produces.
int parse_size(const unsigned char* p, unsigned avail, unsigned fid, unsigned* size,
               unsigned* sizeBytes, bool* immediate) {
    *immediate = false;
    // Some FIDs imply their size, so no size byte follows them and the value starts at once.
    if (const unsigned fixed = SIDF_GetFixedSize(fid); fixed != 0) {
        *size = fixed;
        *sizeBytes = 0;
        return 1;
    }
    if (avail < 1) return 0;
    const unsigned b = p[0];
    if (b < 0x80) {
        *size = b;
        *sizeBytes = 1;
        return 1;
    }
    // The byte 0xC5 stands for size 1 and value 5. Reporting zero size bytes leaves it in place to
    // be read as the value.
    if (b >= 0xC0) {
        *size = 1;
        *sizeBytes = 0;  // the byte is the value
        *immediate = true;
        return 1;
    }
    // 0x80 to 0x83 announce 1 to 4 size bytes, low byte first: 0x81 0x2C 0x01 is size 300. 0x84 to
    // 0xBF are refused.
    const unsigned k = b - 0x80 + 1;
    if (k > 4) return -1;
    if (avail < 1 + k) return 0;
    unsigned v = 0;
    for (unsigned i = 0; i < k; ++i) v |= static_cast<unsigned>(p[1 + i]) << (8 * i);
    *size = v;
    *sizeBytes = 1 + k;
    return 1;
}

// Reads a FID at `p` without consuming: its value and byte count, or 0 when cut.
unsigned parse_fid(const unsigned char* p, unsigned avail, unsigned* fid) {
    if (avail < 1) return 0;
    unsigned n = 1;
    if (p[0] >= 0x80) {
        if (avail < 2) return 0;
        // The lead byte's range decides which later byte settles the length: 0x81 0x3F is a
        // two-byte FID, while a second byte of 0x80 or more makes it three bytes long.
        if (p[0] < 0xC0) {
            n = p[1] < 0x80 ? 2 : 3;
        } else {
            if (avail < 3) return 0;
            n = p[2] < 0x80 ? 3 : 4;
        }
    }
    if (avail < n) return 0;
    unsigned v = 0;
    // FIDs are stored high byte first, unlike sizes and numeric values, so those bytes give
    // 0x813F.
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    *fid = v;
    return n;
}

}  // namespace

// ---- life and state ----------------------------------------------------------------------

sidf* sidf_create(bool) {
    sidf* s = new (std::nothrow) sidf;
    if (s == nullptr) {
        log_fatal(SIDF_MSG_NO_MEMORY, static_cast<unsigned>(sizeof(sidf)));
        return nullptr;
    }
    // The CRC object belongs to this sidf. If it cannot be made, the half-built object is released
    // and the caller gets null.
    s->crc = crc_create(4);
    if (s->crc == nullptr) {
        delete s;
        return nullptr;
    }
    return s;
}

// Also destroys an attached fheader, so nobody else may still use it. The null result lets a
// caller clear its pointer in the same statement.
sidf* sidf_destroy(sidf* s) {
    if (s == nullptr) return nullptr;
    if (s->fheader != nullptr) hdr_destroy(s->fheader);
    crc_destroy(s->crc);
    delete s;
    return nullptr;
}

// Changes nothing; buffer position and table progress survive the call.
int sidf_reset(sidf*) { return 1; }

// The buffer stays the caller's. Table progress is left alone, which is what lets a cut table
// continue in the new buffer.
int sidf_set_buffer(sidf* s, char* buffer, unsigned length) {
    s->bufptr = buffer;
    s->buflen = length;
    return 1;
}

namespace {

sidf_tbl_state current_tbl_state(const sidf* s) {
    // The initialisers are positional, so their order must match the members of sidf_tbl_state.
    return {s->tbl_done, s->tbl_pending, s->tbl_len, s->tbl_crc, s->ote, s->tbl_rdcrc};
}

void set_tbl_state(sidf* s, const sidf_tbl_state& t) {
    s->tbl_done = t.tbl_done;
    s->tbl_pending = t.tbl_pending;
    s->tbl_len = t.tbl_len;
    s->tbl_crc = t.tbl_crc;
    s->ote = t.ote;
    s->tbl_rdcrc = t.tbl_rdcrc;
}

}  // namespace

// There is one slot, so a second save before a load overwrites the first. The live buffer is empty
// afterwards, until one is set or loaded.
void sidf_save_buf_state(sidf* s) {
    s->saved_bufptr = s->bufptr;
    s->saved_buflen = s->buflen;
    s->bufptr = nullptr;
    s->buflen = 0;
}

void sidf_load_buf_state(sidf* s) {
    s->bufptr = s->saved_bufptr;
    s->buflen = s->saved_buflen;
    s->saved_bufptr = nullptr;
    s->saved_buflen = 0;
}

// Resets the live progress, so another table can be handled in between without looking like a
// continuation.
void sidf_save_tbl_state(sidf* s) {
    s->saved_tbl = current_tbl_state(s);
    set_tbl_state(s, sidf_tbl_state{});
}

void sidf_load_tbl_state(sidf* s) {
    set_tbl_state(s, s->saved_tbl);
    s->saved_tbl = sidf_tbl_state{};
}

// ---- fields ------------------------------------------------------------------------------

unsigned sidf_fid_bytes(unsigned fid) {
    // The highest non-zero byte decides the length, so 0 still counts as one byte.
    if (fid & 0xFF000000u) return 4;
    if (fid & 0x00FF0000u) return 3;
    if (fid & 0x0000FF00u) return 2;
    return 1;
}

unsigned SIDF_GetFixedSize(unsigned fid) {
    const unsigned n = sidf_fid_bytes(fid);
    const unsigned first = fid >> (8 * (n - 1));
    const unsigned last = fid & 0xFF;
    switch (n) {
        case 1:
        case 2:
            // Bit 0x40 of the last byte marks a fixed size, and the low three bits give its power
            // of two: FID 0x41 has 2 value bytes.
            if (last & 0x40) return 1u << (fid & 7);
            return 0;
        case 3:
            if (first >= 0xC0 && last >= 0x40 && last <= 0x7F) return 1u << (fid & 7);
            // Here the middle byte carries the size instead: FID 0x80F301 has 1 << 3, or 8, value
            // bytes.
            if (first >= 0x80 && first <= 0xBF && (fid & 0xF000) == 0xF000)
                return 1u << ((fid >> 8) & 7);
            return 0;
        default:
            // Four-byte FIDs keep it in the third byte, under the same 0xF0 to 0xFF mark.
            if (first >= 0xC0 && first <= 0xDF && (fid & 0xF000) == 0xF000)
                return 1u << ((fid >> 8) & 7);
            return 0;
    }
}

// Writes one whole field or nothing. It returns 0 when the field does not fit, and 1 when it was
// written or had already gone out with an earlier buffer.
int sidf_putfid(sidf* s, unsigned fid, unsigned size, const void* value) {
    qk::require(fid != SIDF_NULL, "fid != SIDF_NULL");
    const auto* v = static_cast<const unsigned char*>(value);

    // The FID and size bytes, then whether the value bytes follow.
    unsigned char head[9];
    // Four FID bytes plus five size bytes are the most that can occur, which fills head exactly.
    unsigned n = sidf_fid_bytes(fid);
    for (unsigned i = 0; i < n; ++i) head[i] = static_cast<unsigned char>(fid >> (8 * (n - 1 - i)));
    bool withValue = size != 0;
    if (const unsigned fixed = SIDF_GetFixedSize(fid); fixed != 0) {
        // A reader derives the size from the FID alone, so a different size here would shift
        // everything after it.
        qk::require(fixed == size, "(size_t)SIDF_GetFixedSize(fid) == siz");
    } else if (size == 1 && v[0] <= 0x3F) {
        // The zero rule and the immediate form: the value rides in the size byte.
        head[n++] = v[0] == 0 ? 0x00 : static_cast<unsigned char>(0xC0 | v[0]);
        // Value 5 became the byte 0xC5. Value 0 became size 0 with no value bytes, which
        // Field::decode turns back into 0.
        withValue = false;
    } else if (size < 0x80) {
        head[n++] = static_cast<unsigned char>(size);
    } else {
        // Size 300 needs two bytes and goes out as 0x81 0x2C 0x01.
        const unsigned k = size <= 0xFF ? 1 : size <= 0xFFFF ? 2 : size <= 0xFFFFFF ? 3 : 4;
        head[n++] = static_cast<unsigned char>(0x80 + k - 1);
        for (unsigned i = 0; i < k; ++i) head[n++] = static_cast<unsigned char>(size >> (8 * i));
    }
    const unsigned total = n + (withValue ? size : 0);

    if (s->tbl_done != 0) {
        // Continued table: this field went out with the previous buffer; count it only.
        s->tbl_len += total;
        // Once the count reaches what was sent before, the next field is written for real. This
        // works only if the table is replayed with the same fields and sizes in the same order.
        if (s->tbl_len >= s->tbl_done) s->tbl_done = 0;
        return 1;
    }
    if (total > s->buflen) {
        // Remembers how much of the table is out. With fields of 4, 10 and 20 bytes and 16 bytes
        // of room, tbl_done becomes 14; the replay counts the first two and writes the third.
        s->tbl_done = s->tbl_len;
        return 0;
    }
    unsigned char* out = at(s);
    std::memcpy(out, head, n);
    if (withValue) std::memcpy(out + n, v, size);
    // Covers FID, size and value bytes. Replayed fields return earlier, so none is counted twice.
    if (s->crc != nullptr) s->tbl_crc = chain_crc(s, s->tbl_crc, out, total);
    advance(s, total);
    s->tbl_len += total;
    return 1;
}

int sidf_getfid(sidf* s, unsigned* fid, unsigned* fidbytes) {
    unsigned v = 0;
    const unsigned n = parse_fid(at(s), s->buflen, &v);
    // A cut FID consumes nothing, so the caller can try again with more data.
    if (n == 0) {
        *fid = 0;
        return 0;
    }
    advance(s, n);
    *fid = v;
    if (fidbytes != nullptr) *fidbytes = n;
    return 1;
}

int sidf_getsize(sidf* s, unsigned fid, unsigned* size) {
    if (fid == SIDF_NULL) return 0;
    unsigned sizeBytes = 0;
    bool immediate = false;
    const int r = parse_size(at(s), s->buflen, fid, size, &sizeBytes, &immediate);
    if (r != 1) return r;
    // Strips the mark bits in the caller's buffer, turning 0xC5 into the value byte 0x05. A CRC
    // over the field must therefore be taken before this call, since the original byte is gone
    // afterwards.
    if (immediate) at(s)[0] &= 0x3F;
    advance(s, sizeBytes);
    return 1;
}

// ---- raw stream data ---------------------------------------------------------------------

int sidf_put_stream(sidf* s, const char* data, unsigned length, unsigned* copied) {
    // Copies what fits and reports it in `copied`. The result tells whether room is left, not
    // whether all was copied: 10 bytes into a 10-byte buffer return 0.
    const unsigned n = length < s->buflen ? length : s->buflen;
    if (n != 0) std::memcpy(s->bufptr, data, n);
    advance(s, n);
    if (copied != nullptr) *copied = n;
    return s->buflen > 0 ? 1 : 0;
}

int sidf_get_stream(sidf* s, char* destination, unsigned length, unsigned* copied) {
    const unsigned n = length < s->buflen ? length : s->buflen;
    // With a null destination the bytes are skipped but still counted.
    if (destination != nullptr && n != 0) std::memcpy(destination, s->bufptr, n);
    advance(s, n);
    if (copied != nullptr) *copied = n;
    return s->buflen > 0 ? 1 : 0;
}

// Zero bytes are what the reading side skips between fields and tables, so the rest of a buffer
// can be filled this way.
int sidf_put_blnkspc(sidf* s, unsigned* written) {
    const unsigned n = s->buflen;
    if (n != 0) std::memset(s->bufptr, 0, n);
    advance(s, n);
    s->tbl_len += n;
    if (written != nullptr) *written = n;
    return 1;
}

// ---- the table frame ---------------------------------------------------------------------

namespace sidf_frame {

unsigned min_bytes(std::uint32_t value) { return sidf_fid_bytes(value); }

TableWriter::TableWriter(sidf* s, unsigned id, bool withOffsetWord)
    : s_(s), id_(id), start_(s->bufptr) {
    // The count restarts with each attempt because a continued table is replayed from its first
    // field; tbl_done still says how much of it to pass over.
    s->tbl_len = 0;
    // A continued table keeps the CRC reached in the previous buffer; seeding it again would lose
    // the fields already sent.
    if (s->tbl_done == 0) s->tbl_crc = s->crc != nullptr ? 0xFFFFFFFFu : 0;
    dsc(id, SIDF_RESYNC, 2);
    if (withOffsetWord) {
        if (s->tbl_done == 0) s->ote = 0;
        dsc_12(0x01, s->ote);
    }
}

void TableWriter::bytes(unsigned fid, const void* value, unsigned size) {
    // Once a field has failed, later ones are not tried. A smaller one might still fit, and would
    // then land ahead of the missing field.
    if (ok_) ok_ = sidf_putfid(s_, fid, size, value) == 1;
}

void TableWriter::dsc(unsigned fid, std::uint64_t value, unsigned size) {
    unsigned char b[8];
    // Low byte first. `size` may be at most 8, the length of b.
    for (unsigned i = 0; i < size; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
    bytes(fid, b, size);
}

void TableWriter::text(unsigned fid, const char* text) {
    // The terminating NUL is part of the stored value. An empty text is thus a single zero byte
    // and goes out with size 0.
    bytes(fid, text, static_cast<unsigned>(std::strlen(text)) + 1);
}

void TableWriter::text(unsigned fid, const std::string& text) {
    bytes(fid, text.c_str(), static_cast<unsigned>(text.size()) + 1);
}

void TableWriter::date(unsigned fid, const isotime& t) {
    unsigned char b[16];
    // Four flag bits sit above a 12-bit two's complement bias: flags 1 with bias -60 gives 0x1FC4,
    // stored as C4 1F.
    const unsigned zone = (static_cast<unsigned>(t.flags & 0xF) << 12) |
                          (static_cast<unsigned>(t.tzbias) & 0xFFF);
    const auto year = static_cast<std::uint16_t>(t.year);
    b[0] = static_cast<unsigned char>(zone);
    b[1] = static_cast<unsigned char>(zone >> 8);
    b[2] = static_cast<unsigned char>(year);
    b[3] = static_cast<unsigned char>(year >> 8);
    b[4] = t.month;
    b[5] = t.day;
    b[6] = t.hour;
    b[7] = t.minute;
    b[8] = t.second;
    b[9] = t.hundredths;
    b[10] = t.tenthousandths;
    b[11] = t.millionths;
    for (unsigned i = 0; i < 4; ++i) b[12 + i] = static_cast<unsigned char>(t.reserved >> (8 * i));
    bytes(fid, b, 16);
}

void TableWriter::big(unsigned fid, const VBigInt& v) {
    const int used = v.BytesUsed();
    const std::uint64_t value = (std::uint64_t{v.GetHigh()} << 32) | v.GetLow();
    // Zero uses no bytes, but is passed on as one zero byte so that sidf_putfid codes it like
    // other small values.
    dsc(fid, value, used == 0 ? 1 : static_cast<unsigned>(used));
}

void TableWriter::array16(unsigned fid, const std::uint16_t* values, unsigned count) {
    unsigned char b[2 * SIDF_MAX_BLOCKS];
    // Must come before the loop, which fills a fixed array.
    qk::require(count <= SIDF_MAX_BLOCKS, "count <= SIDF_MAX_BLOCKS");
    for (unsigned i = 0; i < count; ++i) {
        b[2 * i] = static_cast<unsigned char>(values[i]);
        b[2 * i + 1] = static_cast<unsigned char>(values[i] >> 8);
    }
    bytes(fid, b, 2 * count);
}

int TableWriter::finish(unsigned* written) {
    // The closing field repeats the table's id. Its value is the CRC as it stood before this
    // field, so it does not cover itself.
    if (ok_) dsc_min(id_, s_->tbl_crc);
    if (!ok_) return fail(written);
    if (written != nullptr) *written = static_cast<unsigned>(s_->bufptr - start_);
    return 1;
}

// Pads the rest of the buffer with zeros and returns 0, which asks for the same table again with a
// fresh buffer.
int TableWriter::fail(unsigned* written) {
    sidf_put_blnkspc(s_, nullptr);
    if (written != nullptr) *written = static_cast<unsigned>(s_->bufptr - start_);
    return 0;
}

// Reads low byte first. Surplus bytes are accepted if they are zero: with width 1, 05 00 00 gives
// 5, while 05 01 sets failed.
bool Field::decode(unsigned width, std::uint64_t& v) {
    v = 0;
    for (unsigned i = 0; i < size; ++i) {
        if (i >= width || i >= 8) {
            if (value_[i] != 0) {
                failed = true;
                return false;
            }
            continue;
        }
        v |= std::uint64_t{value_[i]} << (8 * i);
    }
    return true;
}

// With capacity 4, three characters without a NUL fit, and four bytes fit only if the last is NUL.
// The rest of the array is zeroed, so it ends up terminated.
void Field::text(char* array, unsigned capacity) {
    // The stored text must leave room for its terminating NUL.
    if (size > capacity || (size == capacity && value_[size - 1] != 0)) {
        failed = true;
        return;
    }
    std::memcpy(array, value_, size);
    std::memset(array + size, 0, capacity - size);
}

void Field::string(std::string& member) {
    if (size == 0) {
        member.clear();
        return;
    }
    // The last byte is dropped as the terminator without being looked at. An empty text arrives
    // with size 0 and is handled above.
    member.assign(reinterpret_cast<const char*>(value_), size - 1);
}

void Field::date(isotime& member) {
    if (size != 16) {
        failed = true;
        return;
    }
    // Undoes the packing of TableWriter::date: for 0xFC4, the XOR gives 0x7C4, and subtracting
    // 0x800 gives -60.
    const unsigned zone = value_[0] | (static_cast<unsigned>(value_[1]) << 8);
    isotime t{};
    // Sign-extend the 12-bit bias.
    t.tzbias = static_cast<std::int16_t>((static_cast<int>(zone & 0xFFF) ^ 0x800) - 0x800);
    t.flags = static_cast<std::uint16_t>(zone >> 12);
    t.year = static_cast<std::int16_t>(value_[2] | (value_[3] << 8));
    t.month = value_[4];
    t.day = value_[5];
    t.hour = value_[6];
    t.minute = value_[7];
    t.second = value_[8];
    t.hundredths = value_[9];
    t.tenthousandths = value_[10];
    t.millionths = value_[11];
    t.reserved = value_[12] | (static_cast<std::uint32_t>(value_[13]) << 8) |
                 (static_cast<std::uint32_t>(value_[14]) << 16) |
                 (static_cast<std::uint32_t>(value_[15]) << 24);
    member = t;
}

void Field::big(VBigInt& member) {
    std::uint64_t v = 0;
    // On failure the member keeps its old value.
    if (decode(8, v)) {
        member = VBigInt(static_cast<unsigned>(v), static_cast<unsigned>(v >> 32));
    }
}

void Field::array16(std::uint16_t* array, unsigned capacity) {
    // An odd byte count cannot be whole 16-bit values. Elements beyond those stored are left as
    // they were.
    if (size % 2 != 0 || size / 2 > capacity) {
        failed = true;
        return;
    }
    for (unsigned i = 0; i < size / 2; ++i) {
        array[i] = static_cast<std::uint16_t>(value_[2 * i] | (value_[2 * i + 1] << 8));
    }
}

// Returns field with fid, size and value set, closed after the closing field, ended when the
// buffer stops first, or error. After a field, done() must run before the next call, because the
// position still stands at the value.
Step Loop::next() {
    // Zero fill before the field.
    char* const runStart = s->bufptr;
    const std::uint32_t runLength = s->buflen;
    unsigned zeros = 0;
    while (s->buflen > 0 && at(s)[0] == 0) {
        advance(s, 1);
        if (++zeros > SIDF_MAX_ZERO_RUN) break;
    }
    if (zeros > SIDF_MAX_ZERO_RUN) {
        log_fatal(SIDF_MSG_ZERO_RUN, sidf_table_name(closing));
        return Step::error;
    }
    char* const fieldStart = s->bufptr;
    const std::uint32_t fieldLength = s->buflen;
    // Puts the position back, so an incomplete field is not consumed and can be read whole later.
    auto cut = [&](char* p, std::uint32_t n) {
        s->bufptr = p;
        s->buflen = n;
        return Step::ended;
    };
    // With nothing but zeros left, the position returns to before them; a cut field, by contrast,
    // leaves the zeros consumed.
    if (s->buflen == 0) return cut(runStart, runLength);

    const unsigned char* p = at(s);
    const unsigned fidBytes = parse_fid(p, s->buflen, &fid);
    if (fidBytes == 0) return cut(fieldStart, fieldLength);
    unsigned sizeBytes = 0;
    bool immediate = false;
    const int r = parse_size(p + fidBytes, s->buflen - fidBytes, fid, &size, &sizeBytes,
                             &immediate);
    if (r == 0) return cut(fieldStart, fieldLength);
    if (r < 0) {
        log_fatal(SIDF_MSG_BAD_TABLE, fid);
        return Step::error;
    }
    // Counted wide: a stream's size can be near 4 GiB, and a wrapped sum would pass the check.
    const std::uint64_t wide = std::uint64_t{fidBytes} + sizeBytes + size;
    if (wide > s->buflen) return cut(fieldStart, fieldLength);
    const unsigned total = static_cast<unsigned>(wide);

    // The stored CRC covers the fields before the closing one, so the comparison below needs this
    // value.
    const std::uint32_t before = s->tbl_rdcrc;
    // Has to run before sidf_getsize, which rewrites an immediate size byte in the buffer.
    if (s->crc != nullptr && fid != closing) s->tbl_rdcrc = chain_crc(s, before, p, total);
    unsigned got = 0;
    sidf_getfid(s, &fid, &got);
    sidf_getsize(s, fid, &size);
    // Points into the buffer and is not a copy, so it has to be used before the buffer is changed.
    value = at(s);

    if (fid == closing) {
        Field field(fid, size, value);
        std::uint32_t stored = 0;
        field.number(stored);
        advance(s, size);
        if (field.failed) {
            log_fatal(SIDF_MSG_BAD_TABLE, fid);
            return Step::error;
        }
        s->tbl_crc = stored;
        // A mismatch is logged as a warning and the table still closes normally.
        if (s->crc != nullptr && stored != before) {
            I18NMessage::Message::LogMsg(SIDF_MSG_BAD_CRC, msg_mod2str(SIDF_MODULE),
                                         I18NMessage::SeverityWarning);
        }
        return Step::closed;
    }
    return Step::field;
}

bool Loop::done(bool known, bool failed) {
    // Steps over the value whether or not it was understood, so the next field starts in the right
    // place.
    advance(s, size);
    if (!known) {
        log_fatal(SIDF_MSG_UNKNOWN_FIELD, fid);
        // An unknown field is logged but does not fail the table.
        return true;
    }
    if (failed) {
        // A value its member cannot hold: reported by its FID, and the table fails.
        log_fatal(SIDF_MSG_UNKNOWN_FIELD, fid);
        log_fatal(SIDF_MSG_BAD_TABLE, closing);
        return false;
    }
    return true;
}

}  // namespace sidf_frame

// ---- dispatch ----------------------------------------------------------------------------

namespace {

using Writer = int (*)(sidf*, unsigned*);
using Reader = int (*)(sidf*, unsigned*);

struct TableEntry {
    unsigned id;
    const char* name;
    Writer put;
    Reader get;
};

// Some rows share functions or names: both file set header ids lead to the same writer and reader.
constexpr TableEntry kTables[] = {
    {SIDF_VOLUME_HEADER, "SIDF_VOLUME_HEADER", sidf_put_volhdr, sidf_get_volhdr},
    {SIDF_VOLUME_TRAILER, "SIDF_VOLUME_TRAILER", sidf_put_voltlr, sidf_get_voltlr},
    {SIDF_FILE_SET_HEADER, "SIDF_FILE_SET_HEADER", sidf_put_fsethdr, sidf_get_fsethdr},
    {SIDF_FILE_SET_HEADER_NEXT, "SIDF_FILE_SET_HEADER", sidf_put_fsethdr, sidf_get_fsethdr},
    {SIDF_FILE_SET_TRAILER, "SIDF_FILE_SET_TRAILER", sidf_put_fsettlr, sidf_get_fsettlr},
    {SIDF_BUFFER_HEADER, "SIDF_BUFFER_HEADER", sidf_put_buffhdr, sidf_get_buffhdr},
    {SIDF_SOURCE_DIRECTORY_HEADER, "SIDF_SOURCE_DIRECTORY_HEADER", sidf_put_sdirhdr,
     sidf_get_sdirhdr},
    {SIDF_SOURCE_DIRECTORY_TRAILER, "SIDF_SOURCE_DIRECTORY_TRAILER", sidf_put_sdirtlr,
     sidf_get_sdirtlr},
    {SIDF_SOURCE_FILE_HEADER, "SIDF_SOURCE_FILE_HEADER", sidf_put_sfilhdr, sidf_get_sfilhdr},
    {SIDF_SOURCE_FILE_TRAILER, "SIDF_SOURCE_FILE_TRAILER", sidf_put_sfiltlr, sidf_get_sfiltlr},
    {SIDF_FULL_PATHS, "SIDF_FULL_PATHS", sidf_put_fullpth, sidf_get_fullpth},
    {SIDF_CHARACTERISTICS, "SIDF_CHARACTERISTICS", sidf_put_nfschar, sidf_get_nfschar},
    {SIDF_STREAM_HEADER, "SIDF_STREAM_HEADER", sidf_put_strmhdr, sidf_get_strmhdr},
    {SIDF_STREAM_TRAILER, "SIDF_STREAM_TRAILER", sidf_put_strmtlr, sidf_get_strmtlr},
    {SIDF_NWFS_CHAR, "SIDF_NWFS_CHAR", sidf_put_nwfschar, sidf_get_nwfschar},
    {SIDF_FAT_CHAR, "SIDF_FAT_CHAR", sidf_put_fatchar, sidf_get_fatchar},
    {SIDF_HPFS_CHAR, "SIDF_HPFS_CHAR", sidf_put_hpfschar, sidf_get_hpfschar},
    {SIDF_WIN32_CHAR, "SIDF_WIN32_CHAR", sidf_put_win32char, sidf_get_win32char},
    {SIDF_AS400_CHAR, "SIDF_CHARACTERISTICS", sidf_put_as400char, sidf_get_as400char},
};

const TableEntry* find_table(unsigned id) {
    for (const TableEntry& e : kTables) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// These ids yield -1 in both directions without a log entry from the dispatch, unlike an unknown
// id on reading.
bool recognised_not_coded(unsigned id) { return id == 0x09 || id == 0x8001 || id == 0x813F; }

}  // namespace

// Null for an id that has no row.
const char* sidf_table_name(unsigned id) {
    const TableEntry* e = find_table(id);
    return e != nullptr ? e->name : nullptr;
}

int sidf_put_fldtbl(sidf* s, unsigned id, unsigned* written) {
    if (recognised_not_coded(id)) {
        if (written != nullptr) *written = 0;
        return -1;
    }
    const TableEntry* e = find_table(id);
    if (e == nullptr) return -1;
    return e->put(s, written);
}

// Returns 1 for a complete table or the end mark, 0 when more data is needed, and a negative value
// on error. `consumed` tells how far the buffer was used.
int sidf_get_fldtbl(sidf* s, unsigned* id, unsigned* consumed) {
    char* const start = s->bufptr;
    const std::uint32_t startLength = s->buflen;
    auto taken = [&] {
        if (consumed != nullptr) *consumed = static_cast<unsigned>(s->bufptr - start);
    };
    // A pending id means the last buffer ended inside that table. Its opening field was already
    // checked, so reading goes straight on with the fields.
    unsigned tableId = s->tbl_pending;
    const bool continuing = tableId != 0;

    if (!continuing) {
        s->tbl_rdcrc = s->crc != nullptr ? 0xFFFFFFFFu : 0;
        unsigned zeros = 0;
        while (s->buflen > 0 && at(s)[0] == 0 && zeros <= SIDF_MAX_ZERO_RUN) {
            advance(s, 1);
            ++zeros;
        }
        if (zeros > SIDF_MAX_ZERO_RUN) {
            log_fatal(SIDF_MSG_BAD_TABLE, 0u);
            *id = 0;
            taken();
            return -1;
        }
        // Undoes the zero skipping as well, so the caller can present the same bytes again with
        // more behind them.
        auto ended = [&] {
            s->bufptr = start;
            s->buflen = startLength;
            *id = 0;
            if (consumed != nullptr) *consumed = 0;
            return 0;
        };
        const unsigned char* p = at(s);
        unsigned fid = 0;
        const unsigned fidBytes = parse_fid(p, s->buflen, &fid);
        if (fidBytes == 0) return ended();
        // The end mark is a bare FID with neither size nor value, so it must be caught before a
        // size is parsed.
        if (fid == SIDF_END_MARK) {
            advance(s, fidBytes);
            *id = fid;
            taken();
            return 1;
        }
        unsigned size = 0;
        unsigned sizeBytes = 0;
        bool immediate = false;
        const int r = parse_size(p + fidBytes, s->buflen - fidBytes, fid, &size, &sizeBytes,
                                 &immediate);
        if (r == 0) return ended();
        // Summed in 64 bits, since a size near 4 GiB would wrap and pass the check. The 32-bit
        // total below relies on this.
        if (r > 0 && std::uint64_t{fidBytes} + sizeBytes + size > s->buflen) return ended();
        *id = fid;
        auto error = [&] {
            log_fatal(SIDF_MSG_BAD_TABLE, fid);
            taken();
            return -1;
        };
        if (r < 0) return error();
        const unsigned total = fidBytes + sizeBytes + size;
        // Taken before sidf_getsize for the same reason as in Loop::next. The opening field is
        // part of the table's CRC.
        if (s->crc != nullptr) s->tbl_rdcrc = chain_crc(s, s->tbl_rdcrc, p, total);
        sidf_getfid(s, &fid, nullptr);
        sidf_getsize(s, fid, &size);
        // The two value bytes are read next, so any other size has to be turned away first.
        if (size != 2) {
            advance(s, size);
            log_fatal(SIDF_MSG_BAD_OPENING_SIZE, size);
            return error();
        }
        const unsigned resync = at(s)[0] | (at(s)[1] << 8);
        advance(s, 2);
        if (resync != SIDF_RESYNC) {
            log_fatal(SIDF_MSG_BAD_RESYNC, resync);
            return error();
        }
        tableId = fid;
    }

    *id = tableId;
    if (recognised_not_coded(tableId)) {
        s->tbl_pending = 0;
        taken();
        return -1;
    }
    const TableEntry* e = find_table(tableId);
    if (e == nullptr) {
        log_fatal(SIDF_MSG_BAD_TABLE, tableId);
        s->tbl_pending = 0;
        taken();
        return -1;
    }
    // The reader receives a copy, so tableId stays intact for the checks after the call.
    unsigned readId = tableId;
    const int result = e->get(s, &readId);
    taken();
    if (result != 0) {
        s->tbl_pending = 0;
        return result;
    }
    if (continuing && tableId != SIDF_FULL_PATHS) {
        // Only the full paths may be cut more than once.
        log_fatal(SIDF_MSG_BAD_TABLE, tableId);
        s->tbl_pending = 0;
        return -1;
    }
    // The table is unfinished: the next call resumes it from here, with tbl_rdcrc carrying on.
    s->tbl_pending = tableId;
    return 0;
}
