// The restore pipeline writing a 256 MiB half-compressible stream into a file: records of 32
// deflated sub-blocks of 1 KiB under AES-256, each record copied into a pooled block as the
// session would read it, deciphered, expanded, written through the file-system channel with
// its running stream CRC, in the thread models 0 (the caller's thread), 4 (one pipeline
// thread) and 5 (a processing and a writing thread). Beside it, on one thread: the same
// sub-blocks copied, deciphered with OpenSSL EVP AES-256-CBC (keyed once, the vector reset for
// each sub-block, as the cipher family does), inflated with zlib (raw, reset for each
// sub-block) and written with write(2), the same running CRC kept with zlib's crc32. Both
// sides must end with the same file size and the same stream CRC. Wall clock, as the threaded
// models spread the work; MB/s of both sides are printed with the ratio (bench/paired.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cipher/cipher_constants.h"
#include "paired.h"
#include "restore/pipeline_test_records.h"

namespace {

using namespace qk::test::pipeline;

constexpr std::size_t kStreamSize = qkbench::sized<std::size_t>(std::size_t{256} << 20, std::size_t{1} << 20);
constexpr std::uint16_t kSubBlock = 1024;
constexpr std::size_t kRecordPlain = kSubBlock * 32;  // a record's 32 sub-blocks
constexpr const char* kKey = "benchmark pass phrase";

// The stored stream, made once: every record's plain bytes deflated by zlib and enciphered by
// OpenSSL; the stream CRC the file trailer would hold.
struct StoredStream {
    StoredStream() {
        EvpAes256 encipher(kKey, true);
        for (std::size_t at = 0; at < kStreamSize; at += kRecordPlain) {
            Record r = block_record(half_compressible(kRecordPlain, static_cast<unsigned>(at >> 15)),
                                    kSubBlock, &encipher);
            crc = chain_crc(crc, r.plain);
            stored += r.stored.size();
            r.plain.clear();
            r.plain.shrink_to_fit();
            records.push_back(std::move(r));
        }
    }
    std::vector<Record> records;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t stored = 0;
};

const StoredStream& stream() {
    static const StoredStream s;
    return s;
}

class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/qk-restore-pipeline-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    std::string file(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct Result {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const Result&) const = default;
};

std::uint64_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

Result through_pipeline(int model, const std::string& path) {
    RstGbl restore;
    RestoreTarget target(path);
    Result out;
    {
        Pipeline pipeline(model, &restore, kKey);
        for (const Record& r : stream().records)
            if (!pipeline.record(r)) std::abort();
        pipeline.finish();
    }
    out.crc = RstGbl::strmval[0];
    target.close();
    out.size = file_size(path);
    return out;
}

// The reference: what the pipeline does for each record, written out by hand on one thread.
class Reference {
  public:
    Reference() {
        unsigned char key[32];
        SHA256(reinterpret_cast<const unsigned char*>(kKey), std::strlen(kKey), key);
        cipher_ = EVP_CIPHER_CTX_new();
        EVP_CipherInit_ex(cipher_, EVP_aes_256_cbc(), nullptr, key, Encryption::default_cbc_iv, 0);
        EVP_CIPHER_CTX_set_padding(cipher_, 0);
        inflateInit2(&inflater_, -15);
    }
    ~Reference() {
        inflateEnd(&inflater_);
        EVP_CIPHER_CTX_free(cipher_);
    }

    Result run(const std::string& path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) std::abort();
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const Record& r : stream().records) {
            std::memcpy(in_, r.stored.data(), r.stored.size());  // as read from the session
            char* p = in_;
            std::size_t produced = 0;
            for (std::uint16_t length : r.lengths) {
                decipher(p, length);
                const std::size_t plain = std::min<std::size_t>(kSubBlock, r.expanded - produced);
                if (length == plain) {
                    std::memcpy(out_ + produced, p, plain);
                } else {
                    inflateReset(&inflater_);
                    inflater_.next_in = reinterpret_cast<Bytef*>(p + 1);  // after the coder byte
                    inflater_.avail_in = length - 1u;
                    inflater_.next_out = reinterpret_cast<Bytef*>(out_ + produced);
                    inflater_.avail_out = static_cast<uInt>(plain);
                    if (inflate(&inflater_, Z_FINISH) != Z_STREAM_END) std::abort();
                }
                produced += plain;
                p += length;
            }
            crc = ~static_cast<std::uint32_t>(
                      crc32(~crc & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(out_), produced)) ^
                  crc;
            if (write(fd, out_, produced) != static_cast<ssize_t>(produced)) std::abort();
        }
        close(fd);
        return {file_size(path), crc};
    }

  private:
    void decipher(char* data, std::size_t n) {
        auto* p = reinterpret_cast<unsigned char*>(data);
        const std::size_t whole = n - n % 16;
        int out = 0;
        EVP_CipherInit_ex(cipher_, nullptr, nullptr, nullptr, Encryption::default_cbc_iv, -1);
        if (whole > 0 && EVP_CipherUpdate(cipher_, p, &out, p, static_cast<int>(whole)) != 1)
            std::abort();
        rotate_tail(p + whole, n - whole, 3);
    }

    EVP_CIPHER_CTX* cipher_;
    z_stream inflater_{};
    char in_[32768];
    char out_[32768];
};

void BM_RestorePipeline(benchmark::State& state) {
    const int model = static_cast<int>(state.range(0));
    const StoredStream& s = stream();
    Folder folder;
    const std::string ours = folder.file("pipeline"), theirs = folder.file("reference");
    Reference reference;
    Result a, b;
    double oursSeconds = 0, theirsSeconds = 0;
    qkbench::Paired(
        state, "EVP AES-256-CBC, zlib inflate and write(2) on one thread",
        [&] {
            const double start = qkbench::now(qkbench::Clock::Wall);
            a = through_pipeline(model, ours);
            oursSeconds += qkbench::now(qkbench::Clock::Wall) - start;
        },
        [&] {
            const double start = qkbench::now(qkbench::Clock::Wall);
            b = reference.run(theirs);
            theirsSeconds += qkbench::now(qkbench::Clock::Wall) - start;
        },
        [&] { return a == b && a.size == kStreamSize && a.crc == s.crc; }, qkbench::Clock::Wall);
    const double mb = static_cast<double>(kStreamSize) / 1e6 * (state.iterations() + 1);
    state.counters["pipeline_MB_per_s"] = oursSeconds > 0 ? mb / oursSeconds : 0;
    state.counters["reference_MB_per_s"] = theirsSeconds > 0 ? mb / theirsSeconds : 0;
    state.counters["stored_MiB"] = static_cast<double>(s.stored) / (1 << 20);
}
BENCHMARK(BM_RestorePipeline)
    ->ArgName("model")
    ->Arg(0)
    ->Arg(4)
    ->Arg(5)
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(3));

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
