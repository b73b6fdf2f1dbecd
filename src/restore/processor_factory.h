// csl::RBlockProcessorFactory: composes the chain of stages for each way the pipeline runs.
//
//   mode  stages                       used by
//   0     processing stage, writer     the record handler itself (single-threaded)
//   1     processing stage, writer     the one pipeline thread (combined)
//   2     processing stage             the processing thread (split)
//   3     writer                       the writing thread (split)
//   4+    none                         an empty chain
//
// The processing stage is the pass-through stage when the restore's file options ask for
// the stored bytes as they are, else the deciphering and expanding stage, whose engine the
// first chain that needs it creates in the processor context and every later chain shares.
#pragma once

#include "restore/block_processor.h"
#include "restore/block_writer.h"

namespace csl {

class RBlockProcessorFactory {
  public:
    enum RBPFACTORY_MODE : int {
        RBPFACTORY_SINGLE = 0,
        RBPFACTORY_COMBINED = 1,
        RBPFACTORY_PROCESSOR = 2,
        RBPFACTORY_WRITER = 3,
        RBPFACTORY_NONE = 4,
    };

    static RBlockProcessorFactory& instance();

    // Keeps both contexts (not owned) for the chains made after; a later call replaces
    // them. Called by the driver once per restore, before any create and before any
    // pipeline thread starts.
    void init(RStreamBlockProcessorContext* processorContext,
              RStreamBlockWriterContext* writerContext);

    // A new chain for the mode, owned by the caller. init must have been called.
    static RBlockProcessor* create(RBPFACTORY_MODE mode);

  private:
    RBlockProcessorFactory() = default;

    static RStreamBlockProcessorContext* m_pRSBPC;
    static RStreamBlockWriterContext* m_pRSBWC;
};

}  // namespace csl
