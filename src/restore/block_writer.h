// The writing stage csl::RStreamBlockWriter and its context: writes a block's bytes into
// the open sub-stream of the file being restored, keeps the running stream CRC of the
// block's stream type and reports progress.
//
// The running CRC of a stream type is a chain: each record's CRC is seeded with the value
// the previous record left (empty records leave it alone). The stream trailers hold this
// value, so it depends on where the records begin and end, and is not the CRC of the
// stream as a whole.
#pragma once

#include <cstdint>

#include "restore/block_processor.h"
#include "restore/stream_waiter.h"

class RstGbl;

namespace csl {

class RStreamBlockWriterContext {
  public:
    // Bytes of the read-back buffer; a delta record's span (32 sub-blocks) must fit.
    static constexpr std::uint32_t kReadBackSize = 32768;

    // The restore's state: channel, file, CRC generator, running CRCs and request.
    explicit RStreamBlockWriterContext(RstGbl* restore);
    virtual ~RStreamBlockWriterContext();
    RStreamBlockWriterContext(const RStreamBlockWriterContext&) = delete;
    RStreamBlockWriterContext& operator=(const RStreamBlockWriterContext&) = delete;

    RstGbl* restore;
    void* readBack;  // data buffer of kReadBackSize bytes
    // Signalled once per marker block by the stage that writes.
    StreamWaiter waiter;
};

class RStreamBlockWriter : public RBlockProcessor {
  public:
    explicit RStreamBlockWriter(RStreamBlockWriterContext* context);

    // -1 for a failed write, seek or read-back, a stream type without a running CRC, a delta
    // record whose data does not match its map or whose span does not fit the read-back
    // buffer, or a cancellation reported by the progress object.
    int process(RStreamBlock* rsb) override;
    int reset(RStreamContext* rsc) override;

  private:
    int writePlain(RStreamBlock& block, const char* d, std::uint32_t len);
    int writeDelta(RStreamBlock& block, const char* d, std::uint32_t len);

    RStreamBlockWriterContext* m_context;
};

}  // namespace csl
