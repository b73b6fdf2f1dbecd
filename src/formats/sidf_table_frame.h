// The frame every SIDF table writer and reader follows, shared by the table files of the
// codec: the writer codes the opening field, field 1, the record's fields and the closing
// field, stopping at the first field that does not fit; the reader loop skips zero fill,
// reads fields into the record through a table-specific handler and ends on the closing FID.
#pragma once

#include <cstdint>
#include <string>

#include "formats/sidf_codec.h"

namespace sidf_frame {

// The fewest bytes (1 to 4) that hold a 32-bit value, by the FID byte-count rule.
unsigned min_bytes(std::uint32_t value);

class TableWriter {
public:
    // Starts a table: table length 0, the CRC started unless the table is continued, the
    // opening field, and field 1 when the table carries it.
    TableWriter(sidf* s, unsigned id, bool withOffsetWord);
    // Goes on with the fields of a table started in an earlier call.
    explicit TableWriter(sidf* s) : s_(s), id_(0), start_(s->bufptr) {}

    // dsc n: the low `size` bytes of the value.
    void dsc(unsigned fid, std::uint64_t value, unsigned size);
    // dsc min: the fewest bytes (1 to 4).
    void dsc_min(unsigned fid, std::uint32_t value) { dsc(fid, value, min_bytes(value)); }
    // dsc 1-2: one byte below 256, else two.
    void dsc_12(unsigned fid, std::uint32_t value) { dsc(fid, value, value < 256 ? 1 : 2); }
    // A text with its terminating NUL.
    void text(unsigned fid, const char* text);
    void text(unsigned fid, const std::string& text);
    // The 16-byte date.
    void date(unsigned fid, const isotime& t);
    // A 64-bit value in the fewest bytes (at least one).
    void big(unsigned fid, const VBigInt& v);
    // `count` 16-bit values.
    void array16(unsigned fid, const std::uint16_t* values, unsigned count);
    // Codes raw value bytes.
    void bytes(unsigned fid, const void* value, unsigned size);

    bool ok() const { return ok_; }
    // After a failed field the rest of the buffer is zero-filled. 1 complete (the closing
    // field written), 0 continued; `written` gets the bytes this call took.
    int finish(unsigned* written);
    // The table failed at an earlier field: zero fill and 0.
    int fail(unsigned* written);

    sidf* codec() const { return s_; }
    unsigned id() const { return id_; }

private:
    sidf* s_;
    unsigned id_;
    char* start_;
    bool ok_ = true;
};

// The value bytes of one field read from a stream, decoded into record members. A value
// that cannot be held by its member (longer than its array, more significant bytes than its
// width) marks the field as failed and leaves the member untouched. Size 0 is the coded
// form of a zero number or an empty text (the zero rule) and clears the member.
class Field {
public:
    Field(unsigned fid, unsigned size, const unsigned char* value)
        : fid(fid), size(size), value_(value) {}

    template <class T>
    void number(T& member) {
        std::uint64_t v = 0;
        if (decode(sizeof(T), v)) member = static_cast<T>(v);
    }
    void text(char* array, unsigned capacity);
    void string(std::string& member);
    void date(isotime& member);
    void big(VBigInt& member);
    void array16(std::uint16_t* array, unsigned capacity);

    const unsigned fid;
    const unsigned size;
    bool failed = false;

private:
    // The value as an unsigned number of at most `width` significant bytes.
    bool decode(unsigned width, std::uint64_t& v);

    const unsigned char* value_;
};

// What a reader's handler did with a field.
enum class Taken { yes, unknown };

// The record-reader loop. `handler(Field&)` reads the fields it knows into the record;
// `closing` ends the table and names it in messages. Result 1, 0 (buffer ended; the fields
// read stay in the record) or -1 (messages logged).
template <class Handler>
int read_fields(sidf* s, unsigned closing, Handler&& handler);

// The loop's parts that do not depend on the handler.
enum class Step { field, closed, ended, error };
struct Loop {
    sidf* s;
    unsigned closing;
    unsigned fid = 0;
    unsigned size = 0;
    const unsigned char* value = nullptr;
    // Reads up to the next field and its size; `field` leaves its value at `value`.
    Step next();
    // Moves past the value after the handler and logs an unknown or refused field; false
    // when the table fails.
    bool done(bool known, bool failed);
};

template <class Handler>
int read_fields(sidf* s, unsigned closing, Handler&& handler) {
    Loop loop{s, closing};
    for (;;) {
        switch (loop.next()) {
            case Step::closed:
                return 1;
            case Step::ended:
                return 0;
            case Step::error:
                return -1;
            case Step::field:
                break;
        }
        Field field(loop.fid, loop.size, loop.value);
        const bool known = handler(field) == Taken::yes;
        if (!loop.done(known, field.failed)) return -1;
    }
}

}  // namespace sidf_frame
