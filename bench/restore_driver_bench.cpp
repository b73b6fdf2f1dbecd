// A whole restore job through the restore driver (rst_safeset) from a local save set: the
// safeset opened by the session interpreter, every record handled, the blocks deciphered,
// expanded and written through the file-system channel in the thread models 0 (the caller's
// thread), 4 (one pipeline thread) and 5 (a processing and a writing thread), folders made
// with their modes and times, the totals kept. The trees: one 512 MiB half-compressible file,
// 20,000 files of 4 KiB in 100 folders, 20,000 folders of one such file each, every folder
// with an access and a default ACL naming a user and a user attribute, and 20,000 files of
// 4 KiB over 224 folders nested three deep, every tenth file with an access ACL naming a user
// and every fourth with a user attribute, and 6,667 hard-link groups of 2 to 4 names of a
// 4 KiB file over 100 folders. The save set is written once per tree by the
// restore fixture's writer (the tree read through the file-system channel's backup streams,
// 1 KiB sub-blocks compressed by the project's adaptive engine).
//
// Beside it, `tar --acls --xattrs -xzf` of the same tree as a gzip archive that
// `tar --acls --xattrs -czf` made once from it, into a fresh folder of its own: like the
// restore, tar then puts back ACLs and attributes. Both restored trees are compared with the
// source tree (names, kinds, bytes, modes, modification times, user attributes, ACLs), and
// both removed, between the pairs, untimed. Wall clock, as tar and gzip run as other
// processes and the driver's threaded models spread the work; MB/s of both sides (by the
// tree's bytes) are printed with the ratio (bench/paired.h). For the many small files one more
// restore by each side, untimed, counts the system calls per file (bench/syscall_count.h:
// the kernel's syscall-entry tracepoint, all threads and child programs; the project's count
// covers the whole job, its log, save set reads and folders included). tar's count is of
// `tar --acls --xattrs -xpf` of an uncompressed archive of the same tree, so that no gzip
// process's reads and writes are counted as tar's. A hard-link group's other names are counted
// as the hard-link tree's count less that of the same files under their first names alone,
// over the other names. With QK_BENCH_STRACE_SHOW set, strace's whole summary of each counted
// run goes to the standard error; with QK_BENCH_CALLS_ONLY set, no pair is timed
// (bench/restore_calls.sh).
//
// Measured (Release, `taskset -c 2-7`, load about 3), 20,000 files of 4 KiB: models 0 / 4 / 5
// ratio 1.20 [1.13, 1.31] / 1.33 [1.09, 1.49] / 1.23 [1.13, 1.46] (project 781 / 797 / 810 ms);
// one 512 MiB file 0.48 / 0.47 / 0.40. A good part of a small file's time was zlib decoding
// its 1 KiB sub-blocks (tar has gzip decode on another processor): whole blocks are now
// decoded by libdeflate, and a file's ACL text is read once per run of equal texts.
// Before that, on a shared loaded machine (`taskset -c 5-7`), 20,000 files of 4 KiB:
// models 0 / 4 / 5 ratio 1.12 [0.94, 1.22] / 1.12 [0.95, 1.30] / 1.22 [1.13, 1.32]
// (project 1.24 / 1.36 / 1.44 s), 10.8 system calls per file in each model (tar with gzip
// 8 to 13); one 512 MiB file 0.81 [0.74, 1.08] / 0.92 [0.79, 1.12] / 0.88 [0.58, 0.95]
// (150 / 136 / 151 MB/s, tar 137 / 120 / 130 MB/s on the same loaded machine). Before: 1.93 / 3.13 / 3.67 against plain `tar -xzf`, about 37 calls per file,
// and the threaded models some 20 System V semaphore calls more. Where the calls went: each
// name's folder resolved through realpath for the file-system rules (now once per folder),
// the folder walked to from the root twice per file (now kept open while the system still
// shows it at its place: one readlink of /proc/self/fd per use), a temporary name and a
// rename for a file whose name was free (now made under its name with O_EXCL), lseek and
// ftruncate around each write (the offset is now kept), an ACL that said no more than the
// mode (now left where the file reads back the same), and in the threaded models a round
// trip through the pipeline's threads per sub-stream (a sub-stream one record holds is now
// written on the reading thread when nothing is in flight; the queues count on a
// process-local semaphore).
//
// 20,000 folders with ACLs and an attribute, one file each, system calls counted by strace
// (QK_BENCH_STRACE=1, the tracing folder not mounted; Release, two processors of a loaded
// machine): 50.9 per folder with its file in each model (tar 18.3), 20,000 files 9.7 per
// file (tar 8.1). Before, 65.9 and 11.8: a folder was held for its name only (O_PATH), so
// each ACL and attribute call was refused first and made again through /proc; every name
// whose folder was not the one kept was walked to from the target's name; and a file's kept
// folder was looked at again for its existence and again for its creation. Now a folder that
// may be read is held for reading, the target is held open and the folders a name was
// reached through are kept as a chain (a sibling is walked to from the common folder), and a
// name's look at its folder serves the uses of that name that follow.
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
#include "restore_trees.h"
#include "syscall_count.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

const qkbench::RestoreTreeSize kTreeSize{qkbench::sized<std::size_t>(std::size_t{512} << 20, std::size_t{1} << 20),
                                         qkbench::sized(20000, 60),
                                         qkbench::sized(100, 3),
                                         4096,
                                         qkbench::sized(20000, 60),
                                         {qkbench::sized(8, 2), qkbench::sized(3, 2), qkbench::sized(8, 2)},
                                         qkbench::sized(6667, 30),
                                         qkbench::sized(100, 3),
                                         qkbench::sized(1667, 30)};

using qkbench::kHardLinkFirstNames;
using qkbench::kHardLinks;
using qkbench::kManyFolders;
using qkbench::kManySmallFiles;
using qkbench::kNestedFolders;
using qkbench::kOneBigFile;
using qkbench::kPackageFiles;
using qkbench::kPackages;
using qkbench::kSpreadLinkFirstNames;
using qkbench::kSpreadLinks;
using TreeKind = qkbench::RestoreTreeKind;
using qkbench::run_program;

// One tree, its save set and its gzip archive, made once; an uncompressed archive too, whose
// extraction the system calls are counted against (no gzip process's reads and writes).
struct Prepared {
    std::string source;
    fx::SaveSet set;
    std::string archive;
    std::string plainArchive;
    std::size_t bytes = 0;
};

const Prepared& prepared(TreeKind kind) {
    static std::map<TreeKind, Prepared> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    const std::string root = qkbench::scratch_folder("restore-driver") + "/tree" + std::to_string(kind);
    Prepared p;
    p.source = root + "/source";
    p.bytes = qkbench::make_restore_tree(kind, p.source, kTreeSize);
    fs::create_directories(root + "/set");
    fx::SaveSetOptions options;
    options.setBlock = 32768;
    options.otherNames = fx::hard_link_groups(p.source);
    p.set = fx::write_save_set(p.source, root + "/set", options);
    p.archive = root + "/tree.tar.gz";
    if (!run_program({"tar", "--acls", "--xattrs", "-czf", p.archive, "-C", p.source, "."})) std::abort();
    p.plainArchive = root + "/tree.tar";
    if (!run_program({"tar", "--acls", "--xattrs", "-cf", p.plainArchive, "-C", p.source, "."})) std::abort();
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

// Whether both sides ended well and both restored trees equal the source, each hard-link group
// of the source one file in both (the names grouped as in the source); both folders emptied.
bool trees_agree(bool projectOk, bool referenceOk, const std::string& source, const std::string& ours,
                 const std::string& theirs) {
    const auto groups = fx::hard_link_groups(source);
    const bool grouped = groups.empty() ||
                         (projectOk && referenceOk && fx::hard_link_groups(ours) == groups && fx::hard_link_groups(theirs) == groups);
    return qkbench::restored_trees_agree(projectOk, referenceOk, source, ours, theirs) && grouped;
}

// The system calls of one restore of `p` by each side, both restored trees checked (see
// trees_agree): by the kernel's tracepoint, or by strace where the tracing folder is not
// mounted and QK_BENCH_STRACE is set. tar extracts the uncompressed archive (`-xpf`), so that
// its count is its own. False (nothing counted) without either, or where the trees differ.
bool count_calls(benchmark::State& state, const Prepared& p, int model, const std::string& ours,
                 const std::string& theirs, double& project, double& reference) {
    const std::vector<std::string> plainTar{"tar", "--acls", "--xattrs", "-xpf", p.plainArchive, "-C", theirs};
    int exitCode = -9;
    bool tarOk = false;
    qkbench::SyscallCount count;
    if (count.available()) {
        count.start();
        exitCode = restore_with_driver(p, model, ours);
        project = static_cast<double>(count.stop());
        // tar counted alone, from its exec on, as perf stat counts it.
        const long long tarCalls = count.count_program(plainTar);
        tarOk = tarCalls >= 0;
        reference = static_cast<double>(tarCalls);
    } else if (std::getenv("QK_BENCH_STRACE") != nullptr) {
        // strace slows every call down: asked for by name only.
        project = qkbench::strace_count([&] { return restore_with_driver(p, model, ours) == 1; });
        exitCode = project >= 0 ? 1 : -1;
        reference = qkbench::strace_count_program(plainTar);
        tarOk = reference >= 0;
    } else {
        return false;
    }
    if (!trees_agree(exitCode == 1, tarOk, p.source, ours, theirs)) {
        state.SkipWithError("the counted restores differ from the source tree");
        return false;
    }
    return true;
}

void BM_RestoreDriver(benchmark::State& state) {
    const auto kind = static_cast<TreeKind>(state.range(0));
    const int model = static_cast<int>(state.range(1));
    const bool packages = kind == kPackages;
    if (packages && geteuid() != 0) {
        state.SkipWithError("the package tree is a user's, restored by root: run as root");
        return;
    }
    qkbench::g_destinationOwner = packages ? qkbench::kPackageOwner : 0;
    const Prepared& p = prepared(kind);
    const std::string work = qkbench::scratch_folder("restore-driver");
    const std::string ours = work + "/ours", theirs = work + "/theirs";
    qkbench::fresh_folder(ours);
    qkbench::fresh_folder(theirs);
    if (std::getenv("QK_BENCH_CALLS_ONLY") != nullptr) {
        // The counts alone (bench/restore_calls.sh): no pair is timed.
        for (auto _ : state) {
        }
    } else {
        int exitCode = -9;
        bool tarOk = false;
        const auto tar = [&] {
            tarOk = run_program({"tar", "--acls", "--xattrs", "-xzf", p.archive, "-C", theirs});
        };
        qkbench::Paired(
            state, "tar --acls --xattrs -xzf of the same tree",
            [&] { exitCode = restore_with_driver(p, model, ours); }, tar,
            [&] { return trees_agree(exitCode == 1, tarOk, p.source, ours, theirs); }, qkbench::Clock::Wall);
        qkbench::report_tree_rates(state, p.bytes);
    }
    // One more restore of the many small files (or folders, or groups) by each side, untimed,
    // with its system calls counted. A group's other names are told against the same files
    // restored under their first names alone.
    if (kind == kOneBigFile) return;
    double project = -1, reference = -1;
    if (!count_calls(state, p, model, ours, theirs, project, reference)) return;
    if (kind == kHardLinks || kind == kSpreadLinks) {
        const bool spread = kind == kSpreadLinks;
        double projectFirst = -1, referenceFirst = -1;
        if (!count_calls(state, prepared(spread ? kSpreadLinkFirstNames : kHardLinkFirstNames), model, ours, theirs,
                         projectFirst, referenceFirst))
            return;
        const int groups = spread ? kTreeSize.spreadGroups : kTreeSize.linkGroups;
        const double others = qkbench::link_other_names(groups);
        state.counters["syscalls_per_other_name"] = (project - projectFirst) / others;
        state.counters["reference_syscalls_per_other_name"] = (reference - referenceFirst) / others;
        state.counters["syscalls_per_group"] = projectFirst / groups;
        state.counters["reference_syscalls_per_group"] = referenceFirst / groups;
        return;
    }
    if (packages) {
        // A link's or pipe's calls: the tree's count less that of the same tree without them.
        double projectFiles = -1, referenceFiles = -1;
        if (!count_calls(state, prepared(kPackageFiles), model, ours, theirs, projectFiles, referenceFiles)) return;
        const double objects = kTreeSize.packages * (qkbench::kPackageLinksEach + qkbench::kPackagePipesEach);
        state.counters["syscalls_per_link_or_pipe"] = (project - projectFiles) / objects;
        state.counters["reference_syscalls_per_link_or_pipe"] = (reference - referenceFiles) / objects;
        state.counters["syscalls_per_file"] = projectFiles / (kTreeSize.packages * qkbench::kPackageFilesEach);
        state.counters["reference_syscalls_per_file"] = referenceFiles / (kTreeSize.packages * qkbench::kPackageFilesEach);
        return;
    }
    const double entries = kind == kManyFolders ? kTreeSize.folders : kTreeSize.smallFiles;
    const char* per = kind == kManyFolders ? "syscalls_per_folder" : "syscalls_per_file";
    state.counters[per] = project / entries;
    state.counters[std::string("reference_") + per] = reference / entries;
}
// Tree (0 one 512 MiB file, 1 20,000 files of 4 KiB, 2 20,000 folders with ACLs and an
// attribute, each with a file of 4 KiB, 3 20,000 files of 4 KiB in 224 nested folders, some
// with an ACL or an attribute, 4 6,667 hard-link groups of 2 to 4 names of a 4 KiB file over
// 100 folders, 6 a user's 100 packages of 601 folders, 3,300 files of 4 KiB, 5,000 symbolic
// links and 200 pipes, restored by root into a folder of hers, 8 1,667 hard-link groups of 2
// to 4 names over 1,667 folders, each name in another folder) by thread model.
BENCHMARK(BM_RestoreDriver)
    ->ArgsProduct({{kOneBigFile, kManySmallFiles, kManyFolders, kNestedFolders, kHardLinks, kPackages, kSpreadLinks},
                   {0, 4, 5}})
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
