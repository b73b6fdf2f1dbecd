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

// The two items: how the stream moves one, and the bytes a hand-written encoder makes.
struct Int32Item {
    static constexpr std::uint32_t kCount = kInt32Count;
    static constexpr unsigned kSize = 4;
    static void write(VBinaryStream& s, std::uint32_t i) { s.WriteInt32(i, 4); }
    static std::uint32_t read(VBinaryStream& s)
    {
        unsigned v = 0;
        s.ReadInt32(v, 4);
        return v;
    }
    static void store(unsigned char* p, std::uint32_t i) { store_le32(p, i); }
    static std::uint32_t load(const unsigned char* p) { return load_le32(p); }
};

struct Int64Item {
    static constexpr std::uint32_t kCount = kInt64Count;
    static constexpr unsigned kSize = 8;
    static void write(VBinaryStream& s, std::uint32_t i) { s.WriteInt64(VBigInt(value64(i)), 8); }
    static std::uint32_t read(VBinaryStream& s)
    {
        VBigInt v;
        s.ReadInt64(v, 8);
        return v.GetLow() ^ v.GetHigh();
    }
    static void store(unsigned char* p, std::uint32_t i) { store_be64(p, value64(i)); }
    static std::uint32_t load(const unsigned char* p)
    {
        const std::uint64_t v = load_be64(p);
        return static_cast<std::uint32_t>(v) ^ static_cast<std::uint32_t>(v >> 32);
    }
};

// Writes every item, rewinds and reads them back.
template <class Item>
std::uint32_t stream_round_trip(VBinaryStream& s)
{
    for (std::uint32_t i = 0; i < Item::kCount; ++i)
        Item::write(s, i);
    s.RewindStream(VBinaryStream::ReadMode);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < Item::kCount; ++i)
        sum += Item::read(s);
    return sum;
}

template <class Item>
void count_bytes(benchmark::State& state)
{
    state.SetBytesProcessed(state.iterations() * Item::kCount * Item::kSize * 2);
}

template <class Item>
void BM_File_Stream(benchmark::State& state)
{
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(scratch_file(), VBinaryStream::WriteMode);
        benchmark::DoNotOptimize(stream_round_trip<Item>(s));
        s.Close();
    }
    count_bytes<Item>(state);
}

template <class Item>
void BM_File_Stdio(benchmark::State& state)
{
    for (auto _ : state) {
        std::FILE* f = std::fopen(scratch_file().c_str(), "w+b");
        unsigned char b[Item::kSize];
        for (std::uint32_t i = 0; i < Item::kCount; ++i) {
            Item::store(b, i);
            std::fwrite(b, Item::kSize, 1, f);
        }
        std::fseek(f, 0, SEEK_SET);
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < Item::kCount; ++i) {
            if (std::fread(b, Item::kSize, 1, f) != 1)
                std::abort();
            sum += Item::load(b);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    count_bytes<Item>(state);
}

template <class Item>
void BM_Memory_Stream(benchmark::State& state)
{
    std::vector<signed char> block(std::size_t{Item::kCount} * Item::kSize);
    for (auto _ : state) {
        VBinaryStream s;
        s.Open(block.data(), static_cast<unsigned>(block.size()), VBinaryStream::WriteMode);
        benchmark::DoNotOptimize(stream_round_trip<Item>(s));
        benchmark::ClobberMemory();
    }
    count_bytes<Item>(state);
}

template <class Item>
void BM_Memory_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> block(std::size_t{Item::kCount} * Item::kSize);
    for (auto _ : state) {
        unsigned char* p = block.data();
        for (std::uint32_t i = 0; i < Item::kCount; ++i, p += Item::kSize)
            Item::store(p, i);
        benchmark::ClobberMemory();
        std::uint32_t sum = 0;
        p = block.data();
        for (std::uint32_t i = 0; i < Item::kCount; ++i, p += Item::kSize)
            sum += Item::load(p);
        benchmark::DoNotOptimize(sum);
    }
    count_bytes<Item>(state);
}

BENCHMARK(BM_File_Stream<Int32Item>)->Name("BM_File_Int32_Stream")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Stdio<Int32Item>)->Name("BM_File_Int32_Stdio")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Stream<Int32Item>)
    ->Name("BM_Memory_Int32_Stream")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Memcpy<Int32Item>)
    ->Name("BM_Memory_Int32_Memcpy")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Stream<Int64Item>)->Name("BM_File_Int64_Stream")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File_Stdio<Int64Item>)->Name("BM_File_Int64_Stdio")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Stream<Int64Item>)
    ->Name("BM_Memory_Int64_Stream")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_Memcpy<Int64Item>)
    ->Name("BM_Memory_Int64_Memcpy")
    ->Unit(benchmark::kMillisecond);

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
