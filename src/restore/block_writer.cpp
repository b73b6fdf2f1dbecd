// The writing stage: plain records are written as they are; delta records rebuild a span
// of sub-blocks around the unchanged ones and read the whole span back for the CRC.
#include "restore/block_writer.h"

#include <algorithm>

#include "core/buffer.h"
#include "core/crc.h"
#include "core/precondition.h"
#include "device/device_channel.h"
#include "jobtable/vprogress.h"
#include "records/restore_wide_state.h"
#include "records/restore_request.h"

namespace csl {

namespace {

constexpr int kSeekFromCurrent = 1;
// dev_write's answer for a write that succeeded with a warning.
constexpr int kWriteWarning = 2;

// Adds n bytes to the request's progress; true when the job was cancelled.
bool cancelled_after(std::uint32_t n) {
    VProgress* progress = RstGbl::pRestoreInfo != nullptr ? RstGbl::pRestoreInfo->progress
                                                          : nullptr;
    return progress != nullptr && progress->AddBytes(n);
}

// The running CRC of the stream type taken over `n` bytes; none leaves it as it is.
void chain_crc(std::uint16_t type, const char* d, std::uint32_t n) {
    if (n == 0) return;
    RstGbl::strmval[type] = crc_calculate(RstGbl::strmcrc, d, n, RstGbl::strmval[type]);
}

}  // namespace

RStreamBlockWriterContext::RStreamBlockWriterContext(RstGbl* restore)
    : restore(restore), readBack(buf_create(nullptr, kReadBackSize)) {}

RStreamBlockWriterContext::~RStreamBlockWriterContext() {
    buf_remove(readBack);
}

RStreamBlockWriter::RStreamBlockWriter(RStreamBlockWriterContext* context)
    : m_context(context) {}

int RStreamBlockWriter::process(RStreamBlock* rsb) {
    qk::require(rsb != nullptr, "0 != rsb");
    qk::require(m_context != nullptr, "0 != m_pRSBWC");
    // The type indexes the running CRCs; the stored header may name any number.
    if (rsb->stream_type >= kRstStreamTypes) return -1;
    const auto* data = static_cast<const buf_rec*>(rsb->data);
    const char* d = data != nullptr && data->length > 0 ? data->data : nullptr;
    const std::uint32_t len = d != nullptr ? data->length : 0;
    if (rsb->stream_format == kFormatDeltaBlock &&
        rsb->stream_expanded_size != rsb->stream_original_size)
        return writeDelta(*rsb, d, len);
    return writePlain(*rsb, d, len);
}

int RStreamBlockWriter::writePlain(RStreamBlock& block, const char* d, std::uint32_t len) {
    chain_crc(block.stream_type, d, len);
    unsigned written = 0;
    const int rc = dev_write(RstGbl::chan, RstGbl::strm, d, len, &written);
    if (rc == kWriteWarning && RstGbl::pRestoreInfo != nullptr)
        ++RstGbl::pRestoreInfo->totals.warnings;
    // The channel reports its own failures; a failed write must not count as written.
    if (rc < 1 || written != len) return -1;
    if (cancelled_after(len)) return -1;
    return 1;
}

int RStreamBlockWriter::writeDelta(RStreamBlock& block, const char* d, std::uint32_t len) {
    // The span is read back whole, so it must fit the read-back buffer.
    const std::uint32_t span = std::uint32_t{block.block_size} * kStreamSubBlocks;
    auto* back = static_cast<buf_rec*>(m_context->readBack);
    if (back == nullptr || span > back->size) return -1;

    // The record covers its original size of the file: the last record of a file covers
    // less than a whole span, and the file ends where the record ends.
    const std::uint32_t covered =
        block.stream_original_size != 0 && block.stream_original_size < span
            ? block.stream_original_size
            : span;
    std::uint32_t remaining = len;
    std::uint32_t total = 0;
    int bit = 0;
    while (bit < kStreamSubBlocks && total < covered) {
        const bool set = (block.block_map >> bit & 1u) != 0;
        int run = 1;
        while (bit + run < kStreamSubBlocks && ((block.block_map >> (bit + run) & 1u) != 0) == set)
            ++run;
        bit += run;
        const std::uint32_t bytes =
            std::min(static_cast<std::uint32_t>(run) * block.block_size, covered - total);
        if (!set) {
            // Unchanged sub-blocks stay as the file holds them.
            if (dev_seek(RstGbl::chan, RstGbl::strm, bytes, kSeekFromCurrent) < 1) return -1;
            total += bytes;
            if (cancelled_after(bytes)) return -1;
            continue;
        }
        const std::uint32_t n = remaining < bytes ? remaining : bytes;
        unsigned written = 0;
        if (dev_write(RstGbl::chan, RstGbl::strm, d, n, &written) < 1 || written != n) return -1;
        remaining -= n;
        if (d != nullptr) d += n;
        total += n;
        if (cancelled_after(n)) return -1;
    }
    if (remaining != 0) return -1;

    if (dev_seek(RstGbl::chan, RstGbl::strm, -std::int64_t{total}, kSeekFromCurrent) < 1)
        return -1;
    buf_reset(back);
    unsigned got = 0;
    dev_read(RstGbl::chan, RstGbl::strm, back->end, total, &got, nullptr);
    if (dev_error(RstGbl::chan, RstGbl::strm) != 0 || got > total) return -1;
    back->end += got;
    back->length += got;
    back->space -= got;
    chain_crc(block.stream_type, back->data, got);
    // A span that reaches past the end of a new file reads back short: the next record
    // starts after the whole span all the same.
    if (got < total &&
        dev_seek(RstGbl::chan, RstGbl::strm, std::int64_t{total - got}, kSeekFromCurrent) < 1)
        return -1;
    return 1;
}

int RStreamBlockWriter::reset(RStreamContext*) {
    return 1;
}

}  // namespace csl
