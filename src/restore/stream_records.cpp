// The stream record handlers: each stream record's stored bytes go straight into a block of
// the pipeline, which deciphers, expands and writes them into the sub-stream the first
// record of the stream opened on the file being restored. The handlers keep the entry's size
// counters; they write no file data themselves.
#include "restore/stream_records.h"

#include <ostream>

#include "core/buffer.h"
#include "device/device_channel.h"
#include "device/sub_stream.h"
#include "diag/traceswitches.h"
#include "formats/sidf_codec.h"
#include "job/job_trace.h"
#include "jobtable/vprogress.h"
#include "recordlog/record_log.h"
#include "records/restore_request.h"
#include "records/restore_wide_state.h"
#include "restore/block_processor.h"
#include "restore/block_writer.h"
#include "restore/entry_records.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "restore/stream_error.h"
#include "session/safeset_data.h"
#include "session/safeset_input.h"

namespace {

// Compression indicator of a stream compressed as a whole: its header's uncompressed length
// is the stream's original size, and its records' pre-delta sizes do not count.
constexpr std::uint8_t kSrWholeStreamCompressed = 1;
// A SIDF stream type the restore refuses although the device layer has a place for it.
constexpr std::uint16_t kSrResourceData = 1;

// True when the pipeline runs on threads of its own (models 4 and 5): each record then
// takes its own block from the pool.
bool sr_threaded() {
    return RstGbl::pRestoreInfo != nullptr && RstGbl::pRestoreInfo->threadModel != 0;
}

// In the threaded models a sub-stream that one record holds whole is written on this thread
// when the pipeline holds nothing: handing it to the pipeline's threads would cost a wake-up
// and a wait each way for the work of one record, more than the work itself for a small
// file. Nothing being in flight, the writes keep their order; the record's block is kept for
// the next record, as the single-threaded model keeps its one. A longer sub-stream still goes
// through the threads.
bool sr_whole_and_drained(const strm_hdr& h) {
    if (rstThrds == nullptr || rstThrds->first == nullptr || h.stream_type_sequence != 1 ||
        h.stream_length.GetHigh() != 0 || rst_blocks_in_flight())
        return false;
    const std::uint32_t length = h.stream_length.GetLow();
    return length == h.stream_size || length == h.stream_original_size;
}

VProgress* sr_progress() {
    return RstGbl::pRestoreInfo != nullptr ? RstGbl::pRestoreInfo->progress : nullptr;
}

void sr_trace(const char* func, const char* text) {
    job::TraceRecord(motrace::tRST, func, [&](std::ostream& os) { os << text; });
}

void sr_trace_error(const char* func, const char* label, const VI18NError& e) {
    job::TraceRecord(motrace::tRST, func, [&](std::ostream& os) { os << label << e.what(); });
}

// The header handler does not hand the record on: in the threaded models its block goes
// back to the pool, or the pool would run dry after as many refused streams as it holds.
// The single-threaded model's one block stays with the driver.
int sr_drop_current_block(int result) {
    if (!sr_threaded() || rstRsb == nullptr) return result;
    csl::RStreamBlockPtr block = std::move(rstRsb);
    rstRsb = nullptr;
    try {
        if (bufferPool != nullptr) bufferPool->push(block);
    } catch (const csl::StreamError&) {
        // A stopped pool: the restore is ending and the block goes with the pool.
    }
    return result;
}

// The entry cannot take its streams: its file is closed without its new data and forgotten,
// and the rest of the entry is passed over. The interpreter then passes over the next entry's
// header as well, so the entry's stream state is reset here: the streams it
// already wrote must not count as the next entry's (a running CRC carried over would fail
// the next file's check).
int sr_skip_entry() {
    rst_discard_entry();
    rst_reset_entry_streams();
    return sr_drop_current_block(0);
}

// Opens the sub-stream the first record of a stream names. 1 opened; 0 the device refused
// it (file closed); -1 a stream type the restore refuses.
int sr_open_substream(const strm_hdr& h) {
    // The entry's original size adds the whole stream's: the streams before it count too.
    if (h.stream_compression == kSrWholeStreamCompressed) totStreamOrigSize += h.stream_uncompressed_length;
    subStreamInfo info;
    if (h.stream_type == kSrResourceData || !subStreamInfoFromHeader(h, info)) {
        sr_trace("rst_strmhdr", "Stream type not restorable");
        return -1;
    }
    if (info.seq == kStreamData && h.stream_compression == kSrWholeStreamCompressed)
        dataStreamOrigSize = h.stream_uncompressed_length;
    // A stream of an entry whose file was not made (a stream straight after the full path)
    // has nowhere to go.
    if (RstGbl::chan == nullptr || RstGbl::strm == nullptr ||
        dev_opensubstream(RstGbl::chan, RstGbl::strm, &info) < 1)
        return 0;
    substrm = info.seq;
    return 1;
}

void sr_add_sizes(const strm_hdr& h) {
    const bool whole = h.stream_compression == kSrWholeStreamCompressed;
    if (h.stream_type == 0) {
        if (!whole) dataStreamOrigSize += h.stream_original_size;
        dataStreamCompSize += h.stream_size;
    }
    if (!whole) totStreamOrigSize += h.stream_original_size;
    totStreamDeltaSize += h.stream_expanded_size;
    totStreamCompSize += h.stream_size;
    if (VProgress* progress = sr_progress()) progress->AddTotalBytes(VBigInt(h.stream_original_size));
}

// Runs the single-threaded model's chain over the current block on this thread. An error
// the engine or the cipher raises is shown as a pipeline thread shows it, and fails the
// record.
int sr_process_here(csl::RStreamBlock& block) {
    if (rstThrds == nullptr || rstThrds->first == nullptr) return -1;
    try {
        // The split model's processing chain leaves the block to its writing chain.
        if (rstThrds->first->process(&block) < 1) return -1;
        return rstThrds->second != nullptr && rstThrds->second->process(&block) < 1 ? -1 : 1;
    } catch (const csl::StreamError&) {
        throw;
    } catch (VI18NError& e) {
        e.LogShow();
    } catch (VI18NError* e) {
        e->LogShow();
        delete e;
    }
    return -1;
}

}  // namespace

void rst_reset_entry_streams() {
    for (std::uint32_t& value : RstGbl::strmval) value = kRstStreamCrcUnused;
    dataStreamOrigSize = VBigInt();
    dataStreamCompSize = VBigInt();
    totStreamOrigSize = VBigInt();
    totStreamDeltaSize = VBigInt();
    totStreamCompSize = VBigInt();
    substrm = 0;
}

bool rst_blocks_in_flight() {
    // A block goes back to the pool only once the last stage is done with it: with every
    // block there but the one this thread holds, nothing is waiting to be written.
    if (bufferPool == nullptr) return true;
    const std::uint32_t held = rstRsb != nullptr ? 1 : 0;
    return bufferPool->size() + held < bufferPool->capacity();
}

int rst_close_substream() {
    if (substrm == 0) return 1;
    // Not released by the writer, or released by a failing pipeline thread: what was queued
    // was not all written.
    if (sr_threaded() && !rst_end_substream()) throw csl::StreamWriteError();
    if (RstGbl::chan == nullptr || RstGbl::strm == nullptr ||
        dev_closesubstream(RstGbl::chan, RstGbl::strm) < 1)
        return -1;
    substrm = 0;
    return 1;
}

int rst_readstreamdata(ssi* in, int) {
    try {
        if (sr_threaded()) {
            // A block that was never handed on is still ours: it is used again.
            if (rstRsb == nullptr) {
                if (bufferPool == nullptr) return -1;
                rstRsb = bufferPool->pop();
            }
        }
        if (rstRsb == nullptr) return -1;
        rstRsb->init();
        const std::uint32_t size = in->sidf->smh.stream_size;
        if (size == 0) return 1;
        auto* input = static_cast<buf_rec*>(rstRsb->ibuf);
        // One record fills at most one input buffer; a larger stored size is damage, and is
        // refused before a byte is read.
        if (input == nullptr) return -1;
        if (size > input->space) {
            sr_trace("rst_readstreamdata", "Stream record larger than a block");
            csl::log_record_beyond_buffer(size, input->space);
            return -1;
        }
        unsigned got = 0;
        if (ss_get_sidfdata(in->ss, input->end, size, &got) < 1 || got != size) return -1;
        ss_took_in(input, got);
        return 1;
    } catch (const csl::StreamError& e) {
        sr_trace_error("rst_readstreamdata", "Stream error: ", e);
        return -1;
    }
}

int rst_strmhdr(sidf* record, logopt* log) {
    if (log_strm_hdr(record, log) < 1) return sr_drop_current_block(-1);
    const strm_hdr& h = record->smh;
    try {
        if (h.stream_type_sequence == 1) {
            if (rst_close_substream() < 1) return sr_drop_current_block(-1);
            const int opened = sr_open_substream(h);
            if (opened < 0) return sr_drop_current_block(-1);
            if (opened == 0) return sr_skip_entry();
        } else if (substrm == 0) {
            // No sub-stream to go to. Without a file the entry has nothing to lose and is
            // passed over; an open file is not closed over whatever it replaces, as the
            // safeset is damaged: a stream that does not begin with its first record.
            if (RstGbl::strm == nullptr) return sr_skip_entry();
            sr_trace("rst_strmhdr", "Stream without its first record");
            return sr_drop_current_block(-1);
        }
        sr_add_sizes(h);
        return 1;
    } catch (const csl::StreamError& e) {
        sr_trace_error("rst_strmhdr", "Stream error: ", e);
        return sr_drop_current_block(-1);
    }
}

int rst_strmdata(sidf* record, char*, unsigned, logopt*) {
    try {
        if (rstRsb == nullptr) return -1;
        const strm_hdr& h = record->smh;
        csl::RStreamBlock& block = *rstRsb;
        block.kind = csl::kBlockData;
        block.stream_size = h.stream_size;
        block.stream_expanded_size = h.stream_expanded_size;
        block.stream_original_size = h.stream_original_size;
        block.block_map = h.block_map;
        for (int k = 0; k < csl::kStreamSubBlocks; ++k) block.block_len[k] = h.block_lengths[k];
        block.stream_type = h.stream_type;
        block.stream_format = h.stream_format;
        block.stream_type_sequence = static_cast<std::int32_t>(h.stream_type_sequence);
        block.stream_compression = h.stream_compression;
        block.block_size = h.block_size;
        if (sr_threaded() && !sr_whole_and_drained(h)) {
            if (queueIn == nullptr) return -1;
            queueIn->push(rstRsb);
            // The block belongs to the pipeline now; the next record takes another.
            rstRsb.reset();
        } else if (sr_process_here(block) < 1) {
            return -1;
        }
        if (VProgress* progress = sr_progress(); progress != nullptr && progress->IsCancelled())
            return -1;
        return 1;
    } catch (const csl::StreamError& e) {
        sr_trace_error("rst_strmdata", "Stream exception: ", e);
        return -1;
    }
}

int rst_strmtlr(sidf* record, logopt* log) {
    return log_strm_tlr(record, log) < 1 ? -1 : 1;
}
