// VBinaryStream beside hand-written encoders of the same bytes: 10 million 32-bit integers
// (low byte first) and one million 64-bit integers (most significant byte first), written
// and read through a real file (anchor: stdio) and through memory (anchor: memcpy). After
// the runs, each stream benchmark's time is printed as a ratio to its anchor's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/binary_stream.h"

namespace {

constexpr std::uint32_t kInt32Count = 10'000'000;
constexpr std::uint32_t kInt64Count = 1'000'000;

// A temporary file name, removed at exit.
const std::string& scratch_file()
{
    static const std::string path = [] {
        std::string pattern = "/tmp/qk-bench-stream-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        close(fd);
        std::atexit([] { std::remove(scratch_file().c_str()); });
        return pattern;
    }();
    return path;
}

std::uint64_t value64(std::uint32_t i)
{
    return (std::uint64_t{i} << 32) | (i * 2654435761u);
}

std::uint32_t bswap(std::uint32_t v)
{
    return __builtin_bswap32(v);
}

std::uint64_t bswap(std::uint64_t v)
{
    return __builtin_bswap64(v);
}

void store_le32(unsigned char* p, std::uint32_t v)
{
    if constexpr (std::endian::native != std::endian::little)
        v = bswap(v);
    std::memcpy(p, &v, 4);
}

std::uint32_t load_le32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native != std::endian::little)
        v = bswap(v);
    return v;
}

void store_be64(unsigned char* p, std::uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = bswap(v);
    std::memcpy(p, &v, 8);
}

std::uint64_t load_be64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = bswap(v);
    return v;
}

// ---- 32-bit integers ------------------------------------------------------------------

void BM_File_Int32_Stream(benchmark::State& state)
{
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(scratch_file(), VBinaryStream::WriteMode);
        for (std::uint32_t i = 0; i < kInt32Count; ++i)
            s.WriteInt32(i, 4);
        s.RewindStream(VBinaryStream::ReadMode);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt32Count; ++i) {
            unsigned v = 0;
            s.ReadInt32(v, 4);
            sum += v;
        }
        s.Close();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt32Count * 4 * 2);
}

void BM_File_Int32_Stdio(benchmark::State& state)
{
    for (auto _ : state) {
        std::FILE* f = std::fopen(scratch_file().c_str(), "w+b");
        unsigned char b[4];
        for (std::uint32_t i = 0; i < kInt32Count; ++i) {
            store_le32(b, i);
            std::fwrite(b, 4, 1, f);
        }
        std::fseek(f, 0, SEEK_SET);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt32Count; ++i) {
            if (std::fread(b, 4, 1, f) != 1)
                std::abort();
            sum += load_le32(b);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt32Count * 4 * 2);
}

void BM_Memory_Int32_Stream(benchmark::State& state)
{
    std::vector<signed char> block(std::size_t{kInt32Count} * 4);
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(block.data(), static_cast<unsigned>(block.size()), VBinaryStream::WriteMode);
        for (std::uint32_t i = 0; i < kInt32Count; ++i)
            s.WriteInt32(i, 4);
        s.RewindStream(VBinaryStream::ReadMode);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt32Count; ++i) {
            unsigned v = 0;
            s.ReadInt32(v, 4);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kInt32Count * 4 * 2);
}

void BM_Memory_Int32_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> block(std::size_t{kInt32Count} * 4);
    for (auto _ : state) {
        unsigned char* p = block.data();
        for (std::uint32_t i = 0; i < kInt32Count; ++i, p += 4)
            store_le32(p, i);
        benchmark::ClobberMemory();
        std::uint32_t sum = 0;
        p = block.data();
        for (std::uint32_t i = 0; i < kInt32Count; ++i, p += 4)
            sum += load_le32(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt32Count * 4 * 2);
}

// ---- 64-bit integers ------------------------------------------------------------------

void BM_File_Int64_Stream(benchmark::State& state)
{
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(scratch_file(), VBinaryStream::WriteMode);
        for (std::uint32_t i = 0; i < kInt64Count; ++i)
            s.WriteInt64(VBigInt(value64(i)), 8);
        s.RewindStream(VBinaryStream::ReadMode);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt64Count; ++i) {
            VBigInt v;
            s.ReadInt64(v, 8);
            sum += v.GetLow() ^ v.GetHigh();
        }
        s.Close();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt64Count * 8 * 2);
}

void BM_File_Int64_Stdio(benchmark::State& state)
{
    for (auto _ : state) {
        std::FILE* f = std::fopen(scratch_file().c_str(), "w+b");
        unsigned char b[8];
        for (std::uint32_t i = 0; i < kInt64Count; ++i) {
            store_be64(b, value64(i));
            std::fwrite(b, 8, 1, f);
        }
        std::fseek(f, 0, SEEK_SET);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt64Count; ++i) {
            if (std::fread(b, 8, 1, f) != 1)
                std::abort();
            const std::uint64_t v = load_be64(b);
            sum += static_cast<std::uint32_t>(v) ^ static_cast<std::uint32_t>(v >> 32);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt64Count * 8 * 2);
}

void BM_Memory_Int64_Stream(benchmark::State& state)
{
    std::vector<signed char> block(std::size_t{kInt64Count} * 8);
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(block.data(), static_cast<unsigned>(block.size()), VBinaryStream::WriteMode);
        for (std::uint32_t i = 0; i < kInt64Count; ++i)
            s.WriteInt64(VBigInt(value64(i)), 8);
        s.RewindStream(VBinaryStream::ReadMode);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < kInt64Count; ++i) {
            VBigInt v;
            s.ReadInt64(v, 8);
            sum += v.GetLow() ^ v.GetHigh();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kInt64Count * 8 * 2);
}

void BM_Memory_Int64_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> block(std::size_t{kInt64Count} * 8);
    for (auto _ : state) {
        unsigned char* p = block.data();
        for (std::uint32_t i = 0; i < kInt64Count; ++i, p += 8)
            store_be64(p, value64(i));
        benchmark::ClobberMemory();
        std::uint32_t sum = 0;
        p = block.data();
        for (std::uint32_t i = 0; i < kInt64Count; ++i, p += 8) {
            const std::uint64_t v = load_be64(p);
            sum += static_cast<std::uint32_t>(v) ^ static_cast<std::uint32_t>(v >> 32);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * kInt64Count * 8 * 2);
}

BENCHMARK(BM_File_Int32_Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Int32_Stdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Int32_Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Int32_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Int64_Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Int64_Stdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Int64_Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Int64_Memcpy)->Unit(benchmark::kMillisecond);

// Console output as usual, and each run's time per iteration kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        static const char* const kPairs[][2] = {
            {"BM_File_Int32_Stream", "BM_File_Int32_Stdio"},
            {"BM_Memory_Int32_Stream", "BM_Memory_Int32_Memcpy"},
            {"BM_File_Int64_Stream", "BM_File_Int64_Stdio"},
            {"BM_Memory_Int64_Stream", "BM_Memory_Int64_Memcpy"},
        };
        std::printf("\nVBinaryStream time / anchor time (lower is better):\n");
        for (const auto& pair : kPairs) {
            const auto ours = times_.find(pair[0]);
            const auto anchor = times_.find(pair[1]);
            if (ours == times_.end() || anchor == times_.end() || anchor->second <= 0)
                continue;
            std::printf("  %-24s / %-24s %6.2f\n", pair[0], pair[1],
                        ours->second / anchor->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
