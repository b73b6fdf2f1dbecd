// The bodies of the pipeline threads: csl::RBlockProcessorThread runs a chain over the in
// queue (processing and writing in the combined model, processing only in the split model)
// and csl::RStreamWriterThread runs the writing chain over the out queue.
//
// A thread ends after it passed on an end-of-restore marker, when its stop flag is set
// before a pop, or after a failure. On a failure it logs what went wrong, marks the writer
// context's waiter as failed (releasing a producer waiting for a sub-stream) and stops the
// queues it works on, so that every other party leaves its next pop or push with
// StreamQueueError instead of waiting for ever. Nothing cancels a thread: whoever started it
// ends it by a marker or by stopping the queues, then joins it.
#pragma once

#include <string>

#include "os/threading.h"
#include "restore/block_processor.h"
#include "restore/block_writer.h"

namespace csl {

// Module number of the threads' own messages ("REST").
inline constexpr int kPipelineThreadModule = 12;
inline constexpr int kPipelineUnknownErrorMessage = 4578;
inline constexpr int kPipelineCleanUpFailedMessage = 8245;

class RBlockProcessorThread : public ThreadRunnable {
  public:
    // With a writer context the thread also writes: blocks go back to the pool and markers
    // are signalled on the context's waiter. Without one they go on to the out queue.
    RBlockProcessorThread(RBlockProcessor* processor, RStreamBlockWriterContext* writerContext);

    std::string getDisplayName() const override;
    void run() override;

  private:
    RBlockProcessor* m_processor;
    RStreamBlockWriterContext* m_writerContext;
};

class RStreamWriterThread : public ThreadRunnable {
  public:
    RStreamWriterThread(RBlockProcessor* writer, RStreamBlockWriterContext* writerContext);

    std::string getDisplayName() const override;
    void run() override;

  private:
    RBlockProcessor* m_writer;
    RStreamBlockWriterContext* m_writerContext;
};

}  // namespace csl
