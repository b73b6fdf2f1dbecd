// The safeset input interpreter over safesets written on real files by a local session:
// handlers in record order, the record-order table, the name a full path gives, stream data
// expanded (and deciphered) or handed over as stored, damaged block data, and the end of the
// session after a failed start.
#include "session/safeset_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "compress/compress_test_support.h"
#include "compress/engine_factory.h"
#include "core/buffer.h"
#include "core/kp_helpers.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session_clock.h"
#include "job/job_setup_fixture.h"
#include "net/net_test_support.h"
#include "records/request.h"
#include "selection/selection_list.h"
#include "session/local_save_set_test_support.h"
#include "session/session_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

constexpr std::uint32_t kSetBlock = 8192;
constexpr std::uint16_t kStreamBlock = 4096;
constexpr const char* kSetName = "TASK/SET.0001";

std::string sample_bytes(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Compressible: runs of a few letters.
        out[i] = static_cast<char>('a' + ((seed >> 24) % 4));
    }
    return out;
}

// The records a handler saw, in order: the record id, and for the data handler "data:" and
// the bytes.
std::vector<std::string>* g_seen = nullptr;
// The full path whose handler asks to skip the rest of its object.
std::string g_skippedPath;

int on_record(::sidf* codec, logopt*) {
    (void)codec;
    return 1;
}
int on_file_header(::sidf*, logopt*) {
    g_seen->push_back("file header");
    return 1;
}
int on_full_path(::sidf* codec, logopt*) {
    const std::string& path = codec->flp.fnsent.front().path_name;
    g_seen->push_back("path " + path);
    return path == g_skippedPath ? 0 : 1;
}
int on_stream_header(::sidf*, logopt*) {
    g_seen->push_back("stream header");
    return 1;
}
int on_data(::sidf*, char* data, unsigned length, logopt*) {
    g_seen->push_back("data:" + (data == nullptr ? std::string("<none>") : std::string(data, length)));
    return 1;
}
int on_stream_trailer(::sidf*, logopt*) {
    g_seen->push_back("stream trailer");
    return 1;
}
int on_file_trailer(::sidf*, logopt*) {
    g_seen->push_back("file trailer");
    return 1;
}
int on_file_set_header(::sidf*, logopt*) {
    g_seen->push_back("file-set header");
    return 1;
}
int on_file_set_trailer(::sidf*, logopt*) {
    g_seen->push_back("file-set trailer");
    return 1;
}
int on_unix_record(::sidf*, logopt*, unsigned options) {
    g_seen->push_back("nfs " + std::to_string(options));
    return 1;
}

// A stream's stored form: blocks of kStreamBlock plain bytes, each compressed by the adaptive
// engine and, when a cipher is given, enciphered.
struct StoredStream {
    std::string bytes;
    strm_hdr header;
};

// The header of a first segment of `plainSize` bytes stored in adaptive blocks of
// kStreamBlock; the caller adds the blocks.
strm_hdr block_header(std::size_t plainSize) {
    strm_hdr h;
    h.stream_type = 1;
    h.stream_type_sequence = 1;
    h.stream_format = 3;
    h.stream_compression = 5;
    h.block_size = kStreamBlock;
    h.stream_expanded_size = static_cast<std::uint32_t>(plainSize);
    h.stream_length = VBigInt(static_cast<unsigned>(plainSize), 0u);
    return h;
}

StoredStream store(const std::string& plain, Encryption::Algorithm* cipher) {
    StoredStream out;
    auto engine = compression::EngineFactory::getCompressionEngine(
        compression::kAlgorithmAdaptive, compression::kBiasAlwaysCompress, 1.0f, 1, false);
    strm_hdr& h = out.header;
    h = block_header(plain.size());
    int bit = 0;
    for (std::size_t at = 0; at < plain.size(); at += kStreamBlock, ++bit) {
        const unsigned n = static_cast<unsigned>(std::min<std::size_t>(kStreamBlock, plain.size() - at));
        std::string block(2 * n + 64, '\0');  // the engine wants 1.5 times the input
        const unsigned stored = engine->compressBlock(plain.data() + at, n, block.data(),
                                                      static_cast<unsigned>(block.size()));
        block.resize(stored);
        if (cipher != nullptr) {
            EXPECT_EQ(cipher->crypt(reinterpret_cast<signed char*>(block.data()), stored), 1);
        }
        h.block_map |= 1u << bit;
        h.block_lengths[bit] = static_cast<std::uint16_t>(stored);
        out.bytes += block;
    }
    h.stream_size = static_cast<std::uint32_t>(out.bytes.size());
    return out;
}

// The handlers that record what they see, in their slots.
void load_recording_handlers(ssi* in) {
    EXPECT_EQ(ssi_load(in, 3, &on_file_set_header, 0), 1);
    EXPECT_EQ(ssi_load(in, 4, &on_file_set_trailer, 0), 1);
    EXPECT_EQ(ssi_load(in, 7, &on_file_header, 0), 1);
    EXPECT_EQ(ssi_load(in, 8, &on_file_trailer, 0), 1);
    EXPECT_EQ(ssi_load(in, 11, &on_stream_header, 0), 1);
    EXPECT_EQ(ssi_load(in, 12, &on_data, 0), 1);
    EXPECT_EQ(ssi_load(in, 13, &on_stream_trailer, 0), 1);
    EXPECT_EQ(ssi_load(in, 14, &on_full_path, 0), 1);
    EXPECT_EQ(ssi_load(in, 20, &on_unix_record, 0), 1);
}

class SafesetInput : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return std::int64_t{1772359200}; });
        g_seen = &seen;
        g_skippedPath.clear();
    }
    void TearDown() override {
        g_seen = nullptr;
        ss_set_clock(nullptr);
    }

    std::string folder() const { return work.path().string() + "/"; }

    ss* local_session() { return qk::session::test::local_session(folder()); }

    // Writes the safeset: `body` puts its records through the open write session.
    void write_safeset(const std::function<void(ss*)>& body) {
        qk::session::test::write_local_safeset(folder(), kSetName, kSetBlock, 5, body);
    }

    static void put(ss* s, unsigned id) { ASSERT_EQ(ss_put_sidftbl(s, id, nullptr), 1); }
    static void put_path(ss* s, std::vector<std::pair<std::uint32_t, std::string>> names) {
        s->sidf->flp.Init();
        for (auto& [ns, path] : names) s->sidf->flp.fnsent.emplace_back(ns, path);
        put(s, SIDF_FULL_PATHS);
    }
    static void put_stream(ss* s, const StoredStream& stored) {
        s->sidf->smh = stored.header;
        put(s, SIDF_STREAM_HEADER);
        std::string bytes = stored.bytes;
        if (!bytes.empty()) {
            ASSERT_EQ(ss_put_sidfdata(s, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr), 1);
        }
        put(s, SIDF_STREAM_TRAILER);
    }
    // One file with its path and the given streams.
    static void put_file(ss* s, const std::string& path, const std::vector<StoredStream>& streams) {
        put(s, SIDF_SOURCE_FILE_HEADER);
        put_path(s, {{SIDF_LCL_NS, path}});
        for (const StoredStream& stream : streams) put_stream(s, stream);
        put(s, SIDF_SOURCE_FILE_TRAILER);
    }

    // An interpreter on a fresh local session with the recording handlers, started on the
    // safeset: the answer of ssi_init.
    int start(ssi** out, std::uint32_t optionWord = 0) {
        ssi* in = ssi_create(local_session());
        EXPECT_EQ(in->ssgiven, 0);  // a local session has no RPC client
        load_recording_handlers(in);
        *out = in;
        return qk::session::test::start_local_input(in, folder(), kSetName, kSetBlock, optionWord);
    }

    qk::test::TempDir work;
    qk::test::CapturedMessages messages;
    std::vector<std::string> seen;
};

TEST_F(SafesetInput, HandlersSeeTheRecordsInOrderWithTheirDataExpanded) {
    const std::string first = sample_bytes(3 * kStreamBlock + 100, 1);
    const std::string second = sample_bytes(10, 2);
    write_safeset([&](ss* s) {
        put_file(s, "/data/one", {store(first, nullptr), store(second, nullptr)});
        StoredStream empty = store("", nullptr);
        put_file(s, "/data/two", {empty});
    });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    EXPECT_GT(ssi_process(in), 0);
    EXPECT_EQ(static_cast<unsigned>(in->state), SIDF_FILE_SET_TRAILER);
    EXPECT_EQ(in->pathname, "/data/two");
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    const std::vector<std::string> expected = {
        "file-set header",
        "file header", "path /data/one", "stream header", "data:" + first, "stream trailer",
        "stream header", "data:" + second, "stream trailer", "file trailer",
        "file header", "path /data/two", "stream header", "data:<none>", "stream trailer",
        "file trailer",
        "file-set trailer"};
    EXPECT_EQ(seen, expected);
}

TEST_F(SafesetInput, CipheredStreamsAreDecipheredBeforeTheyAreExpanded) {
    const std::string plain = sample_bytes(2 * kStreamBlock + 7, 3);
    auto writer = Encryption::Algorithm::create(Encryption::Algorithm::eAES);
    ASSERT_EQ(writer->setKey(true, "the pass key"), 1);
    write_safeset([&](ss* s) { put_file(s, "/ciphered", {store(plain, writer.get())}); });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    in->enc = Encryption::Algorithm::create(Encryption::Algorithm::eAES);
    ASSERT_EQ(in->enc->setKey(false, "the pass key"), 1);
    EXPECT_GT(ssi_process(in), 0);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[4], "data:" + plain);
}

TEST_F(SafesetInput, TheStoredDataOptionHandsOverTheCompressedBytes) {
    const std::string plain = sample_bytes(kStreamBlock + 1, 4);
    const StoredStream stored = store(plain, nullptr);
    ASSERT_LT(stored.bytes.size(), plain.size());
    write_safeset([&](ss* s) { put_file(s, "/stored", {stored}); });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in, kSsiStoredData), 1);
    EXPECT_GT(ssi_process(in), 0);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[4], "data:" + stored.bytes);
}

TEST_F(SafesetInput, AFullPathPrefersItsNameInNameSpace119) {
    const std::vector<std::tuple<std::vector<std::pair<std::uint32_t, std::string>>, std::string, int>> cases = {
        {{{0, "/zero"}, {119, "/one-nineteen"}, {2, "/two"}}, "/one-nineteen", 119},
        {{{0, "/zero"}, {2, "/two"}}, "/zero", 0},
        {{{119, "/first"}, {2, "/two"}}, "/first", 119},  // the first block is the fallback
    };
    for (const auto& [names, wanted, ns] : cases) {
        SCOPED_TRACE(wanted);
        seen.clear();
        write_safeset([&](ss* s) {
            put(s, SIDF_SOURCE_FILE_HEADER);
            put_path(s, names);
            put(s, SIDF_SOURCE_FILE_TRAILER);
        });
        ssi* in = nullptr;
        ASSERT_EQ(start(&in), 1);
        EXPECT_GT(ssi_process(in), 0);
        // The file-set trailer does not name a file: the last full path's name stays.
        EXPECT_EQ(in->pathname, wanted);
        EXPECT_EQ(in->pathns, ns);
        EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    }
}

TEST_F(SafesetInput, RecordsOutOfOrderEndTheLoop) {
    // A stream header straight after the start.
    write_safeset([&](ss* s) { put_stream(s, store("abc", nullptr)); });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    EXPECT_EQ(ssi_process(in), -1);
    EXPECT_EQ(messages.count(4758, "SSIN", 'E'), 1u);
    EXPECT_EQ(in->state, kSsiEnd);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
}

TEST_F(SafesetInput, AFullPathWithoutNamesIsAnError) {
    write_safeset([&](ss* s) {
        put(s, SIDF_SOURCE_FILE_HEADER);
        put_path(s, {});
        put(s, SIDF_SOURCE_FILE_TRAILER);
    });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    EXPECT_EQ(ssi_process(in), -1);
    EXPECT_EQ(messages.count(4759, "SSIN", 'E'), 1u);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
}

TEST_F(SafesetInput, AHandlerAnsweringZeroSkipsToTheNextFullPath) {
    const std::string data = sample_bytes(100, 5);
    write_safeset([&](ss* s) {
        put_file(s, "/skipped", {store(data, nullptr)});
        put_file(s, "/kept", {store(data, nullptr)});
    });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    g_skippedPath = "/skipped";
    // The first file's full path asks to skip the rest of its object: the next record read
    // is the next full path, unchecked, so neither the skipped file's streams and trailer
    // nor the next file's header reach a handler.
    EXPECT_GT(ssi_process(in), 0);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    const std::vector<std::string> expected = {
        "file-set header", "file header", "path /skipped", "path /kept", "stream header",
        "data:" + data, "stream trailer", "file trailer", "file-set trailer"};
    EXPECT_EQ(seen, expected);
}

TEST_F(SafesetInput, DamagedBlockDataFailsTheStream) {
    const std::string plain = sample_bytes(2 * kStreamBlock, 6);
    struct Case {
        const char* what;
        std::function<void(strm_hdr&)> damage;
    };
    const std::vector<Case> cases = {
        {"a block of length 0", [](strm_hdr& h) { h.block_lengths[1] = 0; }},
        {"blocks longer than the stream", [](strm_hdr& h) { h.block_lengths[1] += 1; }},
        {"more blocks than stored", [](strm_hdr& h) { h.block_map |= 1u << 2; h.block_lengths[2] = 1; }},
        {"a block expanding past the buffer", [](strm_hdr& h) { h.stream_expanded_size = 0x9000; h.block_size = 0x9000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        StoredStream stored = store(plain, nullptr);
        c.damage(stored.header);
        write_safeset([&](ss* s) { put_file(s, "/damaged", {stored}); });
        ssi* in = nullptr;
        ASSERT_EQ(start(&in), 1);
        EXPECT_EQ(ssi_process(in), -1);
        EXPECT_EQ(in->dengine, nullptr);  // a fresh engine for the next stream
        EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    }
}

// A block whose deflate data is damaged: the engine's error is shown, the stream fails and
// the loop ends with -1 instead of the error escaping it.
TEST_F(SafesetInput, ADamagedDeflateBlockFailsTheStreamAndShowsTheEnginesError) {
    const std::string plain = sample_bytes(kStreamBlock, 7);
    // The block as the adaptive engine stores deflate data: its coder byte (deflate with a
    // 4 KiB window), then raw deflate data made by zlib itself.
    compression::test::Bytes packed =
        compression::test::zlib_deflate(compression::test::Bytes(plain.begin(), plain.end()), 1, 12, 8);
    ASSERT_FALSE(packed.empty());
    // The first block header's type bits (bits 1-2) set to 3, a type deflate does not have.
    packed[0] = static_cast<char>(packed[0] | 0x06);
    StoredStream stored;
    stored.bytes = std::string(1, static_cast<char>(compression::kAlgorithmDeflate)) +
                   std::string(packed.begin(), packed.end());
    strm_hdr& h = stored.header;
    h = block_header(plain.size());
    h.block_map = 1;
    h.block_lengths[0] = static_cast<std::uint16_t>(stored.bytes.size());
    h.stream_size = static_cast<std::uint32_t>(stored.bytes.size());
    ASSERT_LT(stored.bytes.size(), plain.size());
    write_safeset([&](ss* s) { put_file(s, "/damaged", {stored}); });
    ssi* in = nullptr;
    ASSERT_EQ(start(&in), 1);
    EXPECT_EQ(ssi_process(in), -1);
    EXPECT_EQ(in->dengine, nullptr);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    // zlib's answer Z_DATA_ERROR (-3) in the engine's message.
    const std::size_t shown = std::count_if(messages.texts.begin(), messages.texts.end(), [](const std::string& t) {
        return t.starts_with("<M ID=\"8276\"") && t.find("-3") != std::string::npos;
    });
    EXPECT_EQ(shown, 1u);
    const std::vector<std::string> expected = {"file-set header", "file header", "path /damaged"};
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + std::min<std::size_t>(seen.size(), 3)),
              expected);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "stream header"), 0);
}

TEST_F(SafesetInput, TheRecordOrderTable) {
    const unsigned dirH = SIDF_SOURCE_DIRECTORY_HEADER, dirT = SIDF_SOURCE_DIRECTORY_TRAILER;
    const unsigned fileH = SIDF_SOURCE_FILE_HEADER, fileT = SIDF_SOURCE_FILE_TRAILER;
    const unsigned path = SIDF_FULL_PATHS, nfs = SIDF_CHARACTERISTICS;
    const unsigned sH = SIDF_STREAM_HEADER, sT = SIDF_STREAM_TRAILER;
    const unsigned fsT = SIDF_FILE_SET_TRAILER, vT = SIDF_VOLUME_TRAILER, end = 0xFFFFFFFF;
    struct Row {
        std::int32_t current;
        unsigned next;
        int answer;
    };
    const std::vector<Row> rows = {
        {kSsiStart, 9, 1}, {kSsiStart, dirH, 1}, {kSsiStart, fileH, 1}, {kSsiStart, fsT, 1},
        {kSsiStart, end, 1}, {kSsiStart, sH, -1}, {kSsiStart, path, -1},
        {9, 0x813F, 1}, {9, fileH, -1},
        {0x813F, dirH, 1}, {0x813F, fileH, 1}, {0x813F, fsT, 1}, {0x813F, end, 1}, {0x813F, 9, -1},
        {static_cast<std::int32_t>(fileH), path, 1}, {static_cast<std::int32_t>(dirH), fsT, 1},
        {static_cast<std::int32_t>(fileH), sH, -1},
        {static_cast<std::int32_t>(path), dirT, 1}, {static_cast<std::int32_t>(path), nfs, 1},
        {static_cast<std::int32_t>(path), 0x8600, 1}, {static_cast<std::int32_t>(path), sH, 1},
        {static_cast<std::int32_t>(path), fsT, -1},
        {0x8500, sH, 1}, {0x8100, fileT, 1}, {0x8300, path, -1},
        {static_cast<std::int32_t>(sH), sT, 1}, {static_cast<std::int32_t>(sH), sH, -1},
        {static_cast<std::int32_t>(sT), sH, 1}, {static_cast<std::int32_t>(sT), dirT, 1},
        {static_cast<std::int32_t>(sT), fileH, -1},
        {static_cast<std::int32_t>(fileT), dirH, 1}, {static_cast<std::int32_t>(dirT), vT, 1},
        {static_cast<std::int32_t>(fileT), end, 1}, {static_cast<std::int32_t>(fileT), path, -1},
        {static_cast<std::int32_t>(fsT), vT, 1}, {static_cast<std::int32_t>(fsT), end, 1},
        {static_cast<std::int32_t>(fsT), fileH, -1},
        {static_cast<std::int32_t>(vT), end, 1}, {static_cast<std::int32_t>(vT), fsT, -1},
        {kSsiEnd, end, -1},
        {0x4242, fileH, 0},  // an unknown current state
    };
    ssi* in = ssi_create(nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.current << " -> " << r.next);
        in->state = r.current;
        EXPECT_EQ(_CheckStateTransition(in, r.next), r.answer);
    }
    std::size_t logged = 0;
    for (const Row& r : rows) logged += r.answer == 1 ? 0 : 1;
    EXPECT_EQ(messages.count(4758, "SSIN", 'E'), logged);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
}

TEST_F(SafesetInput, SlotsAndParts) {
    ssi* in = ssi_create(nullptr);
    for (int slot : {5, 6, 15, 23, -1}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(ssi_load(in, slot, &on_record, 0), 0);
    }
    EXPECT_EQ(messages.count(4167, "SSIN", 'F'), 5u);
    // A handler of the wrong kind for its slot is refused as well.
    EXPECT_EQ(ssi_load(in, 12, &on_record, 0), 0);
    // Slot 22 with null puts the default reader back.
    EXPECT_EQ(ssi_load(in, 22, +[](ssi*, int) { return 7; }, 0), 1);
    EXPECT_EQ(in->callbacks[22].reader(in, 0), 7);
    EXPECT_EQ(ssi_load(in, 22, nullptr, 0), 1);
    EXPECT_EQ(in->callbacks[22].reader, &_ReadStreamData);

    const std::vector<std::tuple<std::int32_t, int, int>> parts = {
        {9, 1, 0}, {0x813F, 1, 0}, {static_cast<std::int32_t>(SIDF_FILE_SET_HEADER), 1, 0},
        {static_cast<std::int32_t>(SIDF_VOLUME_TRAILER), 3, 0},
        {static_cast<std::int32_t>(SIDF_FILE_SET_TRAILER), 3, 0}, {kSsiEnd, 3, 0},
        {12, 2, 1}, {14, 2, 1}, {16, 2, 1}, {19, 2, 1}, {0x8600, 2, 1},
        {13, 2, 3}, {15, 2, 3}, {29, 2, 2}, {30, 2, 2}};
    for (const auto& [state, fileSet, file] : parts) {
        SCOPED_TRACE(state);
        in->state = state;
        EXPECT_EQ(ssi_FileSetPart(in), fileSet);
        if (file != 0) {
            EXPECT_EQ(ssi_FilePart(in), file);
        }
    }
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
}

TEST_F(SafesetInput, ShutAfterAFailedStartStillEndsTheSession) {
    // No safeset was written: the open fails with 4144 and the session stays for the shut.
    ssi* in = nullptr;
    EXPECT_EQ(start(&in), 0);
    EXPECT_EQ(messages.count(4144, "SSET", 'E'), 1u);
    ASSERT_NE(in->ss, nullptr);
    EXPECT_EQ(in->rawbuf, nullptr);
    // Nothing is open, so the close and the rest of the end succeed; the session and the
    // interpreter are freed (the sanitizer would see a leak).
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(seen, std::vector<std::string>{"file-set trailer"});
}

// The restore road over the network: the interpreter connects to the simulated vault,
// has it validate the computer and task, assigns, readies, searches, opens and sends the
// selection; the one-way restore streams the safeset a local session wrote; the shut closes,
// finishes, releases and disconnects.
class VaultInput : public SafesetInput {
  protected:
    void SetUp() override {
        SafesetInput::SetUp();
        qk::session::test::reset_network_state();
        qk::test::vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = qk::test::vault::HandshakeOptions{};
        options.streamer = data.streamer();
        sim = std::make_unique<qk::test::vault::VaultSim>(std::move(options));
        cd = qk::test::vault::vault_definition(sim->port());
        // The task and global files the validation reads the computer's name from.
        work.write("DAILY.kpc", std::string(qk::test::kTaskHeader) + "Backup {\r\n  Destination = server1\r\n}\r\n");
        work.write("Global.kpc", std::string(qk::test::kTaskHeader) + "Server1 {\r\n  Computername = host\r\n}\r\n");
        request.kind = kRequestKindRestore;
        request.datadir = folder();
        std::strcpy(request.taskname, "DAILY");
        std::strcpy(request.coninf.taskname, "DAILY");
        std::strcpy(request.coninf.vaultid, "VLT-1");
        std::strcpy(request.coninf.computerid, "CMP-1");
        std::strcpy(request.coninf.computername, "host");
        std::strcpy(request.coninf.taskid, "TSK-1");
        std::strcpy(request.coninf.taskvaultid, "VLT-1");
        std::strcpy(request.coninf.taskcomputerid, "CMP-1");
        selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/data/*", SIDF_LCL_NS, false), 0, true),
                       VSORT_APPEND, true);
    }
    void TearDown() override {
        sim.reset();
        qk::session::test::reset_network_state();
        SafesetInput::TearDown();
    }

    // Serves the stream of what `body` writes for the next one-way restore.
    void serve(const std::function<void(ss*)>& body) {
        fset_hdr header;
        header.file_set_id = 4242;
        std::strcpy(header.task_name, "DAILY");
        const qk::test::vault::LocalStream stream = qk::test::vault::local_safeset_stream(
            (work.path() / "local").string(), kSetBlock, header, [&](ss* w) {
                body(w);
                return !::testing::Test::HasFatalFailure();
            });
        ASSERT_FALSE(stream.bytes.empty());
        qk::test::vault::ServedStream served;
        served.bytes = stream.bytes;
        served.blksize = kSetBlock;
        data.serve(std::move(served));
        qk::test::vault::DataAnswers answers;
        answers.openHeader = stream.header;
        data.setAnswers(answers);
    }

    // The interpreter started on the vault's safeset: the answer of ssi_init.
    int start_on_vault(ssi** out, std::uint32_t optionWord = 0) {
        ssi* in = ssi_create(nullptr);
        load_recording_handlers(in);
        devopt options;
        options.flags = kDevoptRead;
        options.bufsize = kSetBlock;
        options.blksize = kSetBlock;
        *out = in;
        return ssi_init(in, &cd, std::string("NIGHTLY").c_str(), nullptr, &options, optionWord,
                        &selections, nullptr, folder().c_str(), nullptr, &request);
    }

    // The procedure numbers the vault was called with, in order.
    std::vector<std::uint32_t> procedures() const {
        std::vector<std::uint32_t> out;
        for (const auto& call : dispatcher.calls()) out.push_back(call.proc);
        return out;
    }

    // The network layer's time: real seconds, sleeps recorded.
    qk::net::test::PacketTime packetTime;
    qk::test::vault::RpcDispatcher dispatcher;
    qk::test::vault::SafesetProcedures safeset{dispatcher};
    qk::test::vault::SafesetSteps steps{dispatcher};
    qk::test::vault::RegistrationProcedures registration{dispatcher};
    qk::test::vault::SafesetDataProcedures data{dispatcher, 3100};
    std::unique_ptr<qk::test::vault::VaultSim> sim;
    condef cd;
    req request;
    VSelectionList selections;
};

TEST_F(VaultInput, ASafesetStreamedByTheVaultReachesTheHandlersInOrder) {
    const std::string first = sample_bytes(2 * kStreamBlock + 5, 11);
    const std::string second = sample_bytes(700, 12);
    serve([&](ss* s) {
        put_file(s, "/data/one", {store(first, nullptr)});
        put_file(s, "/data/two", {store(second, nullptr), store("", nullptr)});
    });
    ssi* in = nullptr;
    ASSERT_EQ(start_on_vault(&in), 1);
    EXPECT_EQ(in->ssgiven, 0);  // connected by the interpreter itself
    ASSERT_EQ(ss_onewayrst(in->ss), 1);
    EXPECT_GT(ssi_process(in), 0);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, &request), 1);
    const std::vector<std::string> expected = {
        "file-set header",
        "file header", "path /data/one", "stream header", "data:" + first, "stream trailer",
        "file trailer",
        "file header", "path /data/two", "stream header", "data:" + second, "stream trailer",
        "stream header", "data:<none>", "stream trailer", "file trailer",
        "file-set trailer"};
    EXPECT_EQ(seen, expected);
    // Status and login, the computer and task validated, the retry settings, assign, ready,
    // search, open, selectors, the one-way restore; over packets the reads send nothing;
    // then close, finish, release and goodbye.
    const std::vector<std::uint32_t> calls = procedures();
    const std::vector<std::uint32_t> road = {42003, 42009, 31, 3, 4, 6, 7, 11, 30, 20, 21, 23, 24};
    std::vector<std::uint32_t> tail(calls.end() - std::min(calls.size(), road.size()), calls.end());
    EXPECT_EQ(tail, road);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], 0u);  // status
    EXPECT_EQ(data.closes(), 1);
}

TEST_F(VaultInput, AFailedStartOnTheVaultStillEndsTheSession) {
    serve([&](ss* s) { put_file(s, "/data/one", {store("x", nullptr)}); });
    qk::test::vault::DataAnswers refused;
    refused.openResult = 0;
    data.setAnswers(refused);
    ssi* in = nullptr;
    EXPECT_EQ(start_on_vault(&in), 0);
    EXPECT_EQ(messages.count(4144, "SSET", 'E'), 1u);
    EXPECT_EQ(ssi_shut(in, nullptr, nullptr, &request), 1);
    // The vault was told goodbye.
    const std::vector<std::uint32_t> calls = procedures();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), 24u);
}

}  // namespace
