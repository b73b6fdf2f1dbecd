// csl::RStreamBlock: the buffers of one pipeline block.
#include "restore/stream_block.h"

#include "core/buffer.h"

namespace csl {

RStreamBlock::RStreamBlock()
    : ibuf(buf_create(nullptr, kStreamBlockBufferSize)),
      obuf(buf_create(nullptr, kStreamBlockBufferSize)),
      view(buf_create(nullptr, 0)) {}

// `data` is not removed here: init() points it at ibuf, so it is a second name for a buffer
// already released.
RStreamBlock::~RStreamBlock() {
    buf_remove(ibuf);
    buf_remove(obuf);
    buf_remove(view);
}

void RStreamBlock::init() {
    buf_reset(ibuf);
    buf_reset(obuf);
    buf_reset(view);
    data = ibuf;
}

}  // namespace csl
