// Tests of the pipeline in its three thread models, with real threads: the test plays the
// record handler (blocks from the pool, markers, the wait before a sub-stream closes) and
// the driver (chains from the factory, threads started and joined), restoring real files
// through a file-system channel from records made with zlib and OpenSSL.
#include "restore/pipeline_threads.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "cipher/algorithm.h"
#include "diag/message.h"
#include "diag/translation_engine.h"
#include "restore/buffer_pool.h"
#include "restore/pipeline_test_records.h"
#include "restore/processor_factory.h"
#include "restore/stream_error.h"
#include "tests/support/captured_messages.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace qk::test::pipeline;
using qk::test::CapturedMessages;
using qk::test::TempDir;
using ThreadObject = Pipeline::ThreadObject;
using Factory = Pipeline::Factory;

constexpr const char* kThreadsKey = "threads pass phrase";

// What a restore produced: the files and the running CRCs at each file's end.
struct Outcome {
    Bytes streamed, blocks;
    std::uint32_t streamedCrc = 0, blocksCrc = 0;
};

// The records of two files: one stream of 120 deflate chunks (more than the pool holds),
// then independent sub-blocks with a delta record among them. All enciphered.
struct Safeset {
    Safeset() {
        EvpAes256 encipher(kThreadsKey, true);
        DeflateStream stream;
        for (int i = 0; i < 120; ++i) {
            const Bytes plain = half_compressible(3000 + 37 * i, 100 + i);
            streamed.push_back(stream_record(stream, plain, i + 1, 1024, &encipher));
            streamedFile += plain;
            streamedCrc = chain_crc(streamedCrc, plain);
        }
        for (int i = 0; i < 30; ++i) {
            const Bytes plain = half_compressible(4096, 300 + i);
            blocks.push_back(block_record(plain, 512, &encipher));
            blocksFile += plain;
            blocksCrc = chain_crc(blocksCrc, plain);
        }
        // Rebuilds sub-blocks 1 and 2 of the span that starts at the end of the file so far.
        const Bytes changed = half_compressible(1024, 400);
        blocks.push_back(delta_record(changed, 512, 0x6, &encipher));
        const Bytes span = Bytes(512, '\0') + changed;
        blocksFile += span + Bytes(29 * 512, '\0');
        blocksCrc = chain_crc(blocksCrc, span);
        const Bytes tail = half_compressible(2000, 401);
        blocks.push_back(block_record(tail, 512, &encipher));
        blocksFile += tail;
        blocksCrc = chain_crc(blocksCrc, tail);
    }
    std::vector<Record> streamed, blocks;
    Bytes streamedFile, blocksFile;
    std::uint32_t streamedCrc = 0xFFFFFFFFu, blocksCrc = 0xFFFFFFFFu;
};

const Safeset& safeset() {
    static const Safeset s;
    return s;
}

Outcome restore_in_model(int model) {
    Outcome out;
    TempDir dir;
    RstGbl restore;
    Pipeline pipeline(model, &restore, kThreadsKey);
    {
        RestoreTarget target(dir.file("streamed"));
        for (const Record& r : safeset().streamed) EXPECT_TRUE(pipeline.record(r));
        EXPECT_TRUE(pipeline.endSubStream());
        // The marker came back only after every record before it was written.
        EXPECT_EQ(target.written(), safeset().streamedFile);
        out.streamedCrc = RstGbl::strmval[0];
        target.close();
        out.streamed = TempDir::read(target.path());
    }
    {
        RestoreTarget target(dir.file("blocks"));
        for (const Record& r : safeset().blocks) EXPECT_TRUE(pipeline.record(r));
        // The end marker follows the queued records: the threads end after writing them.
        pipeline.finish();
        out.blocksCrc = RstGbl::strmval[0];
        target.close();
        out.blocks = TempDir::read(target.path());
    }
    return out;
}

TEST(PipelineThreads, TheThreeModelsRestoreTheSameBytesAndCrcs) {
    const Safeset& s = safeset();
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(model);
        const std::size_t threads = qk::test::threads_now();
        const Outcome o = restore_in_model(model);
        EXPECT_EQ(o.streamed.size(), s.streamedFile.size());
        EXPECT_TRUE(o.streamed == s.streamedFile);
        EXPECT_TRUE(o.blocks == s.blocksFile);
        EXPECT_EQ(o.streamedCrc, s.streamedCrc);
        EXPECT_EQ(o.blocksCrc, s.blocksCrc);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
    }
}

TEST(PipelineThreads, AMarkerWithNothingBeforeItIsSignalledAtOnce) {
    for (int model : {4, 5}) {
        SCOPED_TRACE(model);
        TempDir dir;
        RstGbl restore;
        Pipeline pipeline(model, &restore, kThreadsKey);
        RestoreTarget target(dir.file("empty"));
        EXPECT_TRUE(pipeline.endSubStream());
        EXPECT_TRUE(pipeline.endSubStream());
        pipeline.finish();
        EXPECT_EQ(csl::getRBufferPool()->size(), 50u);  // every marker went back
    }
}

TEST(PipelineThreads, TheStopFlagIsReadBeforeEachPop) {
    csl::releaseRQueuesAndPools();
    csl::initRBufferPool();
    csl::RCompositeBlockProcessor empty;
    csl::RBlockProcessorThread body(&empty, nullptr);
    EXPECT_EQ(body.getDisplayName(), "RBlockProcessorThread");
    csl::getRInQueue()->push(csl::getRBufferPool()->pop());
    body.stop();
    ThreadObject thread(&body);
    ASSERT_TRUE(thread.start());
    EXPECT_EQ(csl::Threading::waitThread(thread.getHandle(), 32767), 0);
    EXPECT_EQ(csl::getRInQueue()->size(), 1u);  // nothing was taken
    csl::RStreamWriterThread writer(&empty, nullptr);
    EXPECT_EQ(writer.getDisplayName(), "RStreamWriterThread");
    csl::releaseRQueuesAndPools();
}

// How a run fails, and the number of message 8268 expected in the log.
struct Failure {
    int model;
    bool inWriter;  // a short write; otherwise a record the processing stage refuses
    std::size_t writeErrorsLogged;
};

TEST(PipelineThreads, AFailingStageStopsThePipelineAndReleasesTheProducer) {
    const Failure failures[] = {
        {4, false, 1}, {5, false, 1},
        // The combined thread shows its write failure; the writing thread of model 5 ends
        // without a line of its own.
        {4, true, 1}, {5, true, 0},
    };
    const Safeset& s = safeset();
    for (const Failure& f : failures) {
        SCOPED_TRACE(testing::Message() << "model " << f.model << (f.inWriter ? " write" : " process"));
        const std::size_t threads = qk::test::threads_now();
        const std::size_t descriptors = qk::test::descriptors_now();
        CapturedMessages messages;
        {
            TempDir dir;
            RstGbl restore;
            RestoreTarget target(dir.file("failing"));
            chan shortWrites = *static_cast<chan*>(RstGbl::chan);
            if (f.inWriter) {
                shortWrites.ops.write = [](void*, const void*, unsigned n, unsigned* w) {
                    *w = n / 2;
                    return 1;
                };
                RstGbl::chan = &shortWrites;
            }
            Pipeline pipeline(f.model, &restore, kThreadsKey);
            for (int i = 0; i < 5; ++i) {
                const bool taken = pipeline.record(s.blocks[i]);
                // A writer failing on the first block may stop the pipeline before the
                // producer is through these: only a refusing processing stage waits for them.
                if (!f.inWriter) {
                    EXPECT_TRUE(taken);
                }
            }
            Record broken = s.blocks[5];
            --broken.lengths[0];
            if (!f.inWriter) {
                EXPECT_TRUE(pipeline.record(broken));
            }
            // The producer waiting for the end of the sub-stream is released, and told.
            EXPECT_FALSE(pipeline.endSubStream());
            // Its next records are refused: the pool or the in queue has stopped.
            bool refused = false;
            for (std::size_t i = 0; i < 200 && !refused; ++i)
                refused = !pipeline.record(s.blocks[i % s.blocks.size()]);
            EXPECT_TRUE(refused);
            pipeline.abort();
            EXPECT_TRUE(pipeline.writerContext().waiter.hasFailed());
        }
        EXPECT_EQ(messages.count(8268, "UTIL", 'F'), f.writeErrorsLogged);
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        EXPECT_EQ(qk::test::descriptors_now(), descriptors);
    }
}

TEST(ProcessorFactory, ChainsPerMode) {
    TempDir dir;
    RstGbl restore;
    RestoreTarget target(dir.file("modes"));
    csl::RStreamBlockProcessorContext processing;
    csl::RStreamBlockWriterContext writing(&restore);
    Factory::instance().init(&processing, &writing);
    const Record r = block_record(half_compressible(3000, 500));
    csl::RStreamBlock block;
    Bytes expected;

    std::unique_ptr<csl::RBlockProcessor> chain(Factory::create(Factory::RBPFACTORY_PROCESSOR));
    ASSERT_NE(processing.engine, nullptr);  // made by the first chain that needs it
    compression::DecompressionEngine* engine = processing.engine.get();
    fill(block, r);
    EXPECT_EQ(chain->process(&block), 1);  // expands, writes nothing
    EXPECT_EQ(data_of(block), r.plain);

    chain.reset(Factory::create(Factory::RBPFACTORY_WRITER));
    EXPECT_EQ(chain->process(&block), 1);  // writes what the block holds
    expected += r.plain;
    fill(block, r);
    EXPECT_EQ(chain->process(&block), 1);  // unexpanded: the stored bytes
    expected += r.stored;

    for (auto mode : {Factory::RBPFACTORY_SINGLE, Factory::RBPFACTORY_COMBINED}) {
        chain.reset(Factory::create(mode));
        fill(block, r);
        EXPECT_EQ(chain->process(&block), 1);
        expected += r.plain;
    }
    EXPECT_EQ(processing.engine.get(), engine);  // shared by every chain

    for (int mode : {4, 5, 9}) {
        chain.reset(Factory::create(static_cast<Factory::RBPFACTORY_MODE>(mode)));
        fill(block, r);
        EXPECT_EQ(chain->process(&block), 1);  // an empty chain
        EXPECT_EQ(block.data, block.ibuf);
    }

    // The pass-through option: the stored bytes are written, and the CRC covers them.
    csl::RStreamBlockProcessorContext raw;
    raw.fileOptions = csl::RStreamBlockProcessorContext::kPassThrough;
    Factory::instance().init(&raw, &writing);
    const std::uint32_t before = RstGbl::strmval[0];
    chain.reset(Factory::create(Factory::RBPFACTORY_SINGLE));
    EXPECT_EQ(raw.engine, nullptr);
    fill(block, r);
    EXPECT_EQ(chain->process(&block), 1);
    expected += r.stored;
    EXPECT_EQ(RstGbl::strmval[0], chain_crc(before, r.stored));
    target.close();
    EXPECT_TRUE(TempDir::read(target.path()) == expected);

    Factory::instance().init(nullptr, &writing);
    EXPECT_ANY_THROW(delete Factory::create(Factory::RBPFACTORY_SINGLE));
    Factory::instance().init(&processing, nullptr);
    EXPECT_ANY_THROW(delete Factory::create(Factory::RBPFACTORY_SINGLE));
}

// The pipeline's messages carry no parameters: each text must say what happened by itself.
TEST(PipelineThreads, MessagesReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        const char* module;
        const char* expected;
    } cases[] = {
        {csl::kPipelineUnknownErrorMessage, "REST", "The restore pipeline stopped on an unexpected error."},
        {csl::kPipelineCleanUpFailedMessage, "REST", "The restore pipeline could not be stopped after a failure."},
        {csl::kStreamQueueErrorMessage, "UTIL", "A queue of the restore pipeline was stopped."},
        {csl::kStreamWriteErrorMessage, "UTIL", "A stage of the restore pipeline failed."},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, c.module, I18NMessage::SeverityFatal);
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
