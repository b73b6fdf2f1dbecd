// Rebuilding a missing catalog of 100,000 entries from the vault's file list, as a synch
// command does when the catalog restore left it missing: `synch_CreateCatalogFile` on a
// session connected to the vault simulator on loopback, which serves the list in pages of 24
// entries (procedure 18, the file reply of a vault of XDR version 3100); each page is asked
// for, decoded and written through to a version-5 catalog under its temporary name, which
// is renamed to its ".CAT" name at the end. Once with the job's progress object bound to a
// job table of its own (every entry checks the cancel flag and shows its name there, as in a
// user's job), once on a session without one.
//
// Beside it, the same entries written from memory to a version-5 catalog with the same
// writer and closed alike: the difference is the paging's cost (and, in the first run, the
// per-entry progress). The entries come from one table: the simulator's pages are written
// from it in their wire layout by the simulator's own writers, the reference's entries are
// made from it directly. After every pair both catalogs must hold the same bytes, the
// rebuild must have asked for every page and one more, and no temporary file may remain;
// once, the rebuilt catalog read back through the catalog reader must give the table's files.
// Wall clock: the simulator's thread and the kernel work with the rebuild. Entries per
// second of both sides are printed with the ratio (bench/paired.h).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/catalog_v5.h"
#include "jobtable/process_entry.h"
#include "jobtable/process_manager.h"
#include "jobtable/vprogress.h"
#include "resync/catalog_recovery.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/session.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/vault_definition.h"
#include "tests/support/vault_sim/vault_sim.h"
#include "catalog_totals.h"
#include "paired.h"

namespace {

namespace vault = qk::test::vault;

// 1,000 folders, each listed as its own entry followed by its 99 files.
constexpr unsigned kFolders = qkbench::sized(1000u, 10u);
constexpr unsigned kPerFolder = 100;
constexpr unsigned kEntries = kFolders * kPerFolder;
constexpr unsigned kPage = 24;  // the file reply's capacity below XDR version 3301
constexpr std::uint32_t kFilesAll = 18;
// The safeset whose catalog is rebuilt: node element 5 of the location names it.
const std::string kLocation = "VLT\"V1 TASK SET 00000007\"::";
const std::string kTask = "TASK";

// One entry of the listing, in the terms of its wire layout.
vault::WireCatalogEntry table_entry(unsigned folder, unsigned item) {
    vault::WireCatalogEntry e;
    const std::string path = "/data/set" + std::to_string(folder % 10) + "/dir" + std::to_string(folder);
    e.nameSpace = 2;
    if (item == 0) {
        e.name = path;
        e.fileType = 4;  // directory
        e.attributes = 0x10;
    } else {
        e.name = path + "/file" + std::to_string(item) + (item % 3 == 0 ? ".log" : ".dat");
        e.fileType = 3;
        const std::uint64_t original = (std::uint64_t{folder} << 20) + item * 4099u +
                                       (item % 17 == 0 ? (std::uint64_t{item} << 32) : 0);
        const std::uint64_t compressed = original / 3;
        const std::uint64_t stream = original + 512;
        const std::uint64_t delta = item % 5 == 0 ? original / 7 : 0;
        const std::uint64_t sizes[4] = {original, stream, compressed, delta};
        for (int i = 0; i < 4; ++i) {
            e.sizes[2 * i] = static_cast<std::uint32_t>(sizes[i]);
            e.sizes[2 * i + 1] = static_cast<std::uint32_t>(sizes[i] >> 32);
        }
        e.attributes = 0x20u | (item % 4 == 0 ? 0x1u : 0u);
    }
    e.modified.year = 2020 + static_cast<int>(folder % 6);
    e.modified.month = 1 + static_cast<int>(item % 12);
    e.modified.day = 1 + static_cast<int>((folder + item) % 28);
    e.modified.hour = static_cast<int>(item % 24);
    e.modified.minute = static_cast<int>((folder * 7 + item) % 60);
    e.modified.second = static_cast<int>(item % 60);
    e.modified.hundredths = static_cast<int>(item % 100);
    // Half the times carry a zone of one hour east, half none.
    e.modified.flags = folder % 2;
    e.modified.bias = folder % 2 == 0 ? 0 : 60;
    return e;
}

// The same entry as the catalog writer takes it.
VCatalogEntry memory_entry(const vault::WireCatalogEntry& w) {
    VCatalogEntry e;
    e.m_name = VFileName(w.name, w.nameSpace, false);
    e.m_fileType = w.fileType;
    e.m_modified.tzbias = static_cast<std::int16_t>(w.modified.bias);
    e.m_modified.flags = static_cast<std::uint16_t>(w.modified.flags);
    e.m_modified.year = static_cast<std::int16_t>(w.modified.year);
    e.m_modified.month = static_cast<std::uint8_t>(w.modified.month);
    e.m_modified.day = static_cast<std::uint8_t>(w.modified.day);
    e.m_modified.hour = static_cast<std::uint8_t>(w.modified.hour);
    e.m_modified.minute = static_cast<std::uint8_t>(w.modified.minute);
    e.m_modified.second = static_cast<std::uint8_t>(w.modified.second);
    e.m_modified.hundredths = static_cast<std::uint8_t>(w.modified.hundredths);
    e.m_modified.tenthousandths = static_cast<std::uint8_t>(w.modified.tenthousandths);
    e.m_modified.millionths = static_cast<std::uint8_t>(w.modified.millionths);
    e.m_modified.reserved = w.modified.last;
    e.m_originalSize = VBigInt(w.sizes[0], w.sizes[1]);
    e.m_streamSize = VBigInt(w.sizes[2], w.sizes[3]);
    e.m_compressedSize = VBigInt(w.sizes[4], w.sizes[5]);
    e.m_deltaSize = VBigInt(w.sizes[6], w.sizes[7]);
    e.m_attributes = w.attributes;
    return e;
}

struct Listing {
    std::vector<vault::ScriptedReply> pages;  // the full pages, the last part page, an empty one
    std::vector<VCatalogEntry> entries;
    qkbench::CatalogTotals files;
};

const Listing& listing() {
    static const Listing all = [] {
        Listing out;
        std::vector<vault::WireCatalogEntry> wire;
        wire.reserve(kEntries);
        for (unsigned f = 0; f < kFolders; ++f)
            for (unsigned i = 0; i < kPerFolder; ++i) wire.push_back(table_entry(f, i));
        // 100,000 is no multiple of 24: the last page is part full; an empty one ends the list.
        for (std::size_t at = 0;; at += kPage) {
            const std::size_t n = at < wire.size() ? std::min<std::size_t>(kPage, wire.size() - at) : 0;
            vault::XdrOut page;
            page.i32(static_cast<std::int32_t>(n));
            for (std::size_t i = 0; i < n; ++i) vault::write_catalog_entry(page, wire[at + i]);
            out.pages.push_back({vault::AcceptState::Success, page.bytes()});
            if (n == 0) break;
        }
        out.entries.reserve(wire.size());
        for (const vault::WireCatalogEntry& w : wire) {
            out.entries.push_back(memory_entry(w));
            if (w.fileType == 3)
                out.files.add(w.name, std::uint64_t{w.sizes[1]} << 32 | w.sizes[0]);
        }
        return out;
    }();
    return all;
}

// A job table of the benchmark's own with this process's job, and the job's progress object
// (made the process's current one, as a job's start-up does).
class JobTable {
  public:
    JobTable() {
        manager_ = std::make_unique<csl::ProcessManager>(qkbench::scratch_folder("catrebuild") + "/jobs.key");
        manager_->initialize();
        entry_ = manager_->addProcess(static_cast<unsigned>(getpid()), 1, 0);
        progress_ = std::make_unique<VProgress>(manager_.get());
        progress_->Startup(static_cast<unsigned>(getpid()), 0);
    }
    ~JobTable() {
        progress_.reset();
        entry_.reset();
        manager_.reset();
    }
    JobTable(const JobTable&) = delete;
    JobTable& operator=(const JobTable&) = delete;

    VProgress* progress() { return progress_.get(); }

  private:
    std::unique_ptr<csl::ProcessManager> manager_;
    std::unique_ptr<csl::ProcessEntry> entry_;
    std::unique_ptr<VProgress> progress_;
};

// A simulated vault scripted with the listing's pages and a session connected to it: one
// rebuild's worth (the script answers the calls in order), made before the rebuild is timed.
class ListingVault {
  public:
    // `rebuilds`: how many rebuilds the script serves, one after the other.
    explicit ListingVault(VProgress* progress, int rebuilds = 1) : procedures_(dispatcher_), steps_(dispatcher_) {
        std::vector<vault::ScriptedReply> pages;
        for (int i = 0; i < rebuilds; ++i)
            pages.insert(pages.end(), listing().pages.begin(), listing().pages.end());
        steps_.script(kFilesAll, pages);
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher_;
        options.handshake = vault::HandshakeOptions{};
        sim_ = std::make_unique<vault::VaultSim>(std::move(options));
        cd_ = vault::vault_definition(sim_->port());
        s_ = ss_connect(&cd_, nullptr, nullptr, progress, 1, 0, nullptr, nullptr);
        if (s_ != nullptr) s_->progress = progress;
    }
    ~ListingVault() {
        if (s_ != nullptr) ss_disconnect(s_, nullptr, nullptr, nullptr);
        sim_.reset();
    }
    ListingVault(const ListingVault&) = delete;
    ListingVault& operator=(const ListingVault&) = delete;

    bool rebuild(const std::string& workFolder) {
        return s_ != nullptr && resync::synch_CreateCatalogFile(s_, kLocation, workFolder, kTask);
    }
    // A rebuild with `progress` as the session's and the job's progress object.
    bool rebuild(const std::string& workFolder, VProgress* progress) {
        if (s_ == nullptr) return false;
        s_->progress = progress;
        ProgressMgr::Instance() = progress;
        return rebuild(workFolder);
    }
    int listings() const { return steps_.calls(kFilesAll); }

  private:
    vault::RpcDispatcher dispatcher_;
    vault::SafesetProcedures procedures_;
    vault::SafesetSteps steps_;
    std::unique_ptr<vault::VaultSim> sim_;
    condef cd_;
    ss* s_ = nullptr;
};

// The reference: the listing's entries written from memory and the catalog closed as the
// rebuild closes it.
bool write_from_memory(const std::string& path, std::vector<VCatalogEntry>& entries) {
    VCatalogStreamV5 catalog;
    if (!catalog.OpenNew(path)) return false;
    bool written = true;
    for (VCatalogEntry& e : entries)
        if (!(written = catalog.WriteEntry(&e))) break;
    resync::JobCatalogProgress closing(ProgressMgr::Instance());
    return catalog.Close(&closing) && written;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string();
}

void BM_CatalogRebuild(benchmark::State& state) {
    const bool withJob = state.range(0) != 0;
    const Listing& list = listing();
    std::vector<VCatalogEntry> entries = list.entries;
    const std::string& scratch = qkbench::scratch_folder("catrebuild");
    const std::string workFolder = scratch + "/wk/";
    std::filesystem::create_directories(workFolder + kTask);
    const std::string rebuilt = workFolder + kTask + "/00000007.CAT";
    const std::string temporary = workFolder + kTask + "/00000007.tmp";
    const std::string reference = scratch + "/ref/00000007.CAT";
    std::filesystem::create_directories(scratch + "/ref");

    std::unique_ptr<JobTable> job;
    if (withJob) job = std::make_unique<JobTable>();
    VProgress* progress = withJob ? job->progress() : nullptr;
    ProgressMgr::Instance() = progress;
    // The session of the next timed rebuild is connected, and the last one ended, while the
    // outputs are compared (untimed).
    auto vaultSide = std::make_unique<ListingVault>(progress);
    bool oursOk = false, theirsOk = false, readBack = false;
    qkbench::Paired(
        state, "the same entries written from memory with the catalog writer",
        [&] { oursOk = vaultSide->rebuild(workFolder); },
        [&] { theirsOk = write_from_memory(reference, entries); },
        [&] {
            const int calls = vaultSide->listings();
            // The connection manager is process-wide: the old session ends first.
            vaultSide.reset();
            vaultSide = std::make_unique<ListingVault>(progress);
            if (!oursOk || !theirsOk || calls != static_cast<int>(list.pages.size()) ||
                std::filesystem::exists(temporary))
                return false;
            const std::string bytes = file_bytes(rebuilt);
            if (bytes.empty() || bytes != file_bytes(reference)) return false;
            if (!readBack) readBack = qkbench::catalog_files(rebuilt) == list.files;
            return readBack;
        },
        qkbench::Clock::Wall);
    vaultSide.reset();
    ProgressMgr::Instance() = nullptr;
    job.reset();
    if (state.counters.count("project_ms") != 0) {
        state.counters["project_entries_per_s"] = kEntries / (state.counters["project_ms"].value / 1e3);
        state.counters["reference_entries_per_s"] = kEntries / (state.counters["reference_ms"].value / 1e3);
    }
}
// The job's progress paired with none, both rebuilt from the vault: what showing the progress
// and asking about a cancel costs. One session serves both sides (the connection manager is
// process-wide), its progress object set for each; both catalogs equal byte for byte.
void BM_CatalogRebuildProgressCost(benchmark::State& state) {
    const Listing& list = listing();
    const std::string& scratch = qkbench::scratch_folder("catrebuild");
    const std::string withFolder = scratch + "/with/";
    const std::string withoutFolder = scratch + "/without/";
    std::filesystem::create_directories(withFolder + kTask);
    std::filesystem::create_directories(withoutFolder + kTask);
    JobTable job;
    auto vaultSide = std::make_unique<ListingVault>(job.progress(), 2);
    bool withOk = false, withoutOk = false;
    qkbench::Paired(
        state, "the same rebuild from the vault without the job's progress",
        [&] { withOk = vaultSide->rebuild(withFolder, job.progress()); },
        [&] { withoutOk = vaultSide->rebuild(withoutFolder, nullptr); },
        [&] {
            const int calls = vaultSide->listings();
            vaultSide.reset();
            vaultSide = std::make_unique<ListingVault>(job.progress(), 2);
            if (!withOk || !withoutOk || calls != 2 * static_cast<int>(list.pages.size())) return false;
            const std::string bytes = file_bytes(withFolder + kTask + "/00000007.CAT");
            return !bytes.empty() && bytes == file_bytes(withoutFolder + kTask + "/00000007.CAT") &&
                   !std::filesystem::exists(withFolder + kTask + "/00000007.tmp") &&
                   !std::filesystem::exists(withoutFolder + kTask + "/00000007.tmp");
        },
        qkbench::Clock::Wall);
    vaultSide.reset();
    ProgressMgr::Instance() = nullptr;
}
BENCHMARK(BM_CatalogRebuildProgressCost)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(9));

// 1: the job's progress object on the session, as a user's job has it; 0: none.
BENCHMARK(BM_CatalogRebuild)->Arg(1)->Arg(0)->Apply(qkbench::Pairs)->Iterations(qkbench::pairs(9));

}  // namespace

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
