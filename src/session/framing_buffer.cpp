// Framing buffers.
#include "session/framing_buffer.h"

#include <cstring>

#include "formats/sidf_codec.h"

FramingBuffer::FramingBuffer(std::uint32_t size)
    : rec_(static_cast<buf_rec*>(buf_create(nullptr, size))) {}

FramingBuffer::~FramingBuffer() { buf_remove(rec_); }

std::uint32_t FramingBuffer::encode(sidf* codec, unsigned id, bool pad) {
    if (!usable()) return 0;
    sidf_set_buffer(codec, rec_->base, rec_->size);
    unsigned used = 0;
    const int result = sidf_put_fldtbl(codec, id, &used);
    sidf_set_buffer(codec, nullptr, 0);
    if (result < 1 || used == 0 || used > rec_->size) {
        // A framing table stands alone in its buffer and is never continued: a table that
        // did not fit must not leave the codec half-way through it, or the next table would
        // be coded as its continuation.
        codec->tbl_done = 0;
        codec->tbl_len = 0;
        codec->tbl_crc = 0;
        return 0;
    }
    if (!pad) return used;
    std::memset(rec_->base + used, 0, rec_->size - used);
    return rec_->size;
}

int FramingBuffer::decode(sidf* codec, unsigned* id) const {
    if (!usable()) return 0;
    // A framing table starts its buffer: nothing cut at the end of an earlier buffer goes on
    // in it.
    codec->tbl_pending = 0;
    sidf_set_buffer(codec, rec_->base, rec_->size);
    unsigned table = 0;
    unsigned used = 0;
    const int result = sidf_get_fldtbl(codec, &table, &used);
    sidf_set_buffer(codec, nullptr, 0);
    if (result != 1) {
        codec->tbl_pending = 0;
        return 0;
    }
    *id = table;
    return 1;
}
