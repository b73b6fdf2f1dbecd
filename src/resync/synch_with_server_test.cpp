// Reconciling a task's synch file with a vault: the location rules on real synch files, and
// the whole procedure against the simulated vault on loopback, scripted with the task's
// entries page by page.
#include "resync/synch_with_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diag/translation_engine.h"
#include "diag/i18n_error.h"
#include "formats/synch_set.h"
#include "job/job_setup_fixture.h"
#include "names/name_spaces.h"
#include "records/other_requests.h"
#include "resync/resync_module.h"
#include "resync/resync_test_support.h"
#include "session/queries.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

namespace fs = std::filesystem;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::resync::test::Entry;
using qk::resync::test::make_entry;
using qk::resync::test::read_synch;
using qk::resync::test::write_synch;
using qk::session::test::RecordingProgress;
using qk::test::vault::AcceptState;
using qk::test::vault::ScriptedReply;
using qk::test::vault::WireSynchEntry;
using qk::test::vault::XdrOut;

// Peripheral words for the test entries. 0x10204 carries the server bit 0x04 and neither 0x01 nor
// 0x02, so the location tests see a server entry only.
constexpr unsigned kSwsSimulation = 0x01;
constexpr unsigned kSwsLocal = 0x02;
constexpr unsigned kSwsServer = 0x10204;
constexpr unsigned kSwsOther = 0x10;  // shown as "server" by the dumps, but not a server entry

// Procedure numbers under which the simulator scripts replies and counts calls. The tests use the
// counts to tell how far a run got before it ended.
constexpr std::uint32_t kSwsAssign = 3;
constexpr std::uint32_t kSwsCatalogs = 15;
constexpr std::uint32_t kSwsRelease = 23;
constexpr std::uint32_t kSwsTaskCheck = 42009;

// The vault's list of a task's entries as the client receives it.
std::vector<VSynchEntry> sws_vault_list(std::initializer_list<unsigned> numbers) {
    std::vector<VSynchEntry> out;
    for (unsigned n : numbers) {
        VSynchEntry e = make_entry({n, kSwsServer});
        // The location is only a path such as "/7", without vault or task. The rebuild must turn
        // it into a full name, which the rebuild test checks.
        e.m_location = VFileName("/" + std::to_string(n), -1, false);
        out.push_back(e);
    }
    return out;
}

// Keeps the order of the entries, so comparing two results checks the sequence as well as the
// numbers.
std::vector<unsigned> sws_numbers(const std::vector<VSynchEntry>& entries) {
    std::vector<unsigned> out;
    for (const VSynchEntry& e : entries) out.push_back(e.m_synchnum);
    return out;
}

// A page of procedure 15's reply: the count, then the entries.
ScriptedReply sws_page(unsigned first, int count) {
    XdrOut out;
    // The count is sent as given. With 0 no entry follows and `first` plays no part; sws_page(17,
    // 16) sends the numbers 17 to 32.
    out.i32(count);
    for (int i = 0; i < count; ++i) {
        WireSynchEntry e;
        e.synchnum = first + static_cast<unsigned>(i);
        e.peripheral = kSwsServer;
        e.location = "/" + std::to_string(e.synchnum);
        write_synch_entry(out, e, qk::test::vault::kSafesetVersion);
    }
    return {AcceptState::Success, out.bytes()};
}

// The recovery hook is a plain function pointer and cannot capture the fixture, so what it records
// and what it answers are kept at file scope. SetUp resets the call count, the answer and the
// cancel hook; the folder, vault and list keep their last values until the next call.
int sws_recovery_calls = 0;
std::string sws_recovery_folder, sws_recovery_vault;
std::vector<unsigned> sws_recovery_list;
bool sws_recovery_answer = true;
RecordingProgress* sws_cancel_in_recovery = nullptr;

// Takes the place of the real catalog recovery: it records its arguments and gives the chosen
// answer.
bool sws_recovery(synchreq*, ss**, std::vector<VSynchEntry>& list, const std::string& folder,
                  const std::string& vaultId) {
    ++sws_recovery_calls;
    sws_recovery_folder = folder;
    sws_recovery_vault = vaultId;
    sws_recovery_list = sws_numbers(list);
    // Makes the next cancellation check succeed. The recovery comes last in the rebuild, so this
    // is the check synch_with_server makes after closing the session and the log.
    if (sws_cancel_in_recovery != nullptr) sws_cancel_in_recovery->cancelAfter = 0;
    return sws_recovery_answer;
}

// Gives each test a simulated vault, a temporary data directory holding the task MYTASK, and a
// request that names both. Tests either call SynchFileToMatchServer directly, where `s` stays
// null, or run synch_with_server against scripted replies; connect() turns the request into one
// that brings its own session.
class SynchWithServer : public qk::session::test::SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        work.write("MYTASK.kpc",
                   std::string(qk::test::kTaskHeader) + "Backup {\r\n  Destination = server1\r\n}\r\n");
        work.write("Global.kpc", std::string(qk::test::kTaskHeader) +
                                     "Server1 {\r\n  Computername = alias-host\r\n}\r\n");
        fill_request();
        sws_recovery_calls = 0;
        sws_recovery_answer = true;
        sws_cancel_in_recovery = nullptr;
        // The hook is global to the process, so TearDown has to put the real recovery back or
        // later tests would run with this one.
        resync::set_catalog_recovery(sws_recovery);
    }
    void TearDown() override {
        resync::set_catalog_recovery(nullptr);
        // Only connect() sets `s`. Sessions that synch_with_server opens are ended by that call
        // itself and never reach this point.
        if (s != nullptr) ss_disconnect(s, nullptr, nullptr, nullptr);
        SessionTest::TearDown();
    }
    // A request for the task MYTASK that the vault knows, without a session.
    void fill_request() {
        // A null session is what makes synch_with_server open, validate, assign and end one of its
        // own.
        r.pss = nullptr;
        r.synchflags = 0;
        r.log.toFile = 0;
        r.coninf = qk::test::vault::vault_definition(vault.port());
        r.datadir = work.path().string() + "/";
        r.safesets = &chosen;
        r.progress = &progress;
        std::strcpy(r.taskname, "MYTASK");
        std::strcpy(r.coninf.taskname, "MYTASK");
        std::strcpy(r.coninf.vaultid, "VLT-1");
        std::strcpy(r.coninf.computerid, "CMP-1");
        std::strcpy(r.coninf.computername, "alias-host");
        std::strcpy(r.coninf.taskid, "TSK-1");
        std::strcpy(r.coninf.taskvaultid, "VLT-1");
        std::strcpy(r.coninf.taskcomputerid, "CMP-1");
        // Differs from the local name MYTASK on purpose: the listing request and the rewritten
        // locations must carry the name the vault registered, and equal names would hide a mix-up.
        std::strcpy(r.coninf.regtaskname, "ORIGINAL");
        // A run with its own session fails if this time does not format, so a real date is needed.
        // A successful run overwrites it with the end time.
        r.synchtime.year = 2026;
        r.synchtime.month = 12;
        r.synchtime.day = 14;
    }
    // The simulator answers the n-th call of a procedure with the n-th scripted reply: pad
    // with the calls already made so that the next call gets the first of `replies`.
    void script_next(std::uint32_t proc, std::vector<ScriptedReply> replies) {
        // With two calls already made and two replies given, the script has four elements, and the
        // next calls take those at index 2 and 3.
        std::vector<ScriptedReply> padded(static_cast<std::size_t>(steps.calls(proc)));
        padded.insert(padded.end(), replies.begin(), replies.end());
        steps.script(proc, std::move(padded));
    }
    fs::path task_file(const std::string& name) const { return work.path() / "MYTASK" / name; }
    void task_synch(const std::vector<Entry>& entries) {
        write_synch(task_file("SYNCH.DAT").string(), entries);
    }
    void connect() {
        // One attempt without a pause, so a failed connection shows at once. The assertion below
        // leaves only this helper, not the calling test.
        s = ss_connect(&r.coninf, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        r.pss = s;
    }
    // Counts informational messages unless another severity is given; the failure and cancellation
    // messages are fatal and must be asked for with 'F'.
    std::size_t count(int id, char severity = 'I', std::string_view fragment = {}) const {
        return messages.count(id, "RSYN", severity, fragment);
    }
    // The numbers of the active entries each rebuilt file holds (the mirror must agree).
    std::vector<unsigned> rebuilt(const std::string& synch, const std::string& mirror) {
        // The comparison with the mirror covers numbers and order, not the other fields of the
        // entries.
        const std::vector<VSynchEntry> main = read_synch(task_file(synch).string());
        EXPECT_EQ(sws_numbers(main), sws_numbers(read_synch(task_file(mirror).string())));
        return sws_numbers(main);
    }
    // Names the temporary files still in the task's folder; a finished rebuild must leave none.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& f : fs::directory_iterator(work.path() / "MYTASK"))
            if (f.path().extension() == ".tmp") out.push_back(f.path().filename().string());
        return out;
    }

    // Must stay ahead of the two procedure sets below: members are built in the order of
    // declaration, and both take this vault's dispatcher.
    qk::session::test::SimulatedVault vault;
    qk::test::vault::SafesetSteps steps{vault.dispatcher};
    qk::test::vault::RegistrationProcedures registration{vault.dispatcher};
    qk::test::TempDir work;
    RecordingProgress progress;
    // The request holds a pointer to this set, so it has to live as long as the request.
    std::set<unsigned> chosen;
    synchreq r;
    ss* s = nullptr;
};

TEST_F(SynchWithServer, EntryTestsReadTheLocationBitsInOrderAndFindMatchesByNumberOnly) {
    // Each test reads its own bit: 0x07 answers true to all three, 0x10 to none, and the higher
    // bits of 0x10204 change nothing.
    const struct {
        unsigned peripheral;
        bool simulation, local, server;
    } cases[] = {{0x01, true, false, false}, {0x02, false, true, false}, {0x04, false, false, true},
                 {0x10, false, false, false}, {0x07, true, true, true},  {0x10204, false, false, true}};
    for (const auto& c : cases) {
        VSynchEntry e = make_entry({1, c.peripheral});
        EXPECT_EQ(IsSimulationEntry(&e), c.simulation) << c.peripheral;
        EXPECT_EQ(IsLocalEntry(&e), c.local) << c.peripheral;
        EXPECT_EQ(IsServerEntry(&e), c.server) << c.peripheral;
    }
    // Its peripheral word is local while the listed entries are server ones, so a match on 6 can
    // only come from the number.
    const VSynchEntry wanted = make_entry({6, kSwsLocal, 2, false});
    EXPECT_FALSE(_FindEntry({}, &wanted));
    EXPECT_FALSE(_FindEntry(sws_vault_list({5, 7}), &wanted));
    EXPECT_TRUE(_FindEntry(sws_vault_list({5, 6}), &wanted));  // flags and activity ignored
}

TEST_F(SynchWithServer, RebuildsTheVaultsFileByTheLocationRules) {
    // The old vault file's entry must not survive: a reconciliation starts empty.
    write_synch(task_file("VLT-1.SYN").string(), {{99}});
    // With the vault listing 7, 6 and 10: local 7 is dropped because the vault has that number,
    // server 5 because the vault lacks it, and simulation 8 in any case. 6 and 10 give way to the
    // vault's own entries without a message, and inactive 11 is passed over. 9 and 12 are unknown
    // to the vault and not server entries, so they stay.
    task_synch({{7, kSwsLocal},
                {5, kSwsServer},
                {6, kSwsServer},
                {8, kSwsSimulation},
                {9, kSwsOther},
                {10, kSwsOther},
                {11, kSwsServer, 1, false},
                {12, kSwsLocal}});
    VSynchSet local;
    ASSERT_EQ(local.Open(r.datadir.c_str(), r.taskname, false), 1);
    // Deliberately not in numeric order: the rebuilt file has to end with 7, 6, 10 as the vault
    // listed them.
    std::vector<VSynchEntry> list = sws_vault_list({7, 6, 10});

    // `s` is null here. Without the synch-command flag the rebuild works from the two lists alone.
    ASSERT_EQ(SynchFileToMatchServer(&r, &s, local, list, "", true), 1);
    // Inactive entries are not stored by the synch file: the survivors, then the vault's.
    EXPECT_EQ(rebuilt("VLT-1.SYN", "VLT-1.MIR"), (std::vector<unsigned>{9, 12, 7, 6, 10}));
    // The captured text has the parameter between > and <, so looking for 7 cannot match 17. The
    // total that follows rules out messages for other entries.
    for (unsigned n : {7u, 5u, 8u}) EXPECT_EQ(count(4730, 'I', ">" + std::to_string(n) + "<"), 1u) << n;
    EXPECT_EQ(count(4730), 3u);
    for (unsigned n : {7u, 6u, 10u}) EXPECT_EQ(count(4181, 'I', ">" + std::to_string(n) + "<"), 1u) << n;
    EXPECT_EQ(count(4181), 3u);

    // The vault's entries now name the vault and the task as the vault registered it.
    const std::vector<VSynchEntry> stored = read_synch(task_file("VLT-1.SYN").string());
    // Guards the indexing below: positions 0 and 1 are the kept entries 9 and 12, position 2 is
    // the vault's first entry, 7.
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_STREQ(stored[2].m_location.GetName(), "127.0.0.1\"ACME operator ORIGINAL\"::/7");
    // The caller's list is changed in place, not only the copy written to the file.
    EXPECT_STREQ(list[0].m_location.GetName(), "127.0.0.1\"ACME operator ORIGINAL\"::/7");
    EXPECT_STREQ(stored[0].m_location.GetName(), "/loc");  // the task's entries keep theirs
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(sws_recovery_calls, 0);  // not a synch command
    // The task's own file is read, never written.
    EXPECT_EQ(sws_numbers(read_synch(task_file("SYNCH.DAT").string())),
              (std::vector<unsigned>{7, 5, 6, 8, 9, 10, 11, 12}));
}

TEST_F(SynchWithServer, WithoutTheVaultIdAnEmptyListRebuildsTheTasksOwnFile) {
    // The vault lists nothing, so nothing supersedes local 1 or the other entry 4, while server 2
    // has lost its counterpart and simulation 3 goes regardless.
    task_synch({{1, kSwsLocal}, {2, kSwsServer}, {3, kSwsSimulation}, {4, kSwsOther}});
    VSynchSet local;
    ASSERT_EQ(local.Open(r.datadir.c_str(), r.taskname, false), 1);
    std::vector<VSynchEntry> list;
    // The file rebuilt is the one `local` was read from; the entries come from memory.
    ASSERT_EQ(SynchFileToMatchServer(&r, &s, local, list, "", false), 1);
    EXPECT_EQ(rebuilt("SYNCH.DAT", "SYNCH.MIR"), (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(count(4730, 'I', ">2<") + count(4730, 'I', ">3<"), 2u);
    EXPECT_EQ(count(4181), 0u);
    EXPECT_FALSE(fs::exists(task_file("VLT-1.SYN")));
}

TEST_F(SynchWithServer, ASynchCommandHandsTheVaultListToTheCatalogRecovery) {
    task_synch({{1, kSwsLocal}});
    VSynchSet local;
    ASSERT_EQ(local.Open(r.datadir.c_str(), r.taskname, false), 1);
    // This flag alone decides whether the recovery runs after the rebuild.
    r.synchflags = kSynchFromCommand;
    std::vector<VSynchEntry> list = sws_vault_list({4, 3});
    fs::create_directory(work.path() / "OTHERDIR");
    // The folder override applies to the rebuilt file and to the folder name handed to the
    // recovery; the entries still come from MYTASK.
    ASSERT_EQ(SynchFileToMatchServer(&r, &s, local, list, "OTHERDIR", true), 1);
    EXPECT_EQ(sws_recovery_calls, 1);
    EXPECT_EQ(sws_recovery_folder, "OTHERDIR");
    EXPECT_EQ(sws_recovery_vault, "VLT-1");
    EXPECT_EQ(sws_recovery_list, (std::vector<unsigned>{4, 3}));
    EXPECT_TRUE(fs::exists(work.path() / "OTHERDIR" / "VLT-1.SYN"));

    sws_recovery_answer = false;
    // A fresh list, because the first call rewrote the locations of the old one.
    list = sws_vault_list({4});
    // A recovery that reports failure makes the whole rebuild report failure.
    EXPECT_EQ(SynchFileToMatchServer(&r, &s, local, list, "", true), -1);

}

TEST_F(SynchWithServer, AVaultIdThatNamesAnotherFolderIsRefused) {
    task_synch({{1, kSwsLocal}});
    VSynchSet local;
    ASSERT_EQ(local.Open(r.datadir.c_str(), r.taskname, false), 1);
    // The id becomes part of a file name. Joined to the MYTASK folder, this one would lead to
    // ESCAPE.SYN beside the temporary directory, so the call must refuse it and create nothing
    // there or one level below.
    std::strcpy(r.coninf.vaultid, "../../ESCAPE");
    std::vector<VSynchEntry> list = sws_vault_list({2});
    EXPECT_EQ(SynchFileToMatchServer(&r, &s, local, list, "", true), -1);
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "ESCAPE.SYN"));
    EXPECT_FALSE(fs::exists(work.path() / "ESCAPE.SYN"));
}

TEST_F(SynchWithServer, OpensItsOwnSessionReadsEveryPageAndEndsTheSession) {
    // A full page of 16 does not tell whether it is the last, so the calls number entries / 16 +
    // 1: exactly 16 entries need a second, empty page, and 33 need three calls for 16, 16 and 1.
    const struct {
        const char* name;
        std::vector<ScriptedReply> pages;
        int calls;
        unsigned entries;
    } cases[] = {
        {"one short page", {sws_page(1, 3)}, 1, 3},
        {"exactly 16", {sws_page(1, 16), sws_page(0, 0)}, 2, 16},
        {"17", {sws_page(1, 16), sws_page(17, 1)}, 2, 17},
        {"33", {sws_page(1, 16), sws_page(17, 16), sws_page(33, 1)}, 3, 33},
        {"none", {sws_page(0, 0)}, 1, 0},
    };
    // 100 lies above each number the vault sends, so the local entry survives in every case and
    // stands first; hence entries + 1 in the stored file.
    task_synch({{100, kSwsLocal}});
    r.log.toFile = 1;
    const std::string logFile = (work.path() / "synch.log").string();
    std::strcpy(r.log.path, logFile.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator's call counts run on from case to case, so the pages must be placed after
        // the calls already made.
        script_next(kSwsCatalogs, c.pages);
        const int before = steps.calls(kSwsCatalogs);
        const int released = steps.calls(kSwsRelease);
        // Cleared per case, so that the message and status counts below refer to this run alone.
        messages.texts.clear();
        progress.shown.clear();

        ASSERT_EQ(synch_with_server(&r), 1);
        EXPECT_EQ(steps.calls(kSwsCatalogs) - before, c.calls);
        const std::vector<std::string> args = steps.arguments(kSwsCatalogs);
        // The recorded arguments cover the whole test; index `before` is this run's first request,
        // the one carrying the full name. The requests after it must send an empty name, which
        // continues the same listing.
        const std::string first = args[static_cast<std::size_t>(before)];
        EXPECT_NE(first.find("ORIGINAL"), std::string::npos);
        EXPECT_NE(first.find("ACME"), std::string::npos);
        for (std::size_t i = static_cast<std::size_t>(before) + 1; i < args.size(); ++i)
            EXPECT_EQ(args[i], be32(static_cast<std::uint32_t>(SIDF_LCL_NS)) + counted(""));
        const std::vector<unsigned> stored = rebuilt("VLT-1.SYN", "VLT-1.MIR");
        ASSERT_EQ(stored.size(), c.entries + 1);
        EXPECT_EQ(stored.front(), 100u);
        if (c.entries > 0) {
            // The pages number their entries from 1, so the last number equals the total. With no
            // vault entries the last one is the local 100.
            EXPECT_EQ(stored.back(), c.entries);
        }
        EXPECT_EQ(count(4181), c.entries);

        EXPECT_EQ(steps.calls(kSwsRelease) - released, 1);
        // The new session is lent to the request only during the task check and taken out again
        // afterwards.
        EXPECT_EQ(r.pss, nullptr);
        EXPECT_EQ(r.log.log, nullptr);
        EXPECT_TRUE(fs::exists(logFile));
        EXPECT_EQ(count(4314, 'I', "6.73.3141 Oct  4 2010 23:02:25"), 1u);
        EXPECT_EQ(count(4127) + count(4126, 'I', "MYTASK") + count(4128), 3u);
        EXPECT_EQ(progress.count(5462), 1);
        EXPECT_EQ(progress.count(5466), 1);
        EXPECT_EQ(count(4110, 'F'), 0u);
    }
    // One assignment and one task check for each of the five runs, since each opens a session of
    // its own.
    EXPECT_EQ(steps.calls(kSwsAssign), 5);
    EXPECT_EQ(registration.calls(kSwsTaskCheck), 5);
}

TEST_F(SynchWithServer, AGivenSessionIsUsedAsItIsAndKeptOpen) {
    // The vault will list 6 and 7 only, so this server entry has to disappear.
    task_synch({{5, kSwsServer}});
    connect();
    // Asks for a log file to show that the wish is ignored: with a given session the job log
    // belongs to the caller.
    r.log.toFile = 1;
    const std::string logFile = (work.path() / "synch.log").string();
    std::strcpy(r.log.path, logFile.c_str());
    // No listing has been requested yet, so the script needs no padding.
    steps.script(kSwsCatalogs, {sws_page(6, 2)});

    ASSERT_EQ(synch_with_server(&r), 1);
    EXPECT_EQ(r.pss, s);
    EXPECT_EQ(rebuilt("VLT-1.SYN", "VLT-1.MIR"), (std::vector<unsigned>{6, 7}));
    EXPECT_FALSE(fs::exists(logFile));
    // Agent version, start, task and end are logged only by a run that opened its own session.
    for (int id : {4314, 4127, 4126, 4128}) EXPECT_EQ(count(id), 0u) << id;
    EXPECT_EQ(steps.calls(kSwsAssign) + steps.calls(kSwsRelease), 0);
    EXPECT_EQ(registration.calls(kSwsTaskCheck), 0);
    EXPECT_EQ(progress.count(5466), 1);
    // Still usable afterwards.
    catgret_args page;
    EXPECT_EQ(ss_catalogs(s, "X", SIDF_LCL_NS, &page), 1);
}

TEST_F(SynchWithServer, FailuresLog4110AndEndTheSessionTheyOpened) {
    // The cases follow the order of the run, from loading the synch file to writing the vault's. A
    // reply of 0 refuses the assignment, and 0xFFFFFFFF reads as a count of -1.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"unreadable task synch file",
         [this] {
             // File and mirror are both overwritten, so neither still holds the task's entries.
             work.write("MYTASK/SYNCH.DAT", std::string("\xFA\x01", 2));
             work.write("MYTASK/SYNCH.MIR", std::string("\xFA\x02", 2));
         }},
        {"no address", [this] { r.coninf.address[0] = '\0'; }},
        {"job log not created",
         [this] {
             // The folder "missing" does not exist, so the log cannot be created and the run stops
             // before connecting.
             r.log.toFile = 1;
             std::strcpy(r.log.path, (work.path() / "missing" / "synch.log").c_str());
         }},
        {"assign refused",
         [this] { script_next(kSwsAssign, {ScriptedReply{AcceptState::Success, be32(0)}}); }},
        {"listing failed",
         [this] { script_next(kSwsCatalogs, {ScriptedReply{AcceptState::SystemError, {}}}); }},
        {"negative count",
         [this] { script_next(kSwsCatalogs, {ScriptedReply{AcceptState::Success, be32(0xFFFFFFFF)}}); }},
        {"second page failed",
         [this] {
             // The first page is full and forces a second request. Its failure discards the 16
             // entries already read.
             script_next(kSwsCatalogs, {sws_page(1, 16), ScriptedReply{AcceptState::SystemError, {}}});
         }},
        {"unwritable folder",
         [this] { fs::create_directory(task_file("VLT-1.SYN")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's changes to the address and the log settings. The case's own
        // change has to come after this and after task_synch, or it would be overwritten.
        fill_request();
        task_synch({{1, kSwsLocal}});
        c.change();
        const int released = steps.calls(kSwsRelease);
        messages.texts.clear();
        progress.shown.clear();

        EXPECT_EQ(synch_with_server(&r), -1);
        EXPECT_EQ(count(4110, 'F'), 1u);
        EXPECT_EQ(progress.count(5471), 1);
        EXPECT_EQ(progress.count(5466), 0);
        EXPECT_EQ(count(4128), 0u);
        EXPECT_EQ(steps.calls(kSwsRelease), released);  // ended without releasing the folder
        EXPECT_EQ(r.pss, nullptr);
        // Replaces a failing script left by this case, so that the next run is accepted and gets
        // an empty listing unless its own change says otherwise.
        script_next(kSwsAssign, {ScriptedReply{AcceptState::Success, be32(1)}});
        script_next(kSwsCatalogs, {sws_page(0, 0)});
        // Removes damaged files and the directory that took the place of VLT-1.SYN; the next case
        // writes the folder anew.
        fs::remove_all(work.path() / "MYTASK");
    }
}

TEST_F(SynchWithServer, NoAddressFailsBeforeAnyConnection) {
    task_synch({{1, kSwsLocal}});
    r.coninf.address[0] = '\0';
    EXPECT_EQ(synch_with_server(&r), -1);
    // The log is opened before the address is looked at, so the opening messages appear although
    // the run then fails.
    EXPECT_EQ(count(4314), 1u);
    EXPECT_EQ(count(4127), 1u);
    EXPECT_EQ(count(4126, 'I', "MYTASK"), 1u);
    EXPECT_EQ(count(4110, 'F'), 1u);
    EXPECT_EQ(steps.calls(kSwsAssign) + registration.calls(kSwsTaskCheck), 0);
    connect();  // with a given session the address is still required
    r.coninf.address[0] = '\0';
    EXPECT_EQ(synch_with_server(&r), -1);
    EXPECT_EQ(steps.calls(kSwsCatalogs), 0);
}

TEST_F(SynchWithServer, ARefusedTaskEndsTheCallWithoutFailureMessages) {
    task_synch({{1, kSwsLocal}});
    // An answer of 0 refuses the task. The run then ends the session and returns -1 directly,
    // bypassing the common failure path with its message 4110 and status 5471.
    registration.script(kSwsTaskCheck, ScriptedReply{AcceptState::Success, be32(0)});
    EXPECT_EQ(synch_with_server(&r), -1);
    EXPECT_EQ(count(4110, 'F'), 0u);
    EXPECT_EQ(progress.count(5471), 0);
    EXPECT_EQ(steps.calls(kSwsAssign) + steps.calls(kSwsCatalogs), 0);
    EXPECT_EQ(r.pss, nullptr);
    EXPECT_FALSE(fs::exists(task_file("VLT-1.SYN")));
}

TEST_F(SynchWithServer, CancellationIsNoticedBeforeAndAfterTheWork) {
    task_synch({{1, kSwsLocal}});
    // Cancels at the first check, which follows the loading of the task's synch file and comes
    // before any status or connection; the only status shown is therefore the cancelled one.
    progress.cancelAfter = 0;
    EXPECT_EQ(synch_with_server(&r), 0);
    EXPECT_EQ(progress.shown, (std::vector<int>{5469}));
    EXPECT_EQ(count(4111, 'F'), 1u);
    EXPECT_EQ(steps.calls(kSwsAssign) + steps.calls(kSwsCatalogs), 0);

    // Noticed once the synch command's catalogs are back: the work done stays.
    progress.cancelAfter = -1;
    // The status list is cleared but the messages are not, which is why 4111 is expected twice at
    // the end.
    progress.shown.clear();
    sws_cancel_in_recovery = &progress;
    // Without the flag the recovery would not run and nothing would trigger the second
    // cancellation.
    r.synchflags = kSynchFromCommand;
    steps.script(kSwsCatalogs, {sws_page(3, 1)});
    EXPECT_EQ(synch_with_server(&r), 0);
    EXPECT_EQ(sws_recovery_calls, 1);
    EXPECT_EQ(progress.count(5469), 1);
    EXPECT_EQ(progress.count(5466), 0);
    EXPECT_EQ(count(4111, 'F'), 2u);
    // The folder was released before the last check, so a late cancellation finds the session
    // already ended. The first run never connected and adds nothing to the count.
    EXPECT_EQ(steps.calls(kSwsRelease), 1);
    EXPECT_EQ(r.pss, nullptr);
    EXPECT_EQ(rebuilt("VLT-1.SYN", "VLT-1.MIR"), (std::vector<unsigned>{1, 3}));
}

TEST_F(SynchWithServer, AnErrorPassingThroughEndsTheSessionAndTheLogItOpened) {
    task_synch({{1, kSwsLocal}});
    // Needed to reach the recovery, which raises the error while both the session and the log file
    // are open.
    r.synchflags = kSynchFromCommand;
    r.log.toFile = 1;
    std::strcpy(r.log.path, (work.path() / "synch.log").c_str());
    // A recovery that raises an error, as the catalog layer's do.
    resync::set_catalog_recovery([](synchreq*, ss**, std::vector<VSynchEntry>&, const std::string&,
                                    const std::string&) -> bool { throw new VI18NError(resync::kModule, 4206); });
    try {
        synch_with_server(&r);
        ADD_FAILURE() << "the recovery's error did not pass through";
    } catch (VI18NError* raw) {
        // The error is thrown as a pointer, so the catcher owns it and has to free it.
        std::unique_ptr<VI18NError> e(raw);
        EXPECT_EQ(e->MessageId(), 4206);
    }
    // No failure path ran here: the destructor of the run's state object ended the session and
    // closed the log while the error passed through.
    EXPECT_EQ(ClntConnMgr::Instance()->transport(), nullptr);
    EXPECT_EQ(r.log.log, nullptr);
    EXPECT_EQ(r.pss, nullptr);
}

TEST_F(SynchWithServer, MessagesReadAsTheShippedLanguageFileHasThem) {
    // Uses the language files themselves rather than captured messages, so a changed or missing
    // text shows up here.
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    // A null parameter means the message is translated without one.
    const struct {
        int id;
        const char* parameter;
        const char* expected;
    } cases[] = {
        {4110, nullptr, "The job failed."},
        {4126, "MYTASK", "Task: MYTASK"},
        {4181, "7", "The vault's safeset 7 was added to the synch file."},
        {4730, "5", "The safeset 5 is no longer active in the synch file."},
        {5462, nullptr, "Synchronising with the vault"},
        {5466, nullptr, "Synchronised with the vault"},
        {5469, nullptr, "Synchronisation cancelled"},
        {5471, nullptr, "Synchronisation failed"},
    };
    for (const auto& c : cases) {
        I18NMessage::Message m(c.id, "RSYN", I18NMessage::SeverityInfo);
        if (c.parameter != nullptr) m.AddParameter(std::string(c.parameter));
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
    isotime t = NULL_ISOTIME;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 8;
    for (int id : {4127, 4128}) {
        I18NMessage::Message m(id, "RSYN", I18NMessage::SeverityInfo);
        I18NMessage::Parameter p(t);
        m.AddParameter(&p);
        const std::string text = engine.Translate(&m, I18NTranslation::MsgFormatText);
        // Only the opening words and the year are compared; how the rest of the time is written is
        // left open.
        EXPECT_TRUE(text.starts_with(id == 4127 ? "Job started at " : "Job ended at ")) << text;
        EXPECT_NE(text.find("2026"), std::string::npos) << text;
    }
}

}  // namespace
