// VBinaryStream beside hand-written encoders of the same bytes: 10 million 32-bit integers
// (low byte first) and one million 64-bit integers (most significant byte first), written
// and read back item by item through a real file (reference: stdio with the unlocked calls)
// and through a memory block (reference: a bounded encoder written by hand), paired
// (bench/paired.h).
#include <stdlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/binary_stream.h"
#include "paired.h"

namespace {

constexpr std::uint32_t kInt32Count = qkbench::sized<std::uint32_t>(10'000'000, 10'000);
constexpr std::uint32_t kInt64Count = qkbench::sized<std::uint32_t>(1'000'000, 1'000);

// A file of that folder, one per side: neither side reads what the other wrote.
const std::string& scratch_file(const char* side)
{
    static std::map<std::string, std::string> files;
    auto [it, added] = files.try_emplace(side);
    if (added)
        it->second = qkbench::scratch_folder("stream") + "/" + side + ".bin";
    return it->second;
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

// Writes every item, rewinds and reads them back; returns the sum of what was read.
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

bool same_bytes(const std::string& a_path, const std::string& b_path)
{
    std::FILE* a = std::fopen(a_path.c_str(), "rb");
    std::FILE* b = std::fopen(b_path.c_str(), "rb");
    bool same = a != nullptr && b != nullptr;
    static char a_chunk[1 << 16], b_chunk[1 << 16];
    while (same) {
        const std::size_t n = std::fread(a_chunk, 1, sizeof a_chunk, a);
        same = std::fread(b_chunk, 1, sizeof b_chunk, b) == n && std::memcmp(a_chunk, b_chunk, n) == 0;
        if (n == 0)
            break;
    }
    if (a != nullptr)
        std::fclose(a);
    if (b != nullptr)
        std::fclose(b);
    return same;
}

// The stream over a file beside stdio with the unlocked calls, item by item: the same bytes
// written, the file rewound and read back item by item. Both files must hold the same bytes
// and both sides must read the same values.
template <class Item>
void BM_File(benchmark::State& state)
{
    const std::string& ours_path = scratch_file("stream");
    const std::string& ref_path = scratch_file("stdio");
    std::uint32_t ours_sum = 0, ref_sum = 1;
    qkbench::Paired(
        state, "stdio fwrite_unlocked/fread_unlocked per item",
        [&] {
            VBinaryStream s;
            s.Open(ours_path, VBinaryStream::WriteMode);
            ours_sum = stream_round_trip<Item>(s);
            s.Close();
        },
        [&] {
            std::FILE* f = std::fopen(ref_path.c_str(), "w+b");
            unsigned char b[Item::kSize];
            for (std::uint32_t i = 0; i < Item::kCount; ++i) {
                Item::store(b, i);
                if (fwrite_unlocked(b, Item::kSize, 1, f) != 1)
                    std::abort();
            }
            std::fseek(f, 0, SEEK_SET);
            std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < Item::kCount; ++i) {
                if (fread_unlocked(b, Item::kSize, 1, f) != 1)
                    std::abort();
                sum += Item::load(b);
            }
            std::fclose(f);
            ref_sum = sum;
        },
        [&] { return ours_sum == ref_sum && same_bytes(ours_path, ref_path); });
}

// A hand-written cursor over a block that, as the stream does, refuses an item that would
// pass the block's end: without that test the reference would do less than the stream.
class BoundedCursor {
  public:
    BoundedCursor(unsigned char* block, std::size_t size) : p_(block), end_(block + size) {}
    unsigned char* take(unsigned n)
    {
        if (static_cast<std::size_t>(end_ - p_) < n)
            throw std::out_of_range("block full");
        unsigned char* at = p_;
        p_ += n;
        return at;
    }

  private:
    unsigned char* p_;
    unsigned char* const end_;
};

// The stream over a memory block beside the same encoder written by hand into a block,
// each item checked against the block's end.
template <class Item>
void BM_Memory(benchmark::State& state)
{
    std::vector<signed char> ours_block(std::size_t{Item::kCount} * Item::kSize);
    std::vector<unsigned char> ref_block(ours_block.size());
    std::uint32_t ours_sum = 0, ref_sum = 1;
    qkbench::Paired(
        state, "hand-written bounded encoder and decoder on a block",
        [&] {
            VBinaryStream s;
            s.Open(ours_block.data(), static_cast<unsigned>(ours_block.size()),
                   VBinaryStream::WriteMode);
            ours_sum = stream_round_trip<Item>(s);
        },
        [&] {
            BoundedCursor out(ref_block.data(), ref_block.size());
            for (std::uint32_t i = 0; i < Item::kCount; ++i)
                Item::store(out.take(Item::kSize), i);
            benchmark::ClobberMemory();
            std::uint32_t sum = 0;
            BoundedCursor in(ref_block.data(), ref_block.size());
            for (std::uint32_t i = 0; i < Item::kCount; ++i)
                sum += Item::load(in.take(Item::kSize));
            ref_sum = sum;
        },
        [&] {
            return ours_sum == ref_sum &&
                   std::memcmp(ours_block.data(), ref_block.data(), ref_block.size()) == 0;
        });
}

BENCHMARK(BM_File<Int32Item>)->Name("BM_File_Int32")->Apply(qkbench::Pairs);
BENCHMARK(BM_File<Int64Item>)->Name("BM_File_Int64")->Apply(qkbench::Pairs);
BENCHMARK(BM_Memory<Int32Item>)->Name("BM_Memory_Int32")->Apply(qkbench::Pairs);
BENCHMARK(BM_Memory<Int64Item>)->Name("BM_Memory_Int64")->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv)
{
    return qkbench::Main(argc, argv);
}
