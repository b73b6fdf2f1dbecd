// The chain, the processing stage and the pass-through stage.
#include "restore/block_processor.h"

#include <bit>

#include "core/buffer.h"
#include "core/precondition.h"
#include "restore/stream_error.h"

namespace csl {

namespace {

// Calls `step` on each stage in order: the first answer below 1, else the last answer (1 for
// no stage).
template <class Step>
int each_stage(const std::vector<std::unique_ptr<RBlockProcessor>>& stages, Step step) {
    int result = 1;
    for (const auto& stage : stages) {
        result = step(*stage);
        if (result < 1) return result;
    }
    return result;
}

}  // namespace

int RCompositeBlockProcessor::process(RStreamBlock* rsb) {
    qk::require(rsb != nullptr, "0!= rsb");
    return each_stage(m_stages, [rsb](RBlockProcessor& stage) { return stage.process(rsb); });
}

int RCompositeBlockProcessor::reset(RStreamContext* rsc) {
    qk::require(rsc != nullptr, "0 != rsc");
    return each_stage(m_stages, [rsc](RBlockProcessor& stage) { return stage.reset(rsc); });
}

void RCompositeBlockProcessor::add(RBlockProcessor* rbp) {
    qk::require(rbp != nullptr, "0 != rbp");
    std::unique_ptr<RBlockProcessor> stage(rbp);  // deleted should the list fail to grow
    m_stages.push_back(std::move(stage));
}

RStreamBlockProcessor::RStreamBlockProcessor(RStreamBlockProcessorContext* context)
    : m_context(context) {}

namespace {

// The record holds together: the stored lengths of its present sub-blocks add up to its
// stored size, which the input buffer holds, and its expansion fits the output buffer. The
// stored header is outside input; a record that breaks this would make the stage read past
// the stored bytes or expand past the buffer. A record larger than a buffer is named with
// both sizes: nothing else would tell the operator why the restore ended.
bool record_holds_together(const RStreamBlock& block) {
    const auto* in = static_cast<const buf_rec*>(block.ibuf);
    const auto* out = static_cast<const buf_rec*>(block.obuf);
    if (in == nullptr || out == nullptr) return false;
    if (block.stream_size > in->size) {
        log_record_beyond_buffer(block.stream_size, in->size);
        return false;
    }
    if (block.stream_expanded_size > out->size) {
        log_record_beyond_buffer(block.stream_expanded_size, out->size);
        return false;
    }
    const int present = std::popcount(block.block_map);
    std::uint64_t stored = 0;
    for (int k = 0; k < present; ++k) stored += block.block_len[k];
    return stored == block.stream_size && block.stream_size <= in->length &&
           block.stream_expanded_size <= out->size;
}

}  // namespace

int RStreamBlockProcessor::process(RStreamBlock* rsb) {
    qk::require(rsb != nullptr, "0 != rsb");
    qk::require(m_context != nullptr && m_context->engine != nullptr, "0 != m_pRSBPC->engine");
    if (!record_holds_together(*rsb)) return -1;
    compression::DecompressionEngine& engine = *m_context->engine;
    if (rsb->stream_type_sequence == 1)
        engine.restart(rsb->stream_compression == kCompressionAdaptive
                           ? compression::kAlgorithmAdaptive
                           : compression::kAlgorithmLZW12);

    buf_map(rsb->view, rsb->ibuf);
    buf_setdata(rsb->view, rsb->stream_size);
    buf_reset(rsb->obuf);
    auto* view = static_cast<buf_rec*>(rsb->view);
    auto* out = static_cast<buf_rec*>(rsb->obuf);

    int k = 0;
    for (int bit = 0; bit < kStreamSubBlocks; ++bit) {
        if ((rsb->block_map & (1u << bit)) == 0) continue;
        const std::uint32_t length = rsb->block_len[k];
        char* p = view->length > 0 ? view->data : nullptr;
        if (m_context->cipher != nullptr &&
            m_context->cipher->crypt(reinterpret_cast<signed char*>(p), length) < 1)
            return -1;
        const std::uint32_t left = rsb->stream_expanded_size - out->length;
        const std::uint32_t capacity = left < rsb->block_size ? left : rsb->block_size;
        const unsigned n = rsb->stream_format == kFormatDeltaBlock
                               ? engine.decompressBlock(p, length, out->end, capacity)
                               : engine.processStreamChunk(p, length, out->end, capacity);
        if (n <= out->space) {
            out->end += n;
            out->length += n;
            out->space -= n;
        }
        if (view->length >= length) {
            view->data += length;
            view->length -= length;
        }
        rsb->block_len[k] = static_cast<std::uint16_t>(n);
        ++k;
    }
    rsb->data = rsb->obuf;
    rsb->stream_size = out->length;
    return 1;
}

int RStreamBlockProcessor::reset(RStreamContext*) {
    return 1;
}

int RNullStreamBlockProcessor::process(RStreamBlock* rsb) {
    qk::require(rsb != nullptr, "0 != rsb");
    rsb->data = rsb->ibuf;
    return 1;
}

int RNullStreamBlockProcessor::reset(RStreamContext*) {
    return 1;
}

}  // namespace csl
