// One framing buffer of a local safeset: a stream buffer of the session's buffer size
// (buf_create, so that a failed allocation is reported as every stream buffer's is) that
// holds one SIDF table alone, coded from the codec's record or decoded into it.
#pragma once

#include <cstdint>

#include "core/buffer.h"

struct sidf;

class FramingBuffer {
  public:
    explicit FramingBuffer(std::uint32_t size);
    ~FramingBuffer();
    FramingBuffer(const FramingBuffer&) = delete;
    FramingBuffer& operator=(const FramingBuffer&) = delete;

    // False when the buffer could not be made (or its size is 0).
    bool usable() const { return rec_ != nullptr && rec_->base != nullptr; }
    char* bytes() const { return rec_->base; }
    std::uint32_t size() const { return rec_->size; }

    // Codes table `id` at the start of the buffer: the bytes used, or 0 when the table
    // cannot be built or does not fit. With `pad` the rest of the buffer is zeroed and the
    // whole buffer counts.
    std::uint32_t encode(sidf* codec, unsigned id, bool pad);

    // Decodes the table at the start of the buffer into the codec's record: 1 with `id`, or
    // 0 (the codec's answer was not 1).
    int decode(sidf* codec, unsigned* id) const;

  private:
    buf_rec* rec_;
};
