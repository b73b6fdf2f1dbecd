// A whole restore job through the restore driver (rst_safeset) from the vault simulator on
// loopback: the driver connects (handshake in plain mode, login, the vault's validation of
// the computer and the task), opens the safeset and starts the one-way restore; the save
// set is the restore driver benchmark's tree as the restore fixture's writer stores it (1 KiB
// sub-blocks compressed by the adaptive engine, 32 KiB buffers), served as the stream of a
// one-way restore that the session's reader thread takes in (session type 4) or as tables
// and data asked for one by one (session type 16). Thread model 4. Two trees: one 64 MiB
// half-compressible file, and 2,000 files of 4 KiB in 20 folders.
//
// Beside it, the same tree as a gzip archive that `tar -czf` made once from it, sent over a
// loopback TCP socket (bench/loopback_pair.h) by a thread into `tar -xzf -` reading the other
// end, into a fresh folder of its own. Both restored trees are compared with the source tree
// (names, kinds, bytes, modes, modification times, user attributes, ACLs) and removed
// between the pairs, untimed. Wall clock; MB/s of both sides (by the tree's bytes) are
// printed with the ratio (bench/paired.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_pair.h"
#include "paired.h"
#include "restore_trees.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_sim_vault.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "tests/support/vault_sim/served_save_set.h"
#include "tests/support/vault_sim/vault_definition.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace vault = qk::test::vault;

const qkbench::RestoreTreeSize kTreeSize{qkbench::sized<std::size_t>(std::size_t{64} << 20, std::size_t{1} << 20),
                                         qkbench::sized(2000, 40), qkbench::sized(20, 2), 4096};
constexpr std::uint32_t kSetBlock = 32768;

using qkbench::kManySmallFiles;
using qkbench::kOneBigFile;
using TreeKind = qkbench::RestoreTreeKind;
using qkbench::run_program;

// The task files the vault's task check reads, in the work folder.
constexpr char kTaskFile[] = "KpCVersion = 672\r\nType = 1\r\nBackup {\r\n  Destination = server1\r\n}\r\n";
constexpr char kGlobalFile[] = "KpCVersion = 672\r\nType = 1\r\nServer1 {\r\n  Computername = host\r\n}\r\n";

// One tree, its save set as the vault serves it and its gzip archive, made once.
struct Prepared {
    std::string root;
    std::string source;
    fx::SaveSet set;
    vault::ServedSaveSet served;
    std::string archive;  // the archive's bytes
    std::size_t bytes = 0;
};

const Prepared& prepared(TreeKind kind) {
    static std::map<TreeKind, Prepared> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    Prepared p;
    p.root = qkbench::scratch_folder("restore-vault") + "/tree" + std::to_string(kind);
    p.source = p.root + "/source";
    p.bytes = qkbench::make_restore_tree(kind, p.source, kTreeSize);
    fx::SaveSetOptions options;
    options.setBlock = kSetBlock;
    p.set = fx::fresh_save_set(p.source, p.root + "/set", options);
    p.served = vault::served_save_set(p.set.folder, p.set.name, p.set.setBlock, fx::SimVault::maxdata());
    qkbench::write_whole_file(p.root + "/MYTASK.kpc", kTaskFile);
    qkbench::write_whole_file(p.root + "/Global.kpc", kGlobalFile);
    const std::string archive = p.root + "/tree.tar.gz";
    if (!run_program({"tar", "-czf", archive, "-C", p.source, "."})) std::abort();
    std::ifstream in(archive, std::ios::binary);
    p.archive.assign(std::istreambuf_iterator<char>(in), {});
    return made.emplace(kind, std::move(p)).first->second;
}

// The simulated vault of one restore, plain mode, serving the prepared save set.
std::unique_ptr<fx::SimVault> vault_for(const Prepared& p, bool oneWay) {
    auto v = std::make_unique<fx::SimVault>(oneWay, 0);
    v->serve(p.served);
    return v;
}

// One restore job of the whole safeset from `v` into `folder` (which must exist and be
// empty); the driver's exit code.
int restore_from_vault(const Prepared& p, const fx::SimVault& v, const std::string& folder) {
    fx::RestoreJobState::reset();
    VSelectionList selections;
    fx::select_below(selections, p.source);
    rstreq r;
    fx::restore_request(r, p.set, 4, folder, &selections);
    fx::release_session(r);  // the driver connects to the vault itself
    r.coninf = vault::vault_definition(v.sim->port());
    vault::vault_task_ids(r.coninf, "MYTASK", "VLT-0001");
    r.datadir = p.root + "/";
    std::strcpy(r.taskname, "MYTASK");
    dat_seconds2iso(&r.rstopt.rsttime, 1772359200);
    const int exitCode = rst_safeset(&r);
    fx::release_session(r);
    RstGlobalObjectHandler().RstInit();
    return exitCode;
}

// The archive sent by a thread over a loopback TCP socket into `tar -xzf -`.
bool tar_over_loopback(const Prepared& p, const std::string& folder) {
    auto [client, server] = qkbench::loopback_pair();
    // tar must not inherit the sending end, or it would never see the archive end.
    ::fcntl(client, F_SETFD, FD_CLOEXEC);
    ::fcntl(server, F_SETFD, FD_CLOEXEC);
    std::thread sender([&, client = client] {
        (void)qkbench::send_all(client, p.archive);
        ::close(client);
    });
    const bool ok = run_program({"tar", "-xzf", "-", "-C", folder}, server);
    ::close(server);
    sender.join();
    return ok;
}

void BM_RestoreFromVault(benchmark::State& state) {
    const auto kind = static_cast<TreeKind>(state.range(0));
    const bool oneWay = state.range(1) == 16;
    const Prepared& p = prepared(kind);
    const std::string work = qkbench::scratch_folder("restore-vault");
    const std::string ours = work + "/ours", theirs = work + "/theirs";
    qkbench::fresh_folder(ours);
    qkbench::fresh_folder(theirs);
    int exitCode = -9;
    bool tarOk = false;
    // Each restore has a vault of its own, started between the pairs, untimed.
    auto v = vault_for(p, oneWay);
    qkbench::Paired(
        state, "tar -xzf - from a loopback socket", [&] { exitCode = restore_from_vault(p, *v, ours); },
        [&] { tarOk = tar_over_loopback(p, theirs); },
        [&] {
            v = vault_for(p, oneWay);
            return qkbench::restored_trees_agree(exitCode == 1, tarOk, p.source, ours, theirs);
        },
        qkbench::Clock::Wall);
    qkbench::report_tree_rates(state, p.bytes);
}
// Tree (0 one 64 MiB file, 1 2,000 files of 4 KiB) by session type (4, 16).
BENCHMARK(BM_RestoreFromVault)
    ->ArgsProduct({{kOneBigFile, kManySmallFiles}, {4, 16}})
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
