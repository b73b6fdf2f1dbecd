// Cost of name matching: nam_fmtmatch of 100,000 generated POSIX names against 20
// selection patterns, beside fnmatch(3) with FNM_PATHNAME on the same texts, and their
// ratio. The two decide differently (nam_fmtmatch compares element by element, honours the
// recursion marker and lets a pattern without a path match in any directory); the
// comparison is of cost per name and pattern only.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdint>
#include <cstdio>
#include <map>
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

void BM_NamFmtMatch(benchmark::State& state) {
    const auto& texts = names();
    const auto& masks = patterns();
    long matched = 0;
    for (auto _ : state) {
        for (const std::string& name : texts) {
            for (const std::string& pattern : masks) {
                matched += nam_fmtmatch(pattern.c_str(), 2, name.c_str(), 2, 0);
            }
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * kNames * static_cast<long>(masks.size()));
}
BENCHMARK(BM_NamFmtMatch)->Unit(benchmark::kMillisecond);

void BM_Fnmatch(benchmark::State& state) {
    const auto& texts = names();
    const auto& masks = patterns();
    long matched = 0;
    for (auto _ : state) {
        for (const std::string& name : texts) {
            for (const std::string& pattern : masks) {
                matched += fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0 ? 1 : 0;
            }
        }
    }
    benchmark::DoNotOptimize(matched);
    state.SetItemsProcessed(state.iterations() * kNames * static_cast<long>(masks.size()));
}
BENCHMARK(BM_Fnmatch)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ours = reporter.times.find("BM_NamFmtMatch");
    auto anchor = reporter.times.find("BM_Fnmatch");
    if (ours != reporter.times.end() && anchor != reporter.times.end() && anchor->second > 0)
        std::printf("nam_fmtmatch / fnmatch on the same 100,000 names x 20 patterns: %.2fx\n",
                    ours->second / anchor->second);
    return 0;
}
