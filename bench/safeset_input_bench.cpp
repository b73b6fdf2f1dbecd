// The safeset input interpreter reading a local save set of deflate-compressed streams
// (`ssi_process` with handlers that count the expanded bytes and take their CRC) beside
// reading the same file with read(2) and inflating the same stored blocks with zlib's raw
// inflate, taking the same CRC (bench/paired.h). Both sides must expand the same number of
// bytes with the same CRC. The interpreter's session reads through its reader thread, so
// both sides are timed by the process's processor time.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compress/algorithm.h"
#include "compress/engine_factory.h"
#include "core/kp_helpers.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"
#include "paired.h"
#include "session/assign.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_input.h"
#include "session/safeset_open_close.h"

namespace {

constexpr std::size_t kPlainBytes = qkbench::sized<std::size_t>(256u << 20, 1u << 20);
constexpr std::size_t kFileBytes = 1u << 20;     // plain bytes per file
constexpr unsigned kSegment = 32768;             // plain bytes per stream header
constexpr std::uint16_t kBlock = 4096;           // plain bytes per stored block
constexpr std::uint32_t kSessionBlock = 32768;   // the save set's buffer size
constexpr const char* kSet = "TASK/SET.0001";

// One stored block as the interpreter finds it: the adaptive form, byte 0 naming the coder.
struct StoredBlock {
    std::string bytes;
    unsigned plain = 0;
};

struct SaveSet {
    std::string folder;
    std::vector<StoredBlock> blocks;  // in stream order
    std::size_t fileSize = 0;
};

// Text-like data of repeated words, which deflate shrinks about six times.
void fill_plain(std::string& out, std::size_t n, std::uint32_t& seed) {
    static const char* const words[] = {"backup ", "safeset ", "vault ", "restore ", "stream ",
                                        "catalog ", "volume ", "buffer "};
    out.clear();
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) & 7];
        if (((seed >> 8) & 15) == 0) out += std::to_string(seed % 100000);
    }
    out.resize(n);
}

ss* local_session(const std::string& folder) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->devmode = 2;
    kp_strcpy(s->devname, folder.c_str(), sizeof s->devname);
    return s;
}

devopt session_options(std::uint32_t flags) {
    devopt o;
    o.flags = flags;
    o.bufsize = kSessionBlock;
    o.blksize = kSessionBlock;
    return o;
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "safeset_input_bench: %s\n", what);
        std::abort();
    }
}

// Writes the save set through a local session: files of kFileBytes in segments of kSegment
// plain bytes, each segment's blocks compressed by the adaptive engine at full load (deflate).
const SaveSet& save_set() {
    static const SaveSet set = [] {
        SaveSet out;
        out.folder = qkbench::scratch_folder("ssi") + "/";
        auto engine = compression::EngineFactory::getCompressionEngine(
            compression::kAlgorithmAdaptive, compression::kBiasAlwaysCompress, 1.0f, 1, false);
        ss* s = local_session(out.folder);
        require(ss_assign(s, out.folder.c_str(), static_cast<int>(SIDF_LCL_NS)) == 1, "assign");
        s->sidf = sidf_create(false);
        devopt options = session_options(kDevoptWrite);
        std::string spec = out.folder + kSet;
        require(ss_ready(s, s->sidf, &options, spec) == 1, "ready");
        fset_hdr header;
        header.file_set_id = 1;
        require(ss_open(s, spec.c_str(), nullptr, &header) == 1, "open for writing");
        std::uint32_t seed = 7;
        std::string plain;
        std::string block(2 * kBlock + 64, '\0');
        for (std::size_t file = 0; file * kFileBytes < kPlainBytes; ++file) {
            require(ss_put_sidftbl(s, SIDF_SOURCE_FILE_HEADER, nullptr) == 1, "file header");
            s->sidf->flp.Init();
            s->sidf->flp.name_space = SIDF_LCL_NS;
            s->sidf->flp.fnsent.emplace_back(SIDF_LCL_NS, "/bench/file" + std::to_string(file));
            require(ss_put_sidftbl(s, SIDF_FULL_PATHS, nullptr) == 1, "full path");
            std::uint32_t sequence = 1;
            for (std::size_t at = 0; at < kFileBytes; at += kSegment, ++sequence) {
                fill_plain(plain, kSegment, seed);
                strm_hdr h;
                h.stream_type = 1;
                h.stream_type_sequence = sequence;
                h.stream_format = 3;
                h.stream_compression = 5;
                h.block_size = kBlock;
                h.stream_expanded_size = kSegment;
                h.stream_length = VBigInt(static_cast<unsigned>(kFileBytes), 0u);
                std::string stored;
                for (unsigned b = 0; b * kBlock < kSegment; ++b) {
                    const unsigned n = engine->compressBlock(plain.data() + b * kBlock, kBlock,
                                                             block.data(), static_cast<unsigned>(block.size()));
                    h.block_map |= 1u << b;
                    h.block_lengths[b] = static_cast<std::uint16_t>(n);
                    out.blocks.push_back({block.substr(0, n), kBlock});
                    stored.append(block.data(), n);
                }
                h.stream_size = static_cast<std::uint32_t>(stored.size());
                s->sidf->smh = h;
                require(ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr) == 1, "stream header");
                require(ss_put_sidfdata(s, stored.data(), static_cast<unsigned>(stored.size()), nullptr) == 1,
                        "stream data");
                require(ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr) == 1, "stream trailer");
            }
            require(ss_put_sidftbl(s, SIDF_SOURCE_FILE_TRAILER, nullptr) == 1, "file trailer");
        }
        require(ss_close(s, 0, false, true) == 1, "close");
        isotime ended{};
        (void)ss_disconnect(s, &ended, nullptr, nullptr);
        out.fileSize = std::filesystem::file_size(out.folder + kSet);
        return out;
    }();
    return set;
}

struct Expanded {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    bool operator==(const Expanded&) const = default;
};

Expanded g_interpreted;

int count_data(::sidf*, char* data, unsigned length, logopt*) {
    g_interpreted.bytes += length;
    g_interpreted.crc = static_cast<std::uint32_t>(
        crc32(g_interpreted.crc, reinterpret_cast<const Bytef*>(data), length));
    return 1;
}

// The project: the interpreter over the save set.
Expanded interpret(const SaveSet& set) {
    g_interpreted = Expanded{};
    g_interpreted.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    ssi* in = ssi_create(local_session(set.folder));
    (void)ssi_load(in, 12, &count_data, 0);
    devopt options = session_options(kDevoptRead);
    require(ssi_init(in, nullptr, (set.folder + kSet).c_str(), nullptr, &options, 0, nullptr,
                     nullptr, set.folder.c_str(), nullptr, nullptr) == 1,
            "the interpreter did not start");
    require(ssi_process(in) > 0, "the interpreter did not reach the end");
    require(ssi_shut(in, nullptr, nullptr, nullptr) == 1, "the interpreter did not shut");
    return g_interpreted;
}

// The reference: the file read with read(2) in buffers of the session's size, and the same
// stored blocks inflated with zlib's raw inflate, window from the block's coder byte.
Expanded inflate_blocks(const SaveSet& set, std::vector<char>& io, std::vector<char>& plain) {
    const int fd = ::open((set.folder + kSet).c_str(), O_RDONLY);
    require(fd >= 0, "the save set could not be opened");
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, io.data(), io.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    require(total == set.fileSize, "the save set was not read whole");
    Expanded out;
    out.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    z_stream z{};
    int window = 0;
    for (const StoredBlock& b : set.blocks) {
        const auto coder = static_cast<unsigned char>(b.bytes[0]);
        if (b.bytes.size() == b.plain) {  // stored raw
            std::memcpy(plain.data(), b.bytes.data(), b.plain);
        } else {
            require((coder & 0xF0) == 0x20, "a block not coded by deflate");
            const int bits = 12 + (coder & 3);
            if (bits != window) {
                if (window != 0) inflateEnd(&z);
                z = z_stream{};
                require(inflateInit2(&z, -bits) == Z_OK, "inflateInit2");
                window = bits;
            } else {
                inflateReset(&z);
            }
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.bytes.data() + 1));
            z.avail_in = static_cast<uInt>(b.bytes.size() - 1);
            z.next_out = reinterpret_cast<Bytef*>(plain.data());
            z.avail_out = b.plain;
            const int rc = inflate(&z, Z_FINISH);
            require(rc == Z_STREAM_END && z.avail_out == 0, "a block did not inflate whole");
        }
        out.bytes += b.plain;
        out.crc = static_cast<std::uint32_t>(
            crc32(out.crc, reinterpret_cast<const Bytef*>(plain.data()), b.plain));
    }
    if (window != 0) inflateEnd(&z);
    return out;
}

void BM_InterpretDeflateSaveSet(benchmark::State& state) {
    const SaveSet& set = save_set();
    std::vector<char> io(kSessionBlock), plain(kBlock);
    Expanded ours, theirs;
    double oursSeconds = 0, theirsSeconds = 0;
    const auto timed = [](double& total, auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    qkbench::Paired(
        state, "read(2) and zlib raw inflate of the same blocks",
        [&] { timed(oursSeconds, [&] { ours = interpret(set); }); },
        [&] { timed(theirsSeconds, [&] { theirs = inflate_blocks(set, io, plain); }); },
        [&] { return ours == theirs && ours.bytes == kPlainBytes; }, qkbench::Clock::ProcessCpu);
    const double mb = static_cast<double>(kPlainBytes) * static_cast<double>(state.iterations()) / 1e6;
    std::printf("expanded %.0f MB (save set %.0f MB): ssi_process %.0f MB/s; read(2) + inflate %.0f MB/s\n",
                static_cast<double>(kPlainBytes) / 1e6, static_cast<double>(set.fileSize) / 1e6,
                oursSeconds > 0 ? mb / oursSeconds : 0, theirsSeconds > 0 ? mb / theirsSeconds : 0);
}

BENCHMARK(BM_InterpretDeflateSaveSet)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
