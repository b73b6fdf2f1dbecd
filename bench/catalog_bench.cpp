// A version-5 catalog of 1,000,000 entries (10,000 directories of 100 files), written with
// its directory index and browsed back entry by entry, beside the same names and sizes
// written as text lines with stdio and read back with fgets; both sides must read back the
// same number of files, the same sum of sizes and the same names (a sum of the names' hashes,
// which does not depend on the order the catalog browses in). The counters give each side's entries per
// second; the ratio table the time ratio (bench/paired.h).
#include <stdlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/catalog_v5.h"
#include "catalog_totals.h"
#include "paired.h"

namespace {

constexpr unsigned kDirectories = qkbench::sized(10'000u, 20u);
constexpr unsigned kFiles = 100;
constexpr unsigned kEntries = kDirectories * kFiles;

struct Item {
    std::string name;
    std::uint64_t size;
};

const std::vector<Item>& items()
{
    static const std::vector<Item> all = [] {
        std::vector<Item> v;
        v.reserve(kEntries);
        for (unsigned d = 0; d < kDirectories; ++d)
            for (unsigned f = 0; f < kFiles; ++f)
                v.push_back({"/data/set" + std::to_string(d % 100) + "/dir" + std::to_string(d) +
                                 "/file" + std::to_string(f) + ".dat",
                             (std::uint64_t{d} << 20) + f * 4099});
        return v;
    }();
    return all;
}

using Totals = qkbench::CatalogTotals;

Totals catalog_round_trip(const std::string& path)
{
    {
        VCatalogStreamV5 cat;
        if (!cat.OpenNew(path)) std::abort();
        VCatalogEntry e;
        e.m_fileType = VCatalogEntry::File;
        e.m_modified.year = 2024;
        e.m_modified.month = 3;
        e.m_modified.day = 5;
        for (const Item& item : items()) {
            e.m_fileType = VCatalogEntry::File;
            e.m_name = VFileName(item.name, 2, false);
            e.m_originalSize = VBigInt(static_cast<unsigned long long>(item.size));
            if (!cat.WriteEntry(&e)) std::abort();
        }
        if (!cat.Close(nullptr)) std::abort();
    }
    // Read back through the catalog reader; the pair's check wants every file.
    return qkbench::catalog_files(path);
}

Totals text_round_trip(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w+");
    if (f == nullptr) std::abort();
    for (const Item& item : items()) std::fprintf(f, "%" PRIu64 " %s\n", item.size, item.name.c_str());
    std::rewind(f);
    Totals t;
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char* end = nullptr;
        const std::uint64_t size = std::strtoull(line, &end, 10);
        if (end == nullptr || *end != ' ') std::abort();
        const char* name = end + 1;
        const std::size_t length = std::strcspn(name, "\n");
        t.add(std::string_view(name, length), size);
    }
    std::fclose(f);
    return t;
}

void BM_Catalog(benchmark::State& state)
{
    items();
    const std::string ours = qkbench::scratch_folder("catalog") + "/00000001.CAT";
    const std::string theirs = qkbench::scratch_folder("catalog") + "/entries.txt";
    Totals a, b;
    double oursSeconds = 0, theirsSeconds = 0;
    qkbench::Paired(
        state, "stdio text lines written with fprintf, read back with fgets",
        [&] {
            const double t0 = qkbench::now(qkbench::Clock::ThreadCpu);
            a = catalog_round_trip(ours);
            oursSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - t0;
        },
        [&] {
            const double t0 = qkbench::now(qkbench::Clock::ThreadCpu);
            b = text_round_trip(theirs);
            theirsSeconds += qkbench::now(qkbench::Clock::ThreadCpu) - t0;
        },
        [&] { return a == b && a.files == kEntries; });
    const double rounds = static_cast<double>(state.iterations()) + 1;  // with the warm-up pair
    state.counters["catalog_entries_per_s"] = kEntries * rounds / oursSeconds;
    state.counters["text_entries_per_s"] = kEntries * rounds / theirsSeconds;
}
BENCHMARK(BM_Catalog)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(3));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
