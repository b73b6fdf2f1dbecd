// Cost of the full-path walk: the hard-link pre-scan and the walk handing back full-path
// records (every name of a hard-link group in its group's record) over a tree of 2,000
// folders of 100 files each, 5% of the files hard links to a file of the next folder, beside
// nftw(3) visiting the same tree with lstat (FTW_PHYS). Both sides must count the same
// names. The figure is the median ratio of the pairs' times (walk over nftw); entries per
// second of both sides are printed too.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/disk_search_context.h"
#include "device/hard_link_table.h"
#include "formats/full_path_record.h"
#include "names/raw_selection_list.h"
#include "paired.h"

namespace {

constexpr int kFolders = 2000;
constexpr int kFiles = 100;
constexpr int kLinkEvery = 20;  // one file in 20 (5%) is a hard link

class Tree {
public:
    Tree()
    {
        char pattern[] = "/tmp/qk-walk-bench-XXXXXX";
        root_ = mkdtemp(pattern);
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

long walk_names()
{
    const std::string spec = tree().root() + "/./*";
    filelst list[] = {{spec, true}, {"", true}};
    thePhlMgr->scan(list, false, nullptr);
    DiskSearchContext walk(spec.c_str(), moccl::Encoding::CodePageDefault, false, false);
    full_pth record;
    long names = 0;
    while (walk.GetNextFile(&record))
        names += static_cast<long>(record.fnsent.size());
    return names;
}

long g_nftwCount = 0;

int count_entry(const char*, const struct stat* st, int, struct FTW* ftw)
{
    if (ftw->level > 0 && st != nullptr)
        ++g_nftwCount;
    return 0;
}

long nftw_names()
{
    g_nftwCount = 0;
    nftw(tree().root().c_str(), count_entry, 64, FTW_PHYS);
    return g_nftwCount;
}

void BM_FullPathWalk_vs_nftw(benchmark::State& state)
{
    long ours = 0;
    long theirs = 0;
    double oursSeconds = 0;
    double theirsSeconds = 0;
    qkbench::Paired(
        state, "nftw(3) with lstat (FTW_PHYS)",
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
        [&] { return ours == theirs && ours == kFolders * (kFiles + 1); });
    state.counters["walk_entries_per_s"] =
        oursSeconds > 0 ? static_cast<double>(ours) * (state.iterations() + 1) / oursSeconds : 0;
    state.counters["nftw_entries_per_s"] =
        theirsSeconds > 0 ? static_cast<double>(theirs) * (state.iterations() + 1) / theirsSeconds
                          : 0;
}
BENCHMARK(BM_FullPathWalk_vs_nftw)->Apply(qkbench::Pairs)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    return qkbench::Main(argc, argv);
}
