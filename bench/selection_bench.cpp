// Cost of the selection decision: VSelectionList::IsSelected of 100,000 generated POSIX names
// against a list of 20 items (includes, excludes and one recursion marker), beside fnmatch(3)
// with FNM_PATHNAME deciding the same names with the same pattern texts (selected when an
// include matches and no exclude does). The two decide differently (the list weighs patterns
// by depth and kind and reads the recursion marker); the comparison is of cost per name only.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "names/select/selection_list.h"

namespace {

constexpr int kNames = 100000;

struct Item {
    VSelectionItem::SelType type;
    const char* pattern;
};

const std::vector<Item>& items() {
    static const std::vector<Item> list = {
        {VSelectionItem::SelInclude, "/home/*/work/*"},
        {VSelectionItem::SelInclude, "/home/*/work/src/*.c"},
        {VSelectionItem::SelInclude, "/home/*/work/src/*.h"},
        {VSelectionItem::SelInclude, "/home/ann/*"},
        {VSelectionItem::SelInclude, "/home/bob/notes/*.txt"},
        {VSelectionItem::SelInclude, "/srv/./*.log"},  // the recursion marker
        {VSelectionItem::SelInclude, "/etc/*.conf"},
        {VSelectionItem::SelInclude, "/opt/app/lib/*"},
        {VSelectionItem::SelInclude, "/home/*/mail/*"},
        {VSelectionItem::SelInclude, "/var/spool/*/*"},
        {VSelectionItem::SelInclude, "/home/c?rl/work/doc/*"},
        {VSelectionItem::SelExclude, "*.o"},
        {VSelectionItem::SelExclude, "*.tmp"},
        {VSelectionItem::SelExclude, "/home/*/work/build/*"},
        {VSelectionItem::SelExclude, "/home/*/mail/trash/*"},
        {VSelectionItem::SelExclude, "/srv/www/cache/*"},
        {VSelectionItem::SelExclude, "/home/ann/.cache/*"},
        {VSelectionItem::SelExclude, "/var/spool/*/old*"},
        {VSelectionItem::SelExclude, "/etc/secret.conf"},
        {VSelectionItem::SelExclude, "/opt/app/lib/*.a"},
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

// The fnmatch decision over the same pattern texts.
bool fnmatch_selected(const std::string& name) {
    bool included = false;
    for (const Item& item : items()) {
        if (fnmatch(item.pattern, name.c_str(), FNM_PATHNAME) != 0) continue;
        if (item.type == VSelectionItem::SelExclude) return false;
        included = true;
    }
    return included;
}

// Each iteration decides every name once each way, so the ratio holds on a noisy machine.
void BM_IsSelected_vs_fnmatch(benchmark::State& state) {
    VSelectionList list;
    for (const Item& item : items()) {
        list.Add(
            VSelectionItem(item.type, VFileName(item.pattern, VFileName::kLocalNameSpace, false), 0,
                           true),
            VSORT_APPEND, false);
    }
    std::vector<VFileName> fileNames;
    fileNames.reserve(names().size());
    for (const std::string& name : names())
        fileNames.emplace_back(name, VFileName::kLocalNameSpace, false);

    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double anchor = 0;
    long selected = 0;
    long fnmatchSelected = 0;
    for (auto _ : state) {
        selected = 0;
        fnmatchSelected = 0;
        const auto t0 = Clock::now();
        for (const VFileName& name : fileNames)
            selected += list.IsSelected(name, nullptr, false, 0, false, false) ? 1 : 0;
        const auto t1 = Clock::now();
        for (const std::string& name : names()) fnmatchSelected += fnmatch_selected(name) ? 1 : 0;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(selected);
        benchmark::DoNotOptimize(fnmatchSelected);
        ours += std::chrono::duration<double>(t1 - t0).count();
        anchor += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double decided = static_cast<double>(kNames) * static_cast<double>(state.iterations());
    state.counters["IsSelected_names_per_s"] = decided / ours;
    state.counters["fnmatch_names_per_s"] = decided / anchor;
    state.counters["time_ratio"] = ours / anchor;  // above 1: IsSelected is slower
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["fnmatch_selected"] = static_cast<double>(fnmatchSelected);
}
BENCHMARK(BM_IsSelected_vs_fnmatch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
