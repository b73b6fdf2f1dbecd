// The processing and writing threads of the restore pipeline.
#include "restore/pipeline_threads.h"

#include <cerrno>

#include "core/precondition.h"
#include "diag/module_table.h"
#include "restore/buffer_pool.h"
#include "restore/restore_wide_state.h"
#include "restore/stream_error.h"

namespace csl {

namespace {

void log_rest(int id) {
    I18NMessage::Message::LogMsg(id, msg_mod2str(kPipelineThreadModule),
                                 I18NMessage::SeverityError);
}

// Passes blocks from `in` through `chain` to `out` until an end-of-restore marker or the
// stop flag; markers are signalled on `waiter` when there is one. Throws what the queues
// and the chain throw, and StreamWriteError for a stage that failed.
void pass_blocks(ThreadRunnable& self, RBlockProcessor& chain, RStreamBlockQueue& in,
                 RStreamBlockQueue& out, StreamWaiter* waiter) {
    while (!self.mayStop()) {
        RStreamBlockPtr block = in.pop();
        const std::int32_t kind = block->kind;
        if (kind == kBlockData && chain.process(block.get()) < 1) throw StreamWriteError();
        out.push(block);
        if (waiter != nullptr && (kind == kBlockEndSubStream || kind == kBlockEndRestore))
            waiter->finished();
        if (kind == kBlockEndRestore) return;
    }
}

// After a failure: the waiter is released with the failure mark, then both queues stop.
void clean_up(StreamWaiter* waiter, RStreamBlockQueue& first, RStreamBlockQueue& second) {
    try {
        if (waiter != nullptr) waiter->failed();
        first.stop();
        second.stop();
        return;
    } catch (VI18NError* e) {
        delete e;  // a semaphore or lock failure; reported below as the system error
    } catch (...) {
    }
    const int error = errno;
    log_rest(kPipelineCleanUpFailedMessage);
    VI18NSystemError(kPipelineThreadModule, static_cast<unsigned>(error)).LogShow();
}

// A thread body: blocks from `in` through `chain` to `out` until the end; on a failure its
// report (none for a StreamError when `quiet`: the party that caused it has reported it),
// then the clean-up. `ready` is false when the body lacks what it needs.
void run_stage(ThreadRunnable& self, bool ready, const char* condition, RBlockProcessor* chain,
               RStreamBlockQueue& in, RStreamBlockQueue& out, StreamWaiter* waiter, bool quiet) {
    try {
        qk::require(ready, condition);
        pass_blocks(self, *chain, in, out, waiter);
        return;
    } catch (StreamError& e) {
        // A queue stopped after the operator's cancel is the cancel, which was said.
        const bool cancelled = operatorCancelled && dynamic_cast<StreamQueueError*>(&e) != nullptr;
        if (!quiet && !cancelled) e.LogShow();
    } catch (VI18NError& e) {
        e.LogShow();
    } catch (VI18NError* e) {
        e->LogShow();
        delete e;
    } catch (...) {
        log_rest(kPipelineUnknownErrorMessage);
    }
    clean_up(waiter, in, out);
}

}  // namespace

RBlockProcessorThread::RBlockProcessorThread(RBlockProcessor* processor,
                                             RStreamBlockWriterContext* writerContext)
    : m_processor(processor), m_writerContext(writerContext) {}

std::string RBlockProcessorThread::getDisplayName() const {
    return "RBlockProcessorThread";
}

void RBlockProcessorThread::run() {
    RStreamBlockQueue& in = *getRInQueue();
    RStreamBlockQueue& out = m_writerContext != nullptr ? *getRBufferPool() : *getROutQueue();
    StreamWaiter* waiter = m_writerContext != nullptr ? &m_writerContext->waiter : nullptr;
    run_stage(*this, m_processor != nullptr, "0 != m_processor", m_processor, in, out, waiter,
              false);
}

RStreamWriterThread::RStreamWriterThread(RBlockProcessor* writer,
                                         RStreamBlockWriterContext* writerContext)
    : m_writer(writer), m_writerContext(writerContext) {}

std::string RStreamWriterThread::getDisplayName() const {
    return "RStreamWriterThread";
}

void RStreamWriterThread::run() {
    StreamWaiter* waiter = m_writerContext != nullptr ? &m_writerContext->waiter : nullptr;
    // Its own write failure is reported by the channel that failed, and a queue stopped under
    // it by the processing thread that failed.
    run_stage(*this, m_writer != nullptr && waiter != nullptr, "0 != m_writer && 0 != m_pRSBWC",
              m_writer, *getROutQueue(), *getRBufferPool(), waiter, true);
}

}  // namespace csl
