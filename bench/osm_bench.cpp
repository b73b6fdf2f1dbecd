// The output stream manager collecting 256 MiB in 32 KiB pieces (OStrmMgr::write, its buffer
// growing in 32 KiB steps) beside appends of the same pieces to a std::vector<char>, paired
// (bench/paired.h); both hold the same bytes afterwards. MB/s of both sides are printed too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "paired.h"
#include "session/output_stream_manager.h"

namespace {

// Both sides rebuild their whole buffer from nothing in each run, taking the same sequence of
// pieces from a shared pool of pseudo-random bytes. The results stay alive until the agreement
// check has compared them and are freed at the start of that side's next run. kTotal must be a
// multiple of kPiece, or the length check fails.
constexpr std::size_t kPiece = 32 << 10;
constexpr std::size_t kTotal = qkbench::sized<std::size_t>(256u << 20, 1u << 20);
constexpr std::size_t kPool = 1 << 20;  // the pieces are taken from here in turn

const std::vector<char>& pool() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b(kPool);
        std::mt19937 rng(50);
        // The fixed seed gives the same bytes in every run of the program.
        for (char& c : b) c = static_cast<char>(rng());
        return b;
    }();
    return bytes;
}

// The pool holds 32 pieces, so piece 32 starts at offset 0 again; no piece crosses the end because
// kPool is a multiple of kPiece.
const char* piece(std::size_t n) { return pool().data() + (n * kPiece) % kPool; }

void BM_OutputStreamManager_vs_vector(benchmark::State& state) {
    std::unique_ptr<OStrmMgr> ours;
    std::vector<char> theirs;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    qkbench::Paired(
        state, "std::vector<char> appends of the same pieces",
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            // Frees the previous buffer before the new one grows, so the two never exist together.
            ours.reset();
            ours = std::make_unique<OStrmMgr>(nullptr, nullptr, 0);
            for (std::size_t n = 0; n < kTotal / kPiece; ++n)
                (void)ours->write(piece(n), static_cast<int>(kPiece));
            oursSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            // Swapping with an empty vector gives the memory back; clear() would keep the capacity
            // and spare later runs the growth.
            std::vector<char>().swap(theirs);
            for (std::size_t n = 0; n < kTotal / kPiece; ++n)
                theirs.insert(theirs.end(), piece(n), piece(n) + kPiece);
            theirsSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            return ours != nullptr && ours->buf.length == kTotal && theirs.size() == kTotal &&
                   std::memcmp(ours->buf.bytes(), theirs.data(), kTotal) == 0;
        });
    // The extra one counts the warm-up run, whose seconds are in both sums too.
    const double mb = static_cast<double>(kTotal) / 1e6 * (state.iterations() + 1);
    state.counters["osm_MB_per_s"] = oursSeconds > 0 ? mb / oursSeconds : 0;
    state.counters["vector_MB_per_s"] = theirsSeconds > 0 ? mb / theirsSeconds : 0;
    std::printf("OStrmMgr::write: %.0f MB/s; std::vector<char> appends: %.0f MB/s\n",
                oursSeconds > 0 ? mb / oursSeconds : 0, theirsSeconds > 0 ? mb / theirsSeconds : 0);
}
BENCHMARK(BM_OutputStreamManager_vs_vector)->Apply(qkbench::Pairs);

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
