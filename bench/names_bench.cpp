// Cost of name matching: nam_fmtmatch of 100,000 generated POSIX names against 20
// selection patterns, beside fnmatch(3) with FNM_PATHNAME on the same texts, and their
// time ratio. The two decide differently (nam_fmtmatch compares element by element, honours the
// recursion marker and lets a pattern without a path match in any directory); the
// comparison is of cost per name and pattern only.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "names/name_matching.h"

namespace {

constexpr int kNames = 100000;

const std::vector<std::string>& patterns() {
    static const std::vector<std::string> list = {
        "/home/user1/proj2/src/*.c",
        "*.c",
        "*.txt",
        "/home/*/proj3/*",
        "/home/user4?/proj*/src/f*",
        "/home/user1/./*.c",
        "/var/log/*.log",
        "file9*.*",
        "/home/user7/proj1/doc/*.*",
        "*",
        "/home/user2*/./*.txt",
        "/home/user3/proj4/src/file??.c",
        "/tmp/./*",
        "/home/user5/proj5/",
        "/home/*/*/*/file5*.cpp",
        "*.gz",
        "/home/user0/proj0/src/file0.c",
        "?ile*.h",
        "/home/user1?/proj6/build/*.o",
        "/home/./*.md",
    };
    return list;
}

// Names of a plausible tree: users, projects, a few folder kinds, numbered files.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        static const char* const folders[] = {"src", "doc", "build", "test", "src/detail"};
        static const char* const extensions[] = {"c", "h", "cpp", "txt", "o", "md", "gz", "log"};
        std::vector<std::string> out;
        out.reserve(kNames);
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 8;
        };
        for (int i = 0; i < kNames; ++i) {
            char name[160];
            std::snprintf(name, sizeof name, "/home/user%u/proj%u/%s/file%d.%s", next() % 50,
                          next() % 7, folders[next() % 5], i, extensions[next() % 8]);
            out.emplace_back(name);
        }
        return out;
    }();
    return list;
}

// Matches every name against every pattern; returns the number of matches.
template <class Match>
long match_all(const std::vector<std::string>& texts, const std::vector<std::string>& masks,
               Match match) {
    long matched = 0;
    for (const std::string& name : texts) {
        for (const std::string& pattern : masks) matched += match(pattern, name) ? 1 : 0;
    }
    return matched;
}

// Each iteration makes one pass with each matcher, so their ratio holds on a noisy machine.
void BM_NamFmtMatch_vs_fnmatch(benchmark::State& state) {
    const auto& texts = names();
    const auto& masks = patterns();
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double anchor = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(
            match_all(texts, masks, [](const std::string& p, const std::string& n) {
                return nam_fmtmatch(p.c_str(), 2, n.c_str(), 2, 0) != 0;
            }));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(
            match_all(texts, masks, [](const std::string& p, const std::string& n) {
                return fnmatch(p.c_str(), n.c_str(), FNM_PATHNAME) == 0;
            }));
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        anchor += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double calls = static_cast<double>(kNames) * static_cast<double>(masks.size()) *
                         static_cast<double>(state.iterations());
    state.counters["nam_fmtmatch_ns"] = ours / calls * 1e9;
    state.counters["fnmatch_ns"] = anchor / calls * 1e9;
    state.counters["time_ratio"] = ours / anchor;  // above 1: nam_fmtmatch is slower
}
BENCHMARK(BM_NamFmtMatch_vs_fnmatch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
