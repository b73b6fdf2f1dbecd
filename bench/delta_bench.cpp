// Delta signatures: a 256 MiB file signed into a delta signature file (per 32 KiB block the
// library's MD5 digest and the XOR of its kind-1 CRCs of 4 KiB pieces, written as hash
// records), indexed, and every block's record found again through the hash index (probe by
// the file's name, then the record of that block) -- beside reading the same file with
// read(2), libcrypto's MD5 of each block and zlib's crc32 of the same pieces, paired
// (bench/paired.h). Both sides must give the same XOR of all piece CRCs and of all block
// digests (the project's as read back through the index); the throughputs of both are printed.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/crc.h"
#include "cipher/md5.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_hash_stream.h"
#include "formats/full_path_record.h"
#include "paired.h"

namespace {

constexpr std::size_t kFileBytes = qkbench::sized<std::size_t>(std::size_t{256} << 20, std::size_t{1} << 20);
constexpr std::size_t kBlock = VDeltaFileStream::kHashBlock;
constexpr std::size_t kPiece = 4096;
constexpr std::size_t kBlocks = kFileBytes / kBlock;
const char* const kName = "/data/big.bin";

// The file to sign: pseudo-random bytes, written once.
const std::string& data_file() {
    static const std::string path = [] {
        const std::string p = qkbench::scratch_folder("delta") + "/big.bin";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f == nullptr) std::abort();
        std::vector<unsigned char> block(kBlock);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t b = 0; b < kBlocks; ++b) {
            for (unsigned char& c : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = static_cast<unsigned char>(x);
            }
            if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) std::abort();
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// Calls `take` with each 32 KiB block of the file, read with read(2).
template <class Take>
void each_block(Take take) {
    const int fd = ::open(data_file().c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    std::vector<unsigned char> block(kBlock);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        std::size_t have = 0;
        while (have < kBlock) {
            const ssize_t n = ::read(fd, block.data() + have, kBlock - have);
            if (n <= 0) std::abort();
            have += static_cast<std::size_t>(n);
        }
        take(b, block.data());
    }
    ::close(fd);
}

// What a side computed: the XOR of every piece CRC and of every block's MD5 digest.
struct Sums {
    std::uint32_t crcs = 0;
    std::array<unsigned char, 16> digests{};
    void add_digest(const unsigned char* digest) {
        for (std::size_t i = 0; i < digests.size(); ++i) digests[i] ^= digest[i];
    }
    bool operator==(const Sums&) const = default;
};

// Project side: sign, commit, index, then find every block's record through the index.
Sums sign_and_probe() {
    const std::string dta = qkbench::scratch_folder("delta") + "/00000001.DTA";
    const std::string dtx = qkbench::scratch_folder("delta") + "/00000001.DTX";
    crc* engine = crc_create(1);
    std::vector<std::uint32_t> written(kBlocks);
    {
        VDeltaFileStream out;
        out.m_synchnum = 1;
        out.Open(dta, VBinaryStream::WriteMode);
        out.m_serialnumber = 1;
        full_pth path;
        path.fnsent.emplace_back(2u, kName);
        out.m_currentEntry = VDeltaEntry(path, nullptr, nullptr);
        out.WriteEntry();
        out.m_currentEntry.SetStreamInfo(20, "", big_of(kFileBytes), big_of(kFileBytes), 0);
        out.WriteEntry();
        each_block([&](std::size_t b, const unsigned char* data) {
            MD5_CTX md5;
            MD5Init(&md5);
            MD5Update(&md5, data, kBlock);
            MD5Final(&md5);
            std::uint32_t checksum = 0;
            for (std::size_t at = 0; at < kBlock; at += kPiece)
                checksum ^= crc_calculate(engine, reinterpret_cast<const char*>(data + at), kPiece,
                                          0xFFFFFFFFu);
            out.WriteHashRecord(md5.digest, checksum);
            written[b] = checksum;
        });
        out.CommitDeltaFile();
    }
    crc_destroy(engine);

    VDeltaFileStream in;
    in.Open(dta, VBinaryStream::ReadMode);
    VDeltaHashStream index;
    index.create(in, dtx);
    const VFileName name(kName, 2, false);
    const std::uint32_t hash = VDeltaHashStream::hash(kName);
    Sums all;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        if (!index.probe(name, hash, in) || !in.ReadEntry()) std::abort();
        in.MoveCurFilePos(static_cast<long>(b * VDeltaFileStream::kHashRecord));
        unsigned char digest[16];
        std::uint32_t checksum = 0;
        in.ReadHashRecord(digest, checksum);
        if (checksum != written[b]) std::abort();
        all.crcs ^= checksum;
        all.add_digest(digest);
        in.SkipHashes();
    }
    return all;
}

// Reference side: the same file read with read(2), libcrypto's MD5 of each block and zlib's
// crc32 of the same pieces.
Sums read_digest_and_crc() {
    Sums all;
    each_block([&](std::size_t, const unsigned char* data) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        if (EVP_Digest(data, kBlock, digest, nullptr, EVP_md5(), nullptr) != 1) std::abort();
        all.add_digest(digest);
        for (std::size_t at = 0; at < kBlock; at += kPiece)
            all.crcs ^= static_cast<std::uint32_t>(crc32(0, data + at, static_cast<uInt>(kPiece)));
    });
    return all;
}

void BM_SignAndProbe(benchmark::State& state) {
    data_file();
    Sums ours, theirs;
    theirs.crcs = 1;
    qkbench::Paired(
        state, "read(2) + libcrypto MD5 per block + zlib crc32 of the same 4 KiB pieces",
        [&] { ours = sign_and_probe(); }, [&] { theirs = read_digest_and_crc(); },
        [&] { return ours == theirs; });
    const double mib = static_cast<double>(kFileBytes) / (1 << 20);
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_MBps"] = mib / (state.counters["project_ms"].value / 1e3);
        state.counters["reference_MBps"] = mib / (state.counters["reference_ms"].value / 1e3);
    }
}
BENCHMARK(BM_SignAndProbe)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(7));

}  // namespace

// The index file is opened in update mode, which reaches the disk operations through the
// library's seams: qkbench::Main starts the library first, as every program does.
int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
