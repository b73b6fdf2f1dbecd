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
//
// A type-4 restore ends with one read-block wait of 10 seconds: after the stream's last piece
// the session's reader asks for the next buffer, and the vault sends nothing more; that
// wait is part of what a user waits for and is timed.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include "net/poll_wait.h"
#include "paired.h"
#include "records/restore_request.h"
#include "restore/pipeline_test_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/served_save_set.h"
#include "tests/support/vault_sim/vault_definition.h"
#include "tests/support/vault_sim/vault_sim.h"

extern char** environ;

namespace {

namespace fx = qk::test::restore_fixture;
namespace vault = qk::test::vault;
namespace fs = std::filesystem;

constexpr std::size_t kBigFile = qkbench::sized<std::size_t>(std::size_t{64} << 20, std::size_t{1} << 20);
constexpr int kSmallFiles = qkbench::sized(2000, 40);
constexpr int kSmallFolders = qkbench::sized(20, 2);
constexpr std::size_t kSmallSize = 4096;
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::uint32_t kSetBlock = 32768;
// The client's largest data block under the simulator's default message size.
const std::int32_t kMaxdata = vault::maxdata_for(32768);

enum TreeKind { kOneBigFile = 0, kManySmallFiles = 1 };

// The task files the vault's task check reads, in the work folder.
constexpr char kTaskFile[] = "KpCVersion = 672\r\nType = 1\r\nBackup {\r\n  Destination = server1\r\n}\r\n";
constexpr char kGlobalFile[] = "KpCVersion = 672\r\nType = 1\r\nServer1 {\r\n  Computername = host\r\n}\r\n";

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// One tree, its save set as the vault serves it and its gzip archive, made once.
struct Prepared {
    std::string root;
    std::string source;
    fx::SaveSet set;
    vault::ServedSaveSet served;
    std::string archive;  // the archive's bytes
    std::size_t bytes = 0;
};

// Runs a program with its arguments (no shell), its standard input from `input` when not
// -1; true when it exited with 0.
bool run(const std::vector<std::string>& args, int input = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const Prepared& prepared(TreeKind kind) {
    static std::map<TreeKind, Prepared> made;
    auto it = made.find(kind);
    if (it != made.end()) return it->second;
    Prepared p;
    p.root = qkbench::scratch_folder("restore-vault") + "/tree" + std::to_string(kind);
    p.source = p.root + "/source";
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
    fx::SaveSetOptions options;
    options.setBlock = kSetBlock;
    p.set = fx::fresh_save_set(p.source, p.root + "/set", options);
    p.served = vault::served_save_set(p.set.folder, p.set.name, p.set.setBlock, kMaxdata);
    write_file(p.root + "/MYTASK.kpc", kTaskFile);
    write_file(p.root + "/Global.kpc", kGlobalFile);
    const std::string archive = p.root + "/tree.tar.gz";
    if (!run({"tar", "-czf", archive, "-C", p.source, "."})) std::abort();
    std::ifstream in(archive, std::ios::binary);
    p.archive.assign(std::istreambuf_iterator<char>(in), {});
    return made.emplace(kind, std::move(p)).first->second;
}

// The simulated vault of one restore: a one-way vault (type 16) or not (type 4), plain mode.
struct BenchVault {
    BenchVault(const Prepared& p, bool oneWay) : procedures(dispatcher), registration(dispatcher), steps(dispatcher), data(dispatcher) {
        vault::SafesetAnswers answers = procedures.answers();
        answers.statusex = static_cast<std::uint8_t>(oneWay ? 1 : 0);
        procedures.setAnswers(answers);
        vault::DataAnswers open;
        open.openHeader = p.served.header;
        data.setAnswers(open);
        if (oneWay)
            data.serveTables(p.served.tables);
        else
            data.serve(p.served.stream);
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        vault::HandshakeOptions handshake;
        handshake.sessionMode = 0;
        options.handshake = handshake;
        options.streamer = data.streamer();
        sim = std::make_unique<vault::VaultSim>(std::move(options));
    }
    vault::RpcDispatcher dispatcher;
    vault::SafesetProcedures procedures;
    vault::RegistrationProcedures registration;
    vault::SafesetSteps steps;
    vault::SafesetDataProcedures data;
    std::unique_ptr<vault::VaultSim> sim;
};

// One restore job of the whole safeset from `v` into `folder` (which must exist and be
// empty); the driver's exit code.
int restore_from_vault(const Prepared& p, const BenchVault& v, const std::string& folder) {
    fx::RestoreJobState::reset();
    VSelectionList selections;
    fx::select_below(selections, p.source);
    rstreq r;
    fx::restore_request(r, p.set, 4, folder, &selections);
    fx::release_session(r);  // the driver connects to the vault itself
    r.coninf = vault::vault_definition(v.sim->port());
    r.datadir = p.root + "/";
    std::strcpy(r.taskname, "MYTASK");
    std::strcpy(r.coninf.taskname, "MYTASK");
    std::strcpy(r.coninf.regtaskname, "MYTASK");
    std::strcpy(r.coninf.vaultid, "VLT-0001");
    std::strcpy(r.coninf.computerid, "CMP-1");
    std::strcpy(r.coninf.taskid, "TSK-1");
    std::strcpy(r.coninf.taskvaultid, "VLT-0001");
    std::strcpy(r.coninf.taskcomputerid, "CMP-1");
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
        std::string bytes = p.archive;
        (void)qkbench::exactly(client, bytes.data(), bytes.size(), true);
        ::close(client);
    });
    const bool ok = run({"tar", "-xzf", "-", "-C", folder}, server);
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
    auto fresh = [](const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };
    fresh(ours);
    fresh(theirs);
    int exitCode = -9;
    bool tarOk = false;
    // Each restore has a vault of its own, started between the pairs, untimed.
    auto v = std::make_unique<BenchVault>(p, oneWay);
    qkbench::Paired(
        state, "tar -xzf - from a loopback socket", [&] { exitCode = restore_from_vault(p, *v, ours); },
        [&] { tarOk = tar_over_loopback(p, theirs); },
        [&] {
            const bool same = exitCode == 1 && tarOk && fx::tree_differences(p.source, ours).empty() &&
                              fx::tree_differences(p.source, theirs).empty();
            v = std::make_unique<BenchVault>(p, oneWay);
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
// Tree (0 one 64 MiB file, 1 2,000 files of 4 KiB) by session type (4, 16).
BENCHMARK(BM_RestoreFromVault)
    ->ArgsProduct({{kOneBigFile, kManySmallFiles}, {4, 16}})
    ->Apply(qkbench::Pairs)
    ->Iterations(qkbench::pairs(5));

}  // namespace

int main(int argc, char** argv) {
#ifdef QK_BENCH_SMOKE
    // The small run only checks that both sides agree: the network layer's waits last 10 ms a
    // second, so that the reader's last read-block wait (see the README row) is short.
    qk::net::set_poll_wait([](pollfd* fds, nfds_t count, int seconds) { return ::poll(fds, count, seconds * 10); });
#endif
    return qkbench::Main(argc, argv);
}
