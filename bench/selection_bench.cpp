// Cost of the selection decision: VSelectionList::IsSelected of 100,000 generated POSIX names
// against a list of 20 items (includes, excludes and one recursion marker), beside a loop
// that decides the same names with fnmatch(3) and the same weighing: each item's pattern
// written so that it means the same to fnmatch on these names, the deepest matching include
// and exclude of each kind (file pattern or whole directory) kept, the deeper side winning
// and an exclude winning a tie. Every name is checked to get the same decision from both
// before anything is timed. The two sides run in pairs over the same slice of names, in
// alternating order, after a warm-up; the figure is the median of the per-pair time ratios
// (IsSelected time over the fnmatch loop's time) with their range.
//
// What "the same" takes: levels without dots (".cache" aside, which no pattern reaches with
// a wildcard), files of one name and one extension. A file part "*" or "*.*" is every file
// of its directory; a pattern without a path matches in any directory (fnmatch without
// FNM_PATHNAME over the whole name); a level "." lets the rest lie at any depth.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "selection/selection_list.h"
#include "paired.h"

namespace {

constexpr int kNames = qkbench::sized(100000, 3000);
constexpr int kPairs = qkbench::pairs(400);    // timed pairs after the warm-up pair, each over one slice
constexpr int kSlice = 2500;    // names per timed slice: short, so both sides of a pair
                                // see the same machine load

struct Item {
    VSelectionItem::SelType type;
    const char* pattern;    // as the list holds it
    const char* reference;  // the fnmatch pattern of the same meaning
    int flags;              // fnmatch flags
    int depth;              // directory levels (before a recursion marker)
    bool wholeDirectory;    // file part "*" or "*.*"
};

constexpr auto INC = VSelectionItem::SelInclude;
constexpr auto EXC = VSelectionItem::SelExclude;
constexpr int PATH = FNM_PATHNAME;

const std::vector<Item>& items() {
    static const std::vector<Item> list = {
        {INC, "/home/*/work/*", "/home/*/work/*", PATH, 3, true},
        {INC, "/home/*/work/src/*.c", "/home/*/work/src/*.c", PATH, 4, false},
        {INC, "/home/*/work/src/*.h", "/home/*/work/src/*.h", PATH, 4, false},
        {INC, "/home/ann/*", "/home/ann/*", PATH, 2, true},
        {INC, "/home/bob/notes/*.txt", "/home/bob/notes/*.txt", PATH, 3, false},
        {INC, "/srv/./*.log", "/srv/*.log", 0, 1, false},  // the recursion marker
        {INC, "/etc/*.conf", "/etc/*.conf", PATH, 1, false},
        {INC, "/opt/app/lib/*", "/opt/app/lib/*", PATH, 3, true},
        {INC, "/home/*/mail/*", "/home/*/mail/*", PATH, 3, true},
        {INC, "/var/spool/*/*", "/var/spool/*/*", PATH, 3, true},
        {INC, "/home/c?rl/work/doc/*", "/home/c?rl/work/doc/*", PATH, 4, true},
        {EXC, "*.o", "*.o", 0, 0, false},
        {EXC, "*.tmp", "*.tmp", 0, 0, false},
        {EXC, "/home/*/work/build/*", "/home/*/work/build/*", PATH, 4, true},
        {EXC, "/home/*/mail/trash/*", "/home/*/mail/trash/*", PATH, 4, true},
        {EXC, "/srv/www/cache/*", "/srv/www/cache/*", PATH, 3, true},
        {EXC, "/home/ann/.cache/*", "/home/ann/.cache/*", PATH, 3, true},
        {EXC, "/var/spool/*/old*", "/var/spool/*/old*", PATH, 3, false},
        {EXC, "/etc/secret.conf", "/etc/secret.conf", PATH, 1, false},
        {EXC, "/opt/app/lib/*.a", "/opt/app/lib/*.a", PATH, 3, false},
    };
    return list;
}

// Names of a few home folders, a web server and system folders, with varied depths.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        static const char* const users[] = {"ann", "bob", "carl", "dora", "emil"};
        static const char* const homeFolders[] = {"work/src",   "work/doc", "work/build", "mail",
                                                  "mail/trash", "notes",    ".cache"};
        static const char* const serverFolders[] = {"www", "www/cache", "www/site/logs", "db"};
        static const char* const extensions[] = {"c", "h", "o", "txt", "log", "tmp", "conf"};
        std::vector<std::string> out;
        out.reserve(kNames);
        std::uint32_t state = 2463534242u;  // xorshift32
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        for (int i = 0; i < kNames; ++i) {
            char name[160];
            const char* extension = extensions[next() % 7];
            switch (next() % 4) {
                case 0:
                case 1:
                    std::snprintf(name, sizeof name, "/home/%s/%s/f%d.%s", users[next() % 5],
                                  homeFolders[next() % 7], i, extension);
                    break;
                case 2:
                    std::snprintf(name, sizeof name, "/srv/%s/f%d.%s", serverFolders[next() % 4], i,
                                  extension);
                    break;
                default:
                    std::snprintf(name, sizeof name, "/%s/f%d.%s",
                                  next() % 2 ? "etc" : "var/spool/q", i, extension);
                    break;
            }
            out.emplace_back(name);
        }
        return out;
    }();
    return list;
}

// The deepest matching pattern of one kind; among equally deep ones the first stays.
struct Deepest {
    bool set = false;
    int depth = 0;
    void offer(int d) {
        if (!set || depth < d) depth = d;
        set = true;
    }
};

// The decision over fnmatch with the list's weighing.
bool reference_selected(const std::string& name) {
    Deepest incWide, incFile, excWide, excFile;
    for (const Item& item : items()) {
        if (fnmatch(item.reference, name.c_str(), item.flags) != 0) continue;
        if (item.type == EXC)
            (item.wholeDirectory ? excWide : excFile).offer(item.depth);
        else
            (item.wholeDirectory ? incWide : incFile).offer(item.depth);
    }
    const Deepest& inc = incFile.set ? incFile : incWide;
    const Deepest& exc = excFile.set ? excFile : excWide;
    if (!inc.set) return false;
    if (!exc.set) return true;
    if (incFile.set == excFile.set) return inc.depth > exc.depth;  // an exclude wins a tie
    return incFile.set && inc.depth >= exc.depth;
}

VSelectionList make_list() {
    VSelectionList list;
    for (const Item& item : items()) {
        list.Add(VSelectionItem(item.type,
                                VFileName(item.pattern, VFileName::kLocalNameSpace, false), 0,
                                true),
                 VSORT_APPEND, false);
    }
    return list;
}

// Both sides must decide every name alike, or the ratio compares different work.
void check_same_decisions(VSelectionList& list, const std::vector<VFileName>& fileNames) {
    long selected = 0;
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        const bool a = list.IsSelected(fileNames[i], nullptr, false, 0, false, false);
        if (a != reference_selected(names()[i])) {
            std::fprintf(stderr, "decisions differ for %s (IsSelected %d)\n", names()[i].c_str(),
                         a ? 1 : 0);
            std::exit(1);
        }
        selected += a ? 1 : 0;
    }
    std::printf("IsSelected and the fnmatch loop agree on %zu names (%ld selected)\n",
                fileNames.size(), selected);
}

void BM_IsSelected_vs_fnmatch(benchmark::State& state) {
    VSelectionList list = make_list();
    std::vector<VFileName> fileNames;
    fileNames.reserve(names().size());
    for (const std::string& name : names())
        fileNames.emplace_back(name, VFileName::kLocalNameSpace, false);
    check_same_decisions(list, fileNames);

    auto ours = [&](std::size_t first, std::size_t count) {
        long selected = 0;
        for (std::size_t i = first; i < first + count; ++i)
            selected += list.IsSelected(fileNames[i], nullptr, false, 0, false, false) ? 1 : 0;
        return selected;
    };
    auto reference = [](std::size_t first, std::size_t count) {
        long selected = 0;
        for (std::size_t i = first; i < first + count; ++i)
            selected += reference_selected(names()[i]) ? 1 : 0;
        return selected;
    };
    // Each pair decides one slice of the names, the next pair the next slice.
    std::size_t first = 0;
    long a = 0;
    long b = 0;
    qkbench::Paired(
        state, "fnmatch loop of the same meaning",
        [&] { benchmark::DoNotOptimize(a = ours(first, kSlice)); },
        [&] { benchmark::DoNotOptimize(b = reference(first, kSlice)); },
        [&] {
            first = (first + kSlice) % (names().size() - kSlice + 1);
            return a == b;
        });
}
BENCHMARK(BM_IsSelected_vs_fnmatch)->Apply(qkbench::Pairs)->Iterations(kPairs);

}  // namespace

int main(int argc, char** argv) {
    return qkbench::Main(argc, argv);
}
