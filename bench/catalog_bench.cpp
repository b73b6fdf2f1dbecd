// A version-5 catalog of 1,000,000 entries (10,000 directories of 100 files), written with
// its directory index and browsed back entry by entry, beside the same names and sizes
// written as text lines with stdio and read back with fgets; both sides must read back the
// same number of files, the same sum of sizes and the same names (a sum of the names' hashes,
// which does not depend on the order the catalog browses in). The counters give each side's entries per
// second; the ratio table the time ratio (bench/paired.h).
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

// ---- the write alone at a number of folders, with its peak memory ---------------------------
//
// `folders` folders of two files each ("/data/set<k % 100>/dir<k>/file<f>.dat"), the names
// made as they are written, so that what the writing side holds is the writer's: a catalog
// with its directory index, beside the same names and sizes as text lines. Both files are
// read back (untimed) and must give the same files. The peak memory of each side's write is
// measured once in a child process of its own (the growth of its resident set from the start
// of the write to its high-water mark), printed in KiB: the directory index's work must not
// grow with the number of folders.

std::string folder_name(unsigned folder, unsigned file)
{
    return "/data/set" + std::to_string(folder % 100) + "/dir" + std::to_string(folder) + "/file" +
           std::to_string(file) + ".dat";
}

std::uint64_t folder_size(unsigned folder, unsigned file) { return (std::uint64_t{folder} << 12) + file; }

void write_catalog(const std::string& path, unsigned folders)
{
    VCatalogStreamV5 cat;
    if (!cat.OpenNew(path)) std::abort();
    VCatalogEntry e;
    e.m_modified.year = 2024;
    e.m_modified.month = 3;
    e.m_modified.day = 5;
    for (unsigned d = 0; d < folders; ++d)
        for (unsigned f = 0; f < 2; ++f) {
            e.m_fileType = VCatalogEntry::File;
            e.m_name = VFileName(folder_name(d, f), 2, false);
            e.m_originalSize = VBigInt(static_cast<unsigned long long>(folder_size(d, f)));
            if (!cat.WriteEntry(&e)) std::abort();
        }
    if (!cat.Close(nullptr)) std::abort();
}

void write_text(const std::string& path, unsigned folders)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) std::abort();
    for (unsigned d = 0; d < folders; ++d)
        for (unsigned i = 0; i < 2; ++i)
            std::fprintf(f, "%" PRIu64 " %s\n", folder_size(d, i), folder_name(d, i).c_str());
    if (std::fclose(f) != 0) std::abort();
}

Totals read_text(const std::string& path)
{
    Totals t;
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return t;
    char line[1024];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        char* end = nullptr;
        const std::uint64_t size = std::strtoull(line, &end, 10);
        const char* name = end + 1;
        t.add(std::string_view(name, std::strcspn(name, "\n")), size);
    }
    std::fclose(f);
    return t;
}

// A line's number from /proc/self/status, in KiB.
long status_kib(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, n) == 0) value = std::strtol(line + n, nullptr, 10);
    std::fclose(f);
    return value;
}

// The growth of the resident set during one side's write, in KiB: this program runs again
// with "--peak-write", a fresh process whose heap holds nothing of the benchmark's, writes
// once and reports the growth from the start of the write to its high-water mark.
long peak_kib(const char* side, unsigned folders, const std::string& path)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        const std::string count = std::to_string(folders);
        execl("/proc/self/exe", "catalog_bench", "--peak-write", side, count.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    char text[64] = {};
    const ssize_t n = read(pipeFds[0], text, sizeof text - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return std::strtol(text, nullptr, 10);
}

// The child's side of peak_kib.
int peak_write(const std::string& side, unsigned folders, const std::string& path)
{
    if (std::FILE* reset = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", reset);
        std::fclose(reset);
    }
    const long before = status_kib("VmRSS:");
    if (side == "catalog") {
        write_catalog(path, folders);
    } else {
        write_text(path, folders);
    }
    std::printf("%ld\n", status_kib("VmHWM:") - before);
    return 0;
}

void BM_CatalogWriteFolders(benchmark::State& state)
{
    const auto folders = static_cast<unsigned>(state.range(0));
    const std::string folder = qkbench::scratch_folder("catalog") + "/folders";
    std::filesystem::create_directories(folder);
    const std::string ours = folder + "/00000001.CAT";
    const std::string theirs = folder + "/entries.txt";
    bool checked = false;
    qkbench::Paired(
        state, "the same names and sizes as stdio text lines (fprintf)",
        [&] { write_catalog(ours, folders); },
        [&] { write_text(theirs, folders); },
        [&] {
            if (checked) return true;
            const Totals a = qkbench::catalog_files(ours);
            checked = a == read_text(theirs) && a.files == 2ull * folders;
            return checked;
        });
    const long ourPeak = peak_kib("catalog", folders, ours);
    const long theirPeak = peak_kib("text", folders, theirs);
    state.counters["folders"] = folders;
    state.counters["catalog_peak_KiB"] = static_cast<double>(ourPeak);
    state.counters["text_peak_KiB"] = static_cast<double>(theirPeak);
    std::printf("catalog write of %u folders: peak memory %ld KiB (text lines %ld KiB)\n", folders, ourPeak,
                theirPeak);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CatalogWriteFolders)
    ->Arg(qkbench::sized(20'000, 20))
    ->Arg(qkbench::sized(100'000, 40))
    ->Arg(qkbench::sized(300'000, 60))
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--peak-write") == 0)
        return peak_write(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    return qkbench::Main(argc, argv);
}
