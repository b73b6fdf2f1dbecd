// Cost of the full-path walk: the hard-link pre-scan and the walk handing back full-path
// records (every name of a hard-link group in its group's record) over a tree of 2,000
// folders of 100 files each, 5% of the files hard links to a file of the next folder, beside
// nftw(3) visiting the same tree with lstat (FTW_PHYS) and grouping the names of each
// multiply linked file by device and inode, one record per group as the walk gives. Both
// sides must count the same names and the same records. The figure is the median ratio of the pairs' times (walk over nftw); entries per
// second of both sides are printed too.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "device/disk_search_context.h"
#include "device/hard_link_table.h"
#include "formats/full_path_record.h"
#include "names/raw_selection_list.h"
#include "paired.h"

namespace {

constexpr int kFolders = qkbench::sized(2000, 20);
constexpr int kFiles = 100;
constexpr int kLinkEvery = 20;  // one file in 20 (5%) is a hard link

class Tree {
public:
    Tree()
    {
        // Where a backup reads: the walk passes over a tmpfs at /tmp.
        std::string pattern = qkbench::scratch_parent() + "/qk-walk-bench-XXXXXX";
        root_ = mkdtemp(pattern.data());
        for (int d = 0; d < kFolders; ++d)
            std::filesystem::create_directory(folder(d));
        for (int d = 0; d < kFolders; ++d) {
            for (int f = 0; f < kFiles; ++f) {
                if (f % kLinkEvery == 0)
                    continue;
                std::ofstream(file(d, f)) << d << '/' << f;
            }
        }
        for (int d = 0; d < kFolders; ++d) {
            for (int f = 0; f < kFiles; f += kLinkEvery)
                std::filesystem::create_hard_link(file((d + 1) % kFolders, f + 1), file(d, f));
        }
    }
    ~Tree() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }

private:
    std::string folder(int d) const { return root_ + "/d" + std::to_string(d); }
    std::string file(int d, int f) const { return folder(d) + "/f" + std::to_string(f); }
    std::string root_;
};

const Tree& tree()
{
    static const Tree t;
    return t;
}

// Names and records seen by one side.
struct Counts {
    long names = 0;
    long records = 0;
    bool operator==(const Counts&) const = default;
};

Counts walk_names()
{
    const std::string spec = tree().root() + "/./*";
    filelst list[] = {{spec, true}, {"", true}};
    thePhlMgr->scan(list, false, nullptr);
    DiskSearchContext walk(spec.c_str(), moccl::Encoding::CodePageDefault, false, false);
    full_pth record;
    Counts counts;
    while (walk.GetNextFile(&record)) {
        counts.names += static_cast<long>(record.fnsent.size());
        ++counts.records;
    }
    return counts;
}

Counts g_nftwCounts;
std::set<std::pair<dev_t, ino_t>> g_linkGroups;

int count_entry(const char*, const struct stat* st, int, struct FTW* ftw)
{
    if (ftw->level > 0 && st != nullptr) {
        ++g_nftwCounts.names;
        // A multiply linked file is one record, met at its first name.
        if (st->st_nlink < 2 || !S_ISREG(st->st_mode) ||
            g_linkGroups.emplace(st->st_dev, st->st_ino).second)
            ++g_nftwCounts.records;
    }
    return 0;
}

Counts nftw_names()
{
    g_nftwCounts = {};
    g_linkGroups.clear();
    nftw(tree().root().c_str(), count_entry, 64, FTW_PHYS);
    return g_nftwCounts;
}

void BM_FullPathWalk_vs_nftw(benchmark::State& state)
{
    Counts ours;
    Counts theirs;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    qkbench::Paired(
        state, "nftw(3) with lstat (FTW_PHYS), hard links grouped",
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            benchmark::DoNotOptimize(ours = walk_names());
            oursSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            const double start = qkbench::now(qkbench::Clock::ThreadCpu);
            benchmark::DoNotOptimize(theirs = nftw_names());
            theirsSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - start;
        },
        [&] {
            const long links = kFolders * (kFiles / kLinkEvery);
            return ours == theirs && ours.names == kFolders * (kFiles + 1) &&
                   ours.records == kFolders * (kFiles + 1) - links;
        });
    state.counters["walk_entries_per_s"] =
        oursSeconds > 0 ? static_cast<double>(ours.names) * (state.iterations() + 1) / oursSeconds : 0;
    state.counters["nftw_entries_per_s"] =
        theirsSeconds > 0 ? static_cast<double>(theirs.names) * (state.iterations() + 1) / theirsSeconds
                          : 0;
}
BENCHMARK(BM_FullPathWalk_vs_nftw)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv)
{
    return qkbench::Main(argc, argv);
}
