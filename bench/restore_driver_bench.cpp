// A whole restore job through the restore driver (rst_safeset) from a local save set: the
// safeset opened by the session interpreter, every record handled, the blocks deciphered,
// expanded and written through the file-system channel in the thread models 0 (the caller's
// thread), 4 (one pipeline thread) and 5 (a processing and a writing thread), folders made
// with their modes and times, the totals kept. Two trees: one 512 MiB half-compressible file,
// and 20,000 files of 4 KiB in 100 folders. The save set is written once per tree by the
// restore fixture's writer (the tree read through the file-system channel's backup streams,
// 1 KiB sub-blocks compressed by the project's adaptive engine).
//
// Beside it, `tar -xzf` of the same tree as a gzip archive that `tar -czf` made once from
// it, into a fresh folder of its own. Both restored trees are compared with the source tree
// (names, kinds, bytes, modes, modification times, user attributes, ACLs), and both removed,
// between the pairs, untimed. Wall clock, as tar and gzip run as other processes and the
// driver's threaded models spread the work; MB/s of both sides (by the tree's bytes) are
// printed with the ratio (bench/paired.h).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "names/name_spaces.h"
#include "paired.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "restore/pipeline_test_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"

extern char** environ;

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr std::size_t kBigFile = qkbench::sized<std::size_t>(std::size_t{512} << 20, std::size_t{1} << 20);
constexpr int kSmallFiles = qkbench::sized(20000, 60);
constexpr int kSmallFolders = qkbench::sized(100, 3);
constexpr std::size_t kSmallSize = 4096;
constexpr std::size_t kChunk = std::size_t{1} << 20;

enum TreeKind { kOneBigFile = 0, kManySmallFiles = 1 };

// Runs a program with its arguments (no shell); true when it exited with 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// One tree, its save set and its gzip archive, made once.
struct Prepared {
    std::string source;
    fx::SaveSet set;
    std::string archive;
    std::size_t bytes = 0;
};

const Prepared& prepared(TreeKind kind) {
    static std::map<TreeKind, Prepared> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    const std::string root = qkbench::scratch_folder("restore-driver") + "/tree" + std::to_string(kind);
    Prepared p;
    p.source = root + "/source";
    fs::create_directories(p.source);
    if (kind == kOneBigFile) {
        std::ofstream out(p.source + "/big", std::ios::binary);
        for (std::size_t at = 0; at < kBigFile; at += kChunk) {
            const std::string chunk = qk::test::pipeline::half_compressible(kChunk, static_cast<unsigned>(at / kChunk));
            out.write(chunk.data(), static_cast<std::streamsize>(kChunk));
        }
        if (!out) std::abort();
        p.bytes = kBigFile;
    } else {
        for (int f = 0; f < kSmallFolders; ++f) {
            const std::string folder = p.source + "/folder" + std::to_string(f);
            fs::create_directories(folder);
            for (int i = f; i < kSmallFiles; i += kSmallFolders)
                write_file(folder + "/file" + std::to_string(i),
                           qk::test::pipeline::half_compressible(kSmallSize, static_cast<unsigned>(i)).substr(0, kSmallSize));
        }
        p.bytes = static_cast<std::size_t>(kSmallFiles) * kSmallSize;
    }
    fs::create_directories(root + "/set");
    fx::SaveSetOptions options;
    options.setBlock = 32768;
    p.set = fx::write_save_set(p.source, root + "/set", options);
    p.archive = root + "/tree.tar.gz";
    if (!run({"tar", "-czf", p.archive, "-C", p.source, "."})) std::abort();
    return made.emplace(kind, std::move(p)).first->second;
}

// One restore job of the whole save set into `folder` (which must exist and be empty) in
// thread model `model`; the driver's exit code.
int restore_with_driver(const Prepared& p, int model, const std::string& folder) {
    fx::RestoreJobState::reset();
    VSelectionList selections;
    fx::select_below(selections, p.source);
    rstreq r;
    fx::restore_request(r, p.set, model, folder, &selections);
    dat_seconds2iso(&r.rstopt.rsttime, 1772359200);
    const int exitCode = rst_safeset(&r);
    // A session the driver never handed to the interpreter stays the caller's.
    fx::release_session(r);
    RstGlobalObjectHandler().RstInit();
    return exitCode;
}

void BM_RestoreDriver(benchmark::State& state) {
    const auto kind = static_cast<TreeKind>(state.range(0));
    const int model = static_cast<int>(state.range(1));
    const Prepared& p = prepared(kind);
    const std::string work = qkbench::scratch_folder("restore-driver");
    const std::string ours = work + "/ours", theirs = work + "/theirs";
    auto fresh = [](const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };
    fresh(ours);
    fresh(theirs);
    int exitCode = -9;
    bool tarOk = false;
    qkbench::Paired(
        state, "tar -xzf of the same tree", [&] { exitCode = restore_with_driver(p, model, ours); },
        [&] { tarOk = run({"tar", "-xzf", p.archive, "-C", theirs}); },
        [&] {
            const bool same = exitCode == 1 && tarOk && fx::tree_differences(p.source, ours).empty() &&
                              fx::tree_differences(p.source, theirs).empty();
            fresh(ours);
            fresh(theirs);
            return same;
        },
        qkbench::Clock::Wall);
    const double mb = static_cast<double>(p.bytes) / 1e6;
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_MBps"] = mb / (state.counters["project_ms"].value / 1e3);
        state.counters["reference_MBps"] = mb / (state.counters["reference_ms"].value / 1e3);
    }
}
// Tree (0 one 512 MiB file, 1 20,000 files of 4 KiB) by thread model.
BENCHMARK(BM_RestoreDriver)
    ->ArgsProduct({{kOneBigFile, kManySmallFiles}, {0, 4, 5}})
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
