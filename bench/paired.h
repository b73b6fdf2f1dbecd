// Paired timing for the benchmarks: the project's code and a reference that does the same work
// with the same meaning, timed side by side in one run so that their ratio holds on a noisy,
// shared machine.
//
// How a benchmark uses it:
//
//   void BM_Sha256(benchmark::State& state) {
//       qkbench::Paired(state, "OpenSSL EVP_Digest",
//                       [&] { sha256(ours, data, n); },          // project side
//                       [&] { EVP_Digest(data, n, theirs, ...); }, // reference side
//                       [&] { return std::memcmp(ours, theirs, 32) == 0; });  // outputs agree
//   }
//   BENCHMARK(BM_Sha256)->Apply(qkbench::Pairs);
//   ...
//   int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
//
// Paired runs one warm-up pair, then one timed pair per benchmark iteration, the side that
// goes first alternating from pair to pair; after every pair `agree` must hold, else the
// benchmark fails. Pairs registers the benchmark for kPairs iterations (add ->Iterations(n)
// after it for another count). The benchmark's counters show the ratio, project time over
// reference time, as the median of the pairs' ratios and their range; Main runs the
// benchmarks and then prints every ratio in one table, and returns 1 when outputs differed.
// A side is timed by the calling thread's processor time; pass Clock::Wall as the last
// argument of Paired where waiting (for a lock, another process) is the cost measured, or
// Clock::ProcessCpu where a side's work runs on several threads.
//
// The test build compiles every benchmark once more with QK_BENCH_SMOKE and runs it under
// ctest: one timed pair at a small size, so that a benchmark that aborts, leaves files behind
// or whose sides disagree fails the tests. A program states its sizes with sized(full, small)
// and a pair count other than kPairs with pairs(n).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "startup/register_seams.h"
#include "tests/support/restorable_folder.h"

namespace qkbench {

#ifdef QK_BENCH_SMOKE
inline constexpr bool kSmoke = true;
#else
inline constexpr bool kSmoke = false;
#endif

// A size of the benchmark: `full` when measuring, `small` in the test build's single run.
template <class T>
constexpr T sized(T full, T small) {
    return kSmoke ? small : full;
}

// A count of timed pairs: `n` when measuring, one in the test build.
constexpr int pairs(int n) { return kSmoke ? 1 : n; }

// Timed pairs per benchmark unless the registration says otherwise: enough for a stable median.
inline constexpr int kPairs = pairs(15);

// The folder the benchmarks' trees, save sets and targets go in: the system's temporary
// folder where a restore writes into it and a backup reads it, else /var/tmp, else one beside
// the program (a tmpfs at /tmp is passed over by both; tests/support/restorable_folder.h).
inline std::string scratch_parent() {
    std::string refused;
    const std::filesystem::path parent = qk::test::restorable_scratch_parent(refused);
    return parent.empty() ? "/tmp" : parent.string();
}

// A fresh folder "<scratch_parent()>/qk-bench-<tag>-XXXXXX" for the program's files, made at
// the first call and removed with everything in it when the program ends (the folder is a
// function-local static, so its removal runs after every benchmark and while its name still
// exists).
inline const std::string& scratch_folder(const char* tag) {
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder = [tag] {
        std::string pattern = scratch_parent() + "/qk-bench-" + tag + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return Folder{pattern};
    }();
    return folder.path;
}

// One benchmark's ratios: project time over reference time, one per pair.
struct RatioSummary {
    std::string name;
    std::string reference;
    double median = 0;
    double low = 0;
    double high = 0;
    std::size_t pairs = 0;
};

struct Results {
    std::vector<RatioSummary> ratios;
    bool outputs_differ = false;
};

inline Results& results() {
    static Results all;
    return all;
}

// Registration of a paired benchmark: kPairs iterations, each timed by Paired.
inline void Pairs(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(kPairs)->Unit(benchmark::kMillisecond);
}

// What a side's time is. The machine is shared: the processor time of the calling thread
// (user and system, so a side's system calls count) leaves out the time spent waiting for a
// processor, which is noise; wall time is for sides whose waiting is the cost measured;
// the whole process's processor time for sides whose work is spread over several threads.
enum class Clock { ThreadCpu, ProcessCpu, Wall };

inline double now(Clock clock) {
    if (clock == Clock::Wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    timespec t{};
    clock_gettime(clock == Clock::ProcessCpu ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds taken by one call of `side`.
template <class Side>
double seconds(Side& side, Clock clock) {
    const double t0 = now(clock);
    side();
    benchmark::ClobberMemory();
    return now(clock) - t0;
}

inline double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times `project` and `reference` side by side (see the top of this file). `reference_label`
// names the reference in the summary table; `clock` says what is timed.
template <class Project, class Reference, class Agree>
void Paired(benchmark::State& state, const std::string& reference_label, Project&& project,
            Reference&& reference, Agree&& agree, Clock clock = Clock::ThreadCpu) {
    auto fail = [&state] {
        results().outputs_differ = true;
        state.SkipWithError("the project's output differs from the reference's");
    };
    // Warm-up: caches, page faults of fresh buffers, lazily built tables, CPU detection.
    project();
    reference();
    if (!agree()) {
        fail();
        for (auto _ : state) {
        }
        return;
    }
    std::vector<double> ratios, project_s, reference_s;
    std::size_t pair = 0;
    for (auto _ : state) {
        double p = 0, r = 0;
        if (pair++ % 2 == 0) {
            p = seconds(project, clock);
            r = seconds(reference, clock);
        } else {
            r = seconds(reference, clock);
            p = seconds(project, clock);
        }
        state.SetIterationTime(p + r);
        if (!agree()) {
            fail();
            break;
        }
        ratios.push_back(p / r);
        project_s.push_back(p);
        reference_s.push_back(r);
    }
    if (ratios.empty()) return;
    RatioSummary s{std::string(),  // named by the reporter of Main
                   reference_label,
                   median_of(ratios),
                   *std::min_element(ratios.begin(), ratios.end()),
                   *std::max_element(ratios.begin(), ratios.end()),
                   ratios.size()};
    state.counters["ratio"] = s.median;  // above 1: the project is slower
    state.counters["ratio_min"] = s.low;
    state.counters["ratio_max"] = s.high;
    state.counters["project_ms"] = median_of(project_s) * 1e3;
    state.counters["reference_ms"] = median_of(reference_s) * 1e3;
    results().ratios.push_back(std::move(s));
}

// Prints the table of ratios gathered so far.
inline void PrintRatios() {
    if (results().ratios.empty()) return;
    std::printf("\nProject time / reference time: median [min, max] over the pairs\n");
    for (const RatioSummary& s : results().ratios) {
        std::printf("  %-44s %6.2f [%5.2f, %5.2f] %3zu pairs  vs %s\n", s.name.c_str(), s.median,
                    s.low, s.high, s.pairs, s.reference.c_str());
    }
}

// The console output as usual; each ratio gathered by Paired takes the name of its benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        if (!runs.empty()) {
            const auto& n = runs.front().run_name;
            const std::string name =
                n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
            for (RatioSummary& s : results().ratios)
                if (s.name.empty()) s.name = name;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The main of a benchmark program built on Paired. The library is started first, as every
// program of the library does (seams such as the disk operations are reached on the way).
inline int Main(int argc, char** argv) {
    startup_register_seams();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatios();
    if (results().outputs_differ) {
        std::fprintf(stderr, "outputs differed: see the failed benchmarks above\n");
        return 1;
    }
    return 0;
}

}  // namespace qkbench
