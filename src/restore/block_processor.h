// The stages that turn a pipeline block into file content: the stage interface
// csl::RBlockProcessor, the chain csl::RCompositeBlockProcessor, the processing stage
// csl::RStreamBlockProcessor (decipher and expand) with its context, and the pass-through
// stage csl::RNullStreamBlockProcessor. The writing stage is in block_writer.h.
//
// A stage answers 1 or more for success and -1 for failure; a chain stops at the first
// failure. The stages keep nothing between blocks, so one chain serves one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cipher/algorithm.h"
#include "compress/engine.h"
#include "restore/stream_block.h"

namespace csl {

// What a stage may be reset to; no part of the restore resets a stage.
struct RStreamContext;

class RBlockProcessor {
  public:
    RBlockProcessor() = default;
    RBlockProcessor(const RBlockProcessor&) = delete;
    RBlockProcessor& operator=(const RBlockProcessor&) = delete;
    virtual ~RBlockProcessor() = default;

    virtual int process(RStreamBlock* rsb) = 0;
    virtual int reset(RStreamContext* rsc) = 0;
};

// The stages in order; owns them.
class RCompositeBlockProcessor : public RBlockProcessor {
  public:
    // Runs the stages in order and returns the first result below 1, else the last
    // stage's result; an empty chain answers 1.
    int process(RStreamBlock* rsb) override;
    // The same over the stages' reset.
    int reset(RStreamContext* rsc) override;
    // Appends the stage and takes it over.
    virtual void add(RBlockProcessor* rbp);

  private:
    std::vector<std::unique_ptr<RBlockProcessor>> m_stages;
};

// What the processing stage works with, made once per restore by the driver.
struct RStreamBlockProcessorContext {
    // Bit of the restore's file options for stored bytes that are written as they are:
    // neither deciphered nor expanded.
    static constexpr std::uint32_t kPassThrough = 0x200000;

    // The restore's file options (those the session carries).
    std::uint32_t fileOptions = 0;
    // The session's cipher, keyed to decipher; null when the safeset is not enciphered.
    Encryption::Algorithm* cipher = nullptr;
    // The restore's decompression engine; made by the factory on first need.
    std::unique_ptr<compression::DecompressionEngine> engine;
};

// Deciphers each present sub-block in place and expands it into the block's output buffer.
class RStreamBlockProcessor : public RBlockProcessor {
  public:
    explicit RStreamBlockProcessor(RStreamBlockProcessorContext* context);

    // -1 for a record that does not hold together (its sub-block lengths do not add up to
    // its stored size, its expansion does not fit the output buffer) or a failed decipher;
    // errors of the engine pass through as the engine raises them.
    int process(RStreamBlock* rsb) override;
    int reset(RStreamContext* rsc) override;

  private:
    RStreamBlockProcessorContext* m_context;
};

// Hands the stored bytes on unchanged.
class RNullStreamBlockProcessor : public RBlockProcessor {
  public:
    int process(RStreamBlock* rsb) override;
    int reset(RStreamContext* rsc) override;
};

}  // namespace csl
