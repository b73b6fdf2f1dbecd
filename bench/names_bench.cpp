// Cost of name matching: nam_fmtmatch of 100,000 generated POSIX names of five and six levels
// against two mixes of patterns, beside fnmatch(3) deciding the same pairs with patterns that
// mean the same on these names: the selection mix (20 patterns of the kinds selections hold:
// any-folder file patterns, "." levels, full paths) and the full-path mix (20 full-path
// patterns with "*" and "?" inside their elements, matched level by level, FNM_PATHNAME). In
// the file part a "*" takes the first place where the text after it fits, and a "?" at the
// end of an element may match the end itself; neither has a glob of the same meaning, so
// the mix's file elements end in "*" or in a text that occurs once, never in "?". Every pair
// is checked to get the same answer from both before anything is timed. The two sides run
// in pairs over the same slice of names, in alternating order, after a warm-up; the figure is the median of the per-pair time ratios (nam_fmtmatch time
// over fnmatch time) with their range.
//
// What "the same" takes: the generated names have levels without dots and a file part of
// exactly one name and one extension. A pattern without a path matches in any directory
// (fnmatch without FNM_PATHNAME over the whole name, "*" crossing levels, then says the
// same); a level "." lets the rest lie at any depth (the same); other patterns fix every
// level (FNM_PATHNAME). A lone "*" file part would match only names without an extension,
// which fnmatch cannot say, so "*.*" stands for every file.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "names/name_matching.h"
#include "paired.h"

namespace {

constexpr int kNames = qkbench::sized(100000, 3000);
constexpr int kPairs = qkbench::pairs(400);    // timed pairs after the warm-up pair, each over one slice
constexpr int kSlice = 2500;    // names per timed slice: short, so both sides of a pair
                                // see the same machine load

struct Pattern {
    const char* ours;       // as a selection holds it
    const char* reference;  // the fnmatch pattern of the same meaning
    int flags;              // fnmatch flags
};

const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> list = {
        {"/home/user1/proj2/src/*.c", "/home/user1/proj2/src/*.c", FNM_PATHNAME},
        {"*.c", "*.c", 0},
        {"*.txt", "*.txt", 0},
        {"/home/*/proj3/*.*", "/home/*/proj3/*.*", FNM_PATHNAME},
        {"/home/user4?/proj*/src/f*.*", "/home/user4?/proj*/src/f*.*", FNM_PATHNAME},
        {"/home/user1/./*.c", "/home/user1/*.c", 0},
        {"/var/log/*.log", "/var/log/*.log", FNM_PATHNAME},
        {"file9*.*", "*/file9*.*", 0},
        {"/home/user7/proj1/doc/*.*", "/home/user7/proj1/doc/*.*", FNM_PATHNAME},
        {"*.*", "*", 0},
        {"/home/user2*/./*.txt", "/home/user2*/*.txt", 0},
        {"/home/user3/proj4/src/file??.c", "/home/user3/proj4/src/file??.c", FNM_PATHNAME},
        {"/tmp/./*.*", "/tmp/*", 0},
        {"/home/user5/proj5/doc/", "/home/user5/proj5/doc/*", FNM_PATHNAME},
        {"/home/*/*/*/file5*.cpp", "/home/*/*/*/file5*.cpp", FNM_PATHNAME},
        {"*.gz", "*.gz", 0},
        {"/home/user0/proj0/src/file0.c", "/home/user0/proj0/src/file0.c", FNM_PATHNAME},
        {"?ile*.h", "*/?ile*.h", 0},
        {"/home/user1?/proj6/build/*.o", "/home/user1?/proj6/build/*.o", FNM_PATHNAME},
        {"/home/./*.md", "/home/*.md", 0},
    };
    return list;
}

const std::vector<Pattern>& full_path_patterns() {
    static const std::vector<Pattern> list = [] {
        const char* const texts[] = {
            "/home/user1?/proj*/src/*.c",         "/home/us*r4/pr?j2/doc/file*.txt",
            "/h?me/user*/proj3/build/f*e1*.o",    "/home/*/proj?/src/detail/*.h",
            "/home/user2?/p*/test/file?7.*",      "/*/user3*/proj*/*/file*0*.cpp",
            "/home/user?/proj?/src/file*.gz",     "/home/*4/*5/doc/*.md",
            "/home/user1*/pro?5/src/detail/f*9*.c", "/ho*/u*r*/p*j*/b*d/*.log",
            "/home/user?\?/proj6/*/file1?3*.txt",  "/home/user*7/proj*/test/*1*.?*",
            "/home/*/*/src/file*5*.cpp",          "/home/user3?/proj0/b?ild/*.*",
            "/home/user4*/proj1/src/de*l/*.md",   "/*/*/*/*/file9?*.h",
            "/home/user2*/pr*3/doc/*e*.gz",       "/home/user?5/proj?/test/file*.o",
            "/home/u*1/proj*/src/*/*.log",        "/home/user4?/proj2/d*/fil?8*.txt",
        };
        std::vector<Pattern> out;
        for (const char* text : texts) out.push_back({text, text, FNM_PATHNAME});
        return out;
    }();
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

bool ours(const Pattern& p, const std::string& name) {
    return nam_fmtmatch(p.ours, 2, name.c_str(), 2, 0) != 0;
}

bool reference(const Pattern& p, const std::string& name) {
    return fnmatch(p.reference, name.c_str(), p.flags) == 0;
}

// Names [first, first + count) against every pattern of a mix; the number of matches.
template <class Match>
long match_slice(const std::vector<Pattern>& mix, Match match, std::size_t first, std::size_t count) {
    long matched = 0;
    for (std::size_t i = first; i < first + count; ++i) {
        for (const Pattern& pattern : mix) matched += match(pattern, names()[i]) ? 1 : 0;
    }
    return matched;
}

// Both sides must answer every pair alike, or the ratio compares different work.
void check_same_answers(const std::vector<Pattern>& mix) {
    long matched = 0;
    for (const std::string& name : names()) {
        for (const Pattern& pattern : mix) {
            const bool a = ours(pattern, name);
            if (a != reference(pattern, name)) {
                std::fprintf(stderr, "answers differ: %s against %s (nam_fmtmatch %d)\n",
                             name.c_str(), pattern.ours, a ? 1 : 0);
                std::exit(1);
            }
            matched += a ? 1 : 0;
        }
    }
    std::printf("nam_fmtmatch and fnmatch agree on %zu pairs (%ld matches)\n",
                names().size() * mix.size(), matched);
}

// Each pair times one slice of the names, the next pair the next slice, so both sides of a
// pair see the same machine; the slices' answers must agree pair by pair.
void compare(benchmark::State& state, const std::vector<Pattern>& mix) {
    check_same_answers(mix);
    std::size_t first = 0;
    long a = 0;
    long b = 0;
    qkbench::Paired(
        state, "fnmatch of the same meaning",
        [&] { benchmark::DoNotOptimize(a = match_slice(mix, ours, first, kSlice)); },
        [&] { benchmark::DoNotOptimize(b = match_slice(mix, reference, first, kSlice)); },
        [&] {
            first = (first + kSlice) % (names().size() - kSlice + 1);
            return a == b;
        });
}
void BM_NamFmtMatch_vs_fnmatch(benchmark::State& state) { compare(state, patterns()); }
void BM_FullPathMix_vs_fnmatch(benchmark::State& state) { compare(state, full_path_patterns()); }
BENCHMARK(BM_NamFmtMatch_vs_fnmatch)->Apply(qkbench::Pairs)->Iterations(kPairs);
BENCHMARK(BM_FullPathMix_vs_fnmatch)->Apply(qkbench::Pairs)->Iterations(kPairs);

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
