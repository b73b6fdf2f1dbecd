// Backup reading of one 1 GiB file through the file streams: access (with the checksum
// record), the next sub-stream, 64 KiB dsk_bck_read calls until the data ends, close; beside
// a plain open and read(2) loop into the same 64 KiB buffer. The file is read once before the
// pairs, so both sides read from a warm cache. Both sides must deliver the same bytes (count
// and a sample of every buffer). The figure is the median ratio (streams over read(2)); MB/s
// of both sides are printed too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "device/disk_file.h"
#include "device/disk_file_test_support.h"
#include "device/disk_search_context.h"
#include "buffer_tally.h"
#include "paired.h"

namespace {

constexpr std::uint64_t kFileSize = qkbench::sized(1ull << 30, 4ull << 20);
constexpr unsigned kBuffer = 64 * 1024;

class BigFile {
public:
    BigFile()
    {
        char pattern[] = "/tmp/qk-file-stream-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        path_ = pattern;
        std::vector<char> block(1 << 20);
        std::mt19937_64 rng(5);
        for (char& c : block)
            c = static_cast<char>(rng());
        for (std::uint64_t done = 0; done < kFileSize; done += block.size()) {
            block[0] = static_cast<char>(done >> 20);
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        }
        close(fd);
        if (!dsk_test_find_data(path_, entry_)) std::abort();
    }
    ~BigFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    const UNIX_FIND_DATA& entry() const { return entry_; }

private:
    std::string path_;
    UNIX_FIND_DATA entry_;
};

using Tally = qkbench::BufferTally;

Tally through_streams(const BigFile& file, std::vector<char>& buffer)
{
    Tally t;
    void* fh = nullptr;
    AccessChecksumRecord out;
    void* handle = dsk_bck_access_entry(&file.entry(), kAccessForBackup, &fh, nullptr, &out);
    if (handle == nullptr)
        std::abort();
    subStreamInfo info;
    info.seq = kStreamNext;
    while (dsk_bck_opensubstream(handle, &info) == 1 && info.seq != kStreamData) {
        dsk_bck_closesubstream(handle);
        info.seq = kStreamNext;
    }
    for (;;) {
        unsigned got = 0;
        if (dsk_bck_read(handle, buffer.data(), kBuffer, &got, nullptr) != 1)
            std::abort();
        if (got == 0)
            break;
        t.add(buffer.data(), got);
    }
    dsk_bck_closesubstream(handle);
    dsk_bck_close(handle, nullptr);
    return t;
}

Tally through_read(const BigFile& file, std::vector<char>& buffer)
{
    Tally t;
    const int fd = open(file.path().c_str(), O_RDONLY);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), kBuffer);
        if (n <= 0)
            break;
        t.add(buffer.data(), static_cast<unsigned>(n));
    }
    close(fd);
    return t;
}

void BM_BackupRead_vs_read(benchmark::State& state)
{
    static const BigFile file;
    // One buffer for both sides: neither gains from a buffer the other leaves cold.
    std::vector<char> buffer(kBuffer);
    through_read(file, buffer);  // warm the cache
    Tally ours, theirs;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    qkbench::Paired(
        state, "open and read(2) in 64 KiB pieces",
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            ours = through_streams(file, buffer);
            oursSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            theirs = through_read(file, buffer);
            theirsSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] { return ours == theirs && ours.bytes == kFileSize; });
    const double mb = static_cast<double>(kFileSize) / 1e6 * (state.iterations() + 1);
    state.counters["streams_MB_per_s"] = oursSeconds > 0 ? mb / oursSeconds : 0;
    state.counters["read_MB_per_s"] = theirsSeconds > 0 ? mb / theirsSeconds : 0;
}
BENCHMARK(BM_BackupRead_vs_read)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(9));

}  // namespace

int main(int argc, char** argv)
{
    return qkbench::Main(argc, argv);
}
