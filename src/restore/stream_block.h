// csl::RStreamBlock: one block of the restore pipeline. It carries the stored bytes of one
// stream-data record (or, as a marker, only a kind) from the record handler through the
// processing stage to the writing stage, and goes back to the pool afterwards.
#pragma once

#include <cstdint>
#include <memory>

namespace csl {

// What a block carries.
inline constexpr std::int32_t kBlockData = 0;          // one stream-data record
inline constexpr std::int32_t kBlockEndSubStream = 1;  // the current sub-stream ends
inline constexpr std::int32_t kBlockEndRestore = 2;    // the restore ends

// Stream format 3, "Delta block": sub-blocks compressed one by one, which may carry a delta.
inline constexpr std::uint16_t kFormatDeltaBlock = 3;
// Compression indicator of a stream whose records name their coder in each sub-block (the
// adaptive engine); any other indicator is read with 12-bit LZW.
inline constexpr std::uint8_t kCompressionAdaptive = 5;

// Bytes of a block's input and output buffers: one stored record and its expansion.
inline constexpr std::uint32_t kStreamBlockBufferSize = 32768;
// Sub-blocks a record can hold: one per bit of the block map.
inline constexpr int kStreamSubBlocks = 32;

class RStreamBlock {
  public:
    // Creates the two 32,768-byte buffers and a view without storage; `data` null. A buffer
    // that cannot be created stays null, and the buffer functions fail on it.
    RStreamBlock();
    virtual ~RStreamBlock();
    RStreamBlock(const RStreamBlock&) = delete;
    RStreamBlock& operator=(const RStreamBlock&) = delete;

    // Empties the three buffers and points `data` at `ibuf`: ready for a new record.
    virtual void init();

    void* ibuf = nullptr;  // stored (enciphered, compressed) bytes of the record
    void* obuf = nullptr;  // expanded bytes
    void* data = nullptr;  // ibuf or obuf: what the writing stage writes
    void* view = nullptr;  // a view of ibuf, consumed sub-block by sub-block
    std::int32_t kind = kBlockData;
    // Copies of the record's stream header fields.
    std::uint32_t stream_size = 0;  // bytes in ibuf; after expansion, bytes in obuf
    std::uint32_t stream_expanded_size = 0;
    std::uint32_t stream_original_size = 0;
    std::uint32_t block_map = 0;  // bit i: sub-block i is present
    // Entry k: stored length of the k-th present sub-block (ascending bits); the processing
    // stage replaces it with the expanded length.
    std::uint16_t block_len[kStreamSubBlocks] = {};
    std::uint16_t stream_type = 0;
    std::uint16_t stream_format = 0;
    std::int32_t stream_type_sequence = 0;  // 1: first record of a stream
    std::uint8_t stream_compression = 0;
    std::uint16_t block_size = 0;  // bytes of one sub-block after expansion
};

using RStreamBlockPtr = std::shared_ptr<RStreamBlock>;

}  // namespace csl
