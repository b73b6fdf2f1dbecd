// The chains of the pipeline's thread models.
#include "restore/processor_factory.h"

#include <memory>

#include "core/precondition.h"
#include "compress/engine_factory.h"

namespace csl {

// Both stay null until init sets them, and create refuses to build anything while either is null.
RStreamBlockProcessorContext* RBlockProcessorFactory::m_pRSBPC = nullptr;
RStreamBlockWriterContext* RBlockProcessorFactory::m_pRSBWC = nullptr;

RBlockProcessorFactory& RBlockProcessorFactory::instance() {
    static RBlockProcessorFactory factory;
    return factory;
}

void RBlockProcessorFactory::init(RStreamBlockProcessorContext* processorContext,
                                  RStreamBlockWriterContext* writerContext) {
    m_pRSBPC = processorContext;
    m_pRSBWC = writerContext;
}

RBlockProcessor* RBlockProcessorFactory::create(RBPFACTORY_MODE mode) {
    // Both contexts are required whatever the mode, so even a writer-only or an empty chain needs
    // the processor context.
    qk::require(m_pRSBPC != nullptr, "0 != m_pRSBPC");
    qk::require(m_pRSBWC != nullptr, "0 != m_pRSBWC");
    // Held by a unique_ptr so that an exception while the engine or a stage is being made frees
    // the partly built chain.
    auto chain = std::make_unique<RCompositeBlockProcessor>();
    if (mode == RBPFACTORY_SINGLE || mode == RBPFACTORY_COMBINED || mode == RBPFACTORY_PROCESSOR) {
        if ((m_pRSBPC->fileOptions & RStreamBlockProcessorContext::kPassThrough) != 0) {
            chain->add(new RNullStreamBlockProcessor);
        } else {
            // The engine belongs to the context, not the factory: after init with another context,
            // this test looks at that context's own engine.
            if (!m_pRSBPC->engine)
                m_pRSBPC->engine =
                    compression::EngineFactory::getDecompressionEngine(compression::kAlgorithmAdaptive);
            chain->add(new RStreamBlockProcessor(m_pRSBPC));
        }
    }
    // Added after the processing stage, so that a block is expanded before it is written; mode 3
    // gets this stage alone, mode 2 skips it.
    if (mode == RBPFACTORY_SINGLE || mode == RBPFACTORY_COMBINED || mode == RBPFACTORY_WRITER)
        chain->add(new RStreamBlockWriter(m_pRSBWC));
    return chain.release();
}

}  // namespace csl
