// Tests of the chain, the processing stage and the pass-through stage: records deflated by
// zlib and enciphered by OpenSSL go through the project's engine and cipher.
#include "restore/block_processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compress/engine_factory.h"
#include "restore/pipeline_test_records.h"
#include "restore/restore_job_log.h"
#include "tests/support/captured_messages.h"

namespace {

using namespace qk::test::pipeline;

constexpr const char* kKey = "pipeline pass phrase";

class ProcessingStage : public ::testing::Test {
  protected:
    void SetUp() override {
        context.engine =
            compression::EngineFactory::getDecompressionEngine(compression::kAlgorithmAdaptive);
    }

    // Runs the stage on a block loaded with the record.
    int run(const Record& r) {
        fill(block, r);
        return stage.process(&block);
    }

    void use_cipher() {
        cipher = Encryption::Algorithm::create(Encryption::Algorithm::eAES256);
        ASSERT_EQ(cipher->setKey(false, kKey), 1);
        context.cipher = cipher.get();
    }

    csl::RStreamBlockProcessorContext context;
    std::unique_ptr<Encryption::Algorithm> cipher;
    csl::RStreamBlockProcessor stage{&context};
    csl::RStreamBlock block;
};

TEST_F(ProcessingStage, ExpandsIndependentSubBlocksInPlace) {
    // 9,000 bytes in sub-blocks of 1,024: eight full ones and a short last one.
    const Bytes plain = half_compressible(9000, 1);
    const Record r = block_record(plain);
    ASSERT_EQ(r.lengths.size(), 9u);
    ASSERT_EQ(run(r), 1);
    EXPECT_EQ(block.data, block.obuf);
    EXPECT_EQ(block.stream_size, 9000u);
    EXPECT_EQ(data_of(block), plain);
    // Each length entry now holds its sub-block's expanded length.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(block.block_len[k], 1024) << k;
    EXPECT_EQ(block.block_len[8], 9000 - 8 * 1024);
}

TEST_F(ProcessingStage, DeciphersEachSubBlockBeforeExpandingIt) {
    use_cipher();
    EvpAes256 encipher(kKey, true);
    // Sub-block lengths that are not multiples of 16 exercise the cipher's tail.
    const Bytes plain = half_compressible(5000, 2);
    const Record r = block_record(plain, 1000, &encipher);
    ASSERT_EQ(run(r), 1);
    EXPECT_EQ(data_of(block), plain);

    // The same record read without the cipher does not decode.
    context.cipher = nullptr;
    EXPECT_TRUE(throws_error_pointer([&] { run(r); }));
}

TEST_F(ProcessingStage, LengthEntryKBelongsToTheKthSetBit) {
    // Sub-blocks at bits 0, 3, 17 and 31: the stored lengths are packed, the bits are not.
    const std::uint32_t map = 1u | 1u << 3 | 1u << 17 | 1u << 31;
    const Bytes plain = half_compressible(4 * 512 - 100, 3);
    const Record r = block_record(plain, 512, nullptr, map);
    ASSERT_EQ(r.map, map);
    ASSERT_EQ(run(r), 1);
    EXPECT_EQ(data_of(block), plain);
    EXPECT_EQ(block.block_len[3], 512 - 100);
    EXPECT_EQ(block.block_len[4], 0);
}

TEST_F(ProcessingStage, AStreamContinuesAcrossRecordsAndRestartsOnlyAtItsFirst) {
    use_cipher();
    EvpAes256 encipher(kKey, true);
    DeflateStream stream;
    const Bytes one = half_compressible(6000, 4);
    const Bytes two = one.substr(1000, 3000) + half_compressible(2000, 5);  // refers back
    const Record first = stream_record(stream, one, 1, 1024, &encipher);
    const Record second = stream_record(stream, two, 2, 1024, &encipher);
    ASSERT_EQ(run(first), 1);
    EXPECT_EQ(data_of(block), one);
    ASSERT_EQ(run(second), 1);
    EXPECT_EQ(data_of(block), two);

    // Read as the first record of a stream, the second record has lost what it refers to.
    Record restarted = second;
    restarted.sequence = 1;
    ASSERT_EQ(run(first), 1);
    EXPECT_TRUE(throws_error_pointer([&] { run(restarted); }));
}

TEST_F(ProcessingStage, ClearStreamsRestartTheEngineWithLzwAndPassRawChunks) {
    // Compression indicator other than 5: the engine restarts with 12-bit LZW, and stored
    // chunks as long as their plain bytes are raw.
    Record r = make_record(half_compressible(3000, 6), 1024, 0, [](const Bytes& b) { return b; },
                           nullptr);
    r.format = 0;
    r.compression = 0;
    ASSERT_EQ(run(r), 1);
    EXPECT_EQ(data_of(block), r.plain);
}

TEST_F(ProcessingStage, ARecordWithNoSubBlockExpandsToNothing) {
    const Record r = block_record("");
    ASSERT_EQ(r.map, 0u);
    ASSERT_EQ(run(r), 1);
    EXPECT_EQ(block.stream_size, 0u);
    EXPECT_EQ(block.data, block.obuf);
    EXPECT_EQ(data_of(block), "");
}

TEST_F(ProcessingStage, RecordsThatDoNotHoldTogetherAreRefused) {
    qk::test::restore_fixture::ShippedTexts texts;
    const Record good = block_record(half_compressible(4000, 7));
    struct Case {
        const char* what;
        void (*spoil)(csl::RStreamBlock&);
        bool expanded = false;
    } cases[] = {
        {"lengths add up to less than the stored size", [](csl::RStreamBlock& b) { --b.block_len[0]; }},
        {"lengths add up to more than the stored size", [](csl::RStreamBlock& b) { ++b.block_len[1]; }},
        {"a set bit beyond the lengths given", [](csl::RStreamBlock& b) { b.block_map |= 1u << 20; b.block_len[4] = 9; }},
        {"stored size beyond the bytes read", [](csl::RStreamBlock& b) { b.block_len[0] += 5; b.stream_size += 5; }},
        {"expansion beyond the output buffer", [](csl::RStreamBlock& b) { b.stream_expanded_size = 32769; }, true},
    };
    for (const Case& c : cases) {
        qk::test::CapturedMessages messages;
        fill(block, good);
        c.spoil(block);
        EXPECT_EQ(stage.process(&block), -1) << c.what;
        // Damage inside the record goes to its trace; a record larger than the buffer is
        // named with both sizes.
        std::vector<std::string> shown;
        for (const std::string& text : messages.texts) shown.push_back(texts.read(text).text);
        const std::vector<std::string> expected =
            c.expanded ? std::vector<std::string>{"A stream record of 32,769 bytes does not fit the "
                                                  "restore's buffer of 32,768 bytes."}
                       : std::vector<std::string>{};
        EXPECT_EQ(shown, expected) << c.what;
        EXPECT_EQ(messages.count(8269, "UTIL", 'F'), c.expanded ? 1u : 0u) << c.what;
    }
    // The largest expansion still fits.
    const Record full = block_record(half_compressible(32768, 8));
    EXPECT_EQ(run(full), 1);
    EXPECT_EQ(data_of(block), full.plain);
}

TEST(PassThroughStage, HandsTheStoredBytesOnUnchanged) {
    EvpAes256 encipher(kKey, true);
    const Record r = block_record(half_compressible(3000, 9), 1024, &encipher);
    csl::RStreamBlock block;
    fill(block, r);
    csl::RNullStreamBlockProcessor stage;
    block.data = block.obuf;
    EXPECT_EQ(stage.process(&block), 1);
    EXPECT_EQ(block.data, block.ibuf);
    EXPECT_EQ(data_of(block), r.stored);
    EXPECT_EQ(block.stream_size, r.stored.size());
}

// A stage that answers what it is told and counts its calls.
class Scripted : public csl::RBlockProcessor {
  public:
    Scripted(int answer, int* calls) : answer_(answer), calls_(calls) {}
    int process(csl::RStreamBlock*) override { return ++*calls_, answer_; }
    int reset(csl::RStreamContext*) override { return answer_; }

  private:
    int answer_;
    int* calls_;
};

TEST(CompositeBlockProcessor, RunsStagesInOrderAndStopsAtTheFirstFailure) {
    csl::RStreamBlock block;
    csl::RCompositeBlockProcessor empty;
    EXPECT_EQ(empty.process(&block), 1);

    int a = 0, b = 0, c = 0;
    csl::RCompositeBlockProcessor chain;
    chain.add(new Scripted(3, &a));
    chain.add(new Scripted(-1, &b));
    chain.add(new Scripted(1, &c));
    EXPECT_EQ(chain.process(&block), -1);
    EXPECT_EQ(a + b + c, 2);
    EXPECT_EQ(c, 0);

    int d = 0;
    csl::RCompositeBlockProcessor good;
    good.add(new Scripted(1, &d));
    good.add(new Scripted(7, &d));
    EXPECT_EQ(good.process(&block), 7);  // the last stage's answer
    EXPECT_ANY_THROW(good.process(nullptr));
    EXPECT_ANY_THROW(good.add(nullptr));
}

}  // namespace
