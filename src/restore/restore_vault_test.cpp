// Whole restores from the simulated vault on the loopback interface: the restore fixture's
// save sets served as the stream of a one-way restore (read by the session's reader thread,
// session type 4) and as tables and data (a one-way vault without a reader thread, type
// 16), under each handshake mode and thread model, compared with the source tree; the
// vault's version in the job; a connection dropped in the middle of the stream and a vault
// that holds its replies, both ridden out; the delta bit the catalog reply decides; and a
// stream restore in real time that ends without waiting out the reader's last wait.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/kp_helpers.h"
#include "core/vtotals.h"
#include "job/parameter_store.h"
#include "names/name_spaces.h"
#include "net/clnt_conn_mgr.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "records/restore_wide_state.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_sim_vault.h"
#include "restore/restore_test_folders.h"
#include "restore/restore_wide_state.h"
#include "resync/lvr_processor.h"
#include "resync/lvr_test_support.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "session/session_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/registration_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"
#include "tests/support/vault_sim/served_save_set.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace vault = qk::test::vault;

// The vault's version word: major 6, minor 7, patch 3, shown as "6.73".
constexpr std::uint32_t kRvVaultVersion = 0x060703;

enum class RvMode { Plain = 0, Blowfish = 1, Aes = 2 };

// The simulated vault of one restore, agreeing on `mode` in the handshake.
struct RvVault : fx::SimVault {
    RvVault(bool oneWay, RvMode mode) : fx::SimVault(oneWay, static_cast<int>(mode), kRvVaultVersion) {}
};

class RestoreVault : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        reset();
        ss_set_sleep([this](int seconds) { sleeps.push_back(seconds); });
        xattrs = fx::supports_user_xattrs(work.path().string());
        makeSource(tree, xattrs);
        qk::resync::test::lvr_write_task_files(work);
    }
    void TearDown() override {
        fx::release_session(request);
        ss_set_sleep(nullptr);
        reset();
    }
    // The process-wide state a restore job starts from, the network layer's included.
    static void reset() {
        fx::RestoreJobState::reset();
        qk::session::test::reset_network_state();
        ClntConnMgr::Instance()->m_connStat = {};
    }

    // A one-part restore of `set` from the vault into the target folder: no session yet (the
    // driver connects one through the connection definition), no alternate-vault step, the
    // totals reported.
    void prepare(rstreq& r, const RvVault& v, const fx::SaveSet& set, int model = 4) {
        std::filesystem::create_directories(target());
        fx::restore_request(r, set, model, target(), &selections);
        fx::release_session(r);
        // The task and computer the vault validates, with their files in the work folder.
        qk::resync::test::lvr_fill_request(r, work, v.sim->port(), "127.0.0.1", "VLT-0001");
        r.log.detail = 0x4;
    }

    std::size_t count(int id, char severity = 'I', const char* module = "REST",
                      std::string_view piece = {}) const {
        return messages.count(id, module, severity, piece);
    }

    qk::test::CapturedMessages messages;
    qk::net::test::PacketTime packetTime;
    fx::Tree tree = fx::standard_tree();
    bool xattrs = false;
    std::vector<int> sleeps;
    rstreq request;
};

// ---- the same tree through every road ------------------------------------------------------

TEST_F(RestoreVault, EachSessionTypeModeAndThreadModelBringsBackTheSourceTree) {
    const fx::SaveSet set = saveSet();
    // Every session type meets every handshake mode and every thread model.
    const struct {
        bool oneWay;
        RvMode mode;
        int model;
    } cases[] = {
        {false, RvMode::Plain, 0}, {false, RvMode::Blowfish, 4}, {false, RvMode::Aes, 5},
        {true, RvMode::Plain, 4},  {true, RvMode::Blowfish, 5},  {true, RvMode::Aes, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.oneWay ? 16 : 4) + ", mode " +
                     std::to_string(static_cast<int>(c.mode)) + ", model " + std::to_string(c.model));
        reset();
        messages.texts.clear();
        std::filesystem::remove_all(target());
        RvVault v(c.oneWay, c.mode);
        v.serve(set);
        const std::size_t threads = qk::test::threads_now();
        const std::size_t descriptors = qk::test::descriptors_now();
        rstreq r;
        prepare(r, v, set, c.model);
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(r.pss, nullptr);
        EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        // No assertion returns before the session is released below.
        const std::vector<vault::HandshakeRecord> handshakes = v.sim->handshakes();
        EXPECT_EQ(handshakes.size(), 1u);
        if (!handshakes.empty()) {
            EXPECT_EQ(handshakes[0].agreedMode, static_cast<int>(c.mode));
        }
        EXPECT_EQ(v.data.onewayRestores(), 1);
        EXPECT_EQ(v.data.metadataRestores(), 0);
        // Type 16 reads tables and data; type 4 reads the whole stream its reader takes in.
        EXPECT_EQ(v.data.tableRequests().empty(), !c.oneWay);
        EXPECT_EQ(v.data.dataRequests().empty(), !c.oneWay);
        EXPECT_TRUE(v.data.streamEnded());
        EXPECT_EQ(count(4315, 'I', "REST", "6.73"), 1u);
        EXPECT_EQ(count(4110, 'F'), 0u);
        EXPECT_TRUE(sleeps.empty());
        // Neither the session's reader nor the pipeline leaves a thread or a descriptor.
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        EXPECT_LE(qk::test::descriptors_settled(descriptors), descriptors);
        fx::release_session(r);
    }
}

// A vault sends only the entries the selections match, so a restore from it cannot tell a save
// set that holds no entry from one whose entries its selection missed: nothing matched is the
// job's failure there (4115 as an error, then 4110), never taken for an empty folder's save
// set (4844), which only a save set read on this machine shows.
TEST_F(RestoreVault, NothingFromTheVaultIsASelectionThatMatchedNothing) {
    std::filesystem::remove_all(setFolder());
    std::filesystem::create_directories(setFolder());
    const fx::SaveSet set = fx::SaveSetWriter(setFolder(), {}).close();
    RvVault v(false, RvMode::Plain);
    v.serve(set);
    rstreq r;
    prepare(r, v, set);
    EXPECT_EQ(rst_safeset(&r), -1);
    EXPECT_EQ(count(4115, 'E', "BKUP", source()), 1u);
    EXPECT_EQ(count(4110, 'F'), 1u);
    EXPECT_EQ(count(4844), 0u);
    fx::release_session(r);
}

// In real time, a stream restore (type 4) ends as soon as the stream does: the close stops
// the session's reader in the read-block wait it began after the stream's last piece
// instead of letting that wait run its 10 seconds out.
TEST_F(RestoreVault, AStreamRestoreEndsWithoutWaitingOutTheReadersLastWait) {
    const fx::SaveSet set = saveSet();
    RvVault v(false, RvMode::Plain);
    v.serve(set);
    const std::size_t threads = qk::test::threads_now();
    const std::size_t descriptors = qk::test::descriptors_now();
    rstreq r;
    prepare(r, v, set, 4);
    EXPECT_EQ(rst_safeset(&r), 1);
    // No wait ran out: the reader's last one was ended by the close, not by its 10 seconds.
    EXPECT_EQ(packetTime.waits.ranOut, std::vector<int>{});
    EXPECT_GE(std::count(packetTime.waits.asked.begin(), packetTime.waits.asked.end(), 10), 1);
    EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
    EXPECT_TRUE(v.data.streamEnded());
    EXPECT_LE(qk::test::threads_settled(threads), threads);
    EXPECT_LE(qk::test::descriptors_settled(descriptors), descriptors);
    fx::release_session(r);
}

// A vault that hangs up in every handshake: the version display's ten connection attempts
// wait their 30 seconds on the session's clock between them (nothing is slept here), and
// with no session the restore fails.
TEST_F(RestoreVault, AVaultThatNeverAnswersEndsTheRestoreAfterTenAttempts) {
    const fx::SaveSet set = saveSet();
    RvVault v(false, RvMode::Plain);
    v.serve(set);
    vault::HandshakeOptions refusing;
    refusing.fault = vault::HandshakeFault::CloseAfterMessage1;
    v.sim->setHandshake(refusing);
    prepare(request, v, set);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rst_safeset(&request), -1);
    // Well below the nine waits of 30 seconds, had they been slept.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
    EXPECT_EQ(v.sim->connections(), 10);
    // Nine waits between the attempts, then the failed end's second.
    std::vector<int> expected(9, 30);
    expected.push_back(1);
    EXPECT_EQ(sleeps, expected);
    EXPECT_EQ(count(4315), 0u);
    EXPECT_EQ(count(4110, 'F'), 1u);
    EXPECT_EQ(v.data.opens().size(), 0u);
}

// ---- faults of the connection ---------------------------------------------------------------

// Faults in the middle of the safeset (after the 60th packet the vault sends). A vault
// that holds its replies for a second (less than the 120-second receive bound) keeps the
// reader in its read-block waits, made short here (10 seconds of 10 ms) so that it goes
// through several while the bounds of the connection stay real. A vault that
// closes the connection makes the client's receive (or send) fail: it reconnects, the vault
// sends again what the client had not got, and the report counts the resynchronisations
// after a receive failure (counter 11) and after a send failure (counter 12); so does a
// one-way vault (type 16) that drops the connection between the tables it is asked for.
// Either way the tree comes back.
TEST_F(RestoreVault, AStallAndADroppedConnectionAreRiddenOut) {
    const fx::SaveSet set = saveSet();
    const auto hold = std::chrono::milliseconds(1000);
    const struct {
        const char* what;
        bool oneWay;
        bool drop;
    } cases[] = {{"stalled", false, false}, {"dropped", false, true}, {"dropped between tables", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        std::filesystem::remove_all(target());
        RvVault v(c.oneWay, RvMode::Aes);
        v.serve(set);
        vault::Faults faults;
        if (c.drop)
            faults.closeAfterSent = {60};
        else
            faults.holdBefore = {{60, hold}};
        packetTime.waits.shortenWaitsOf(c.drop ? 0 : 10);
        v.sim->setFaults(faults);
        const std::size_t threads = qk::test::threads_now();
        const std::size_t descriptors = qk::test::descriptors_now();
        rstreq r;
        prepare(r, v, set);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(rst_safeset(&r), 1);
        if (!c.drop) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, hold);
        }
        EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        const vault::SessionStats stats = v.sim->stats();
        EXPECT_EQ(stats.holds, c.drop ? 0 : 1);
        const unsigned afterReceive = rstTotals.GetTotal(11).GetLow();
        const unsigned afterSend = rstTotals.GetTotal(12).GetLow();
        if (c.drop) {
            // The drop is ridden out at least once. A loaded machine may need more: a packet
            // later than the receive bound is one more broken connection, and whether the
            // client first notices the drop sending or receiving depends on when the vault's
            // close arrives. Each resynchronisation the report counts was one the vault saw.
            EXPECT_GE(stats.reconnections, 1);
            EXPECT_GE(afterReceive + afterSend, 1u);
            EXPECT_LE(afterReceive + afterSend, static_cast<unsigned>(stats.reconnections));
        } else {
            // Held replies within the bound keep the reader waiting, never reconnecting.
            EXPECT_EQ(stats.reconnections, 0);
            EXPECT_EQ(afterReceive + afterSend, 0u);
        }
        EXPECT_LE(qk::test::threads_settled(threads), threads);
        EXPECT_LE(qk::test::descriptors_settled(descriptors), descriptors);
        fx::release_session(r);
    }
}

// ---- the alternate-vault step of a first part ------------------------------------------------

// A first part with the catalog-restore flag clear runs the alternate-vault step, as every
// ordinary restore does, here on a work folder without a folder for the task and without a
// log file. The vault offers delta recreation, alone or with every other capability (the
// task allowed on it, the safeset in its list): the offer does not make the restore a delta
// recreation (no metadata-only stream), the task's folder is made for the synch files of a
// vault with alternates, and the tree comes back.
TEST_F(RestoreVault, TheAlternateVaultStepOnAFreshWorkFolderLeavesAnOrdinaryRestore) {
    const fx::SaveSet set = saveSet();
    const struct {
        const char* what;
        bool every;
        int model;
    } cases[] = {{"delta recreation offered", false, 4}, {"every capability", true, 5}};
    const std::filesystem::path taskFolder = work.path() / "MYTASK";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        LVRProcessor::resetProcessedForRestore();
        messages.texts.clear();
        std::filesystem::remove_all(target());
        std::filesystem::remove_all(taskFolder);
        RvVault v(false, RvMode::Plain);
        v.serve(set);
        vault::RegistrationAnswers answers;
        answers.features = {{"DeltaRecreationCapability", "1"}};
        if (c.every) {
            answers.features["AlternateVaultList"] = "1";
            answers.features["LVRTaskLevelBackupRedirection"] = "1";
            v.registration.script(qk::resync::test::kLvrTaskStatusProc, qk::resync::test::lvr_status_reply(1));
        }
        v.registration.setAnswers(answers);
        v.steps.script(qk::resync::test::kLvrSynchListProc, qk::resync::test::lvr_synch_list_reply({1}));
        rstreq r;
        prepare(r, v, set, c.model);
        r.catalogs = 0;
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(r.deltaRecreationCapability, 1);
        EXPECT_EQ(r.deltaRecreation, 0);
        EXPECT_EQ(count(4110, 'F'), 0u) << ::testing::PrintToString(messages.texts);
        EXPECT_GE(v.registration.calls(55002), 1);
        EXPECT_EQ(v.data.onewayRestores(), 1);
        EXPECT_EQ(v.data.metadataRestores(), 0);
        EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        // With the alternate-vault capability the vault's list is merged into the task's
        // synch file, in the folder made for it.
        if (c.every) {
            std::vector<unsigned> numbers;
            for (const VSynchEntry& e : qk::resync::test::read_synch((taskFolder / "SYNCH.DAT").string()))
                numbers.push_back(e.m_synchnum);
            EXPECT_EQ(numbers, std::vector<unsigned>{1});
        }
        fx::release_session(r);
    }
}

// ---- the delta bit from the catalog reply ---------------------------------------------------

// The vault's catalog reply decides whether the safeset holds delta data: one entry with the
// category flag 0x10 sets file option 0x800, and delta data is then never written over a
// file the restore did not make (4145, the old file stays byte for byte); one entry without
// it clears the option; any other count leaves the request's option as it was.
TEST_F(RestoreVault, TheCatalogReplyDecidesTheDeltaOption) {
    const fx::SaveSet set = saveSet();
    const std::string rel = "docs/nested/one-record";
    const std::string old = "the file that was there";
    vault::WireSynchEntry delta;
    delta.synchnum = 1;
    delta.flags = 0x10;
    vault::WireSynchEntry full = delta;
    full.flags = 0x1;
    const struct {
        const char* what;
        std::vector<vault::WireSynchEntry> entries;
        bool requestDelta;  // the request's option before the run
        bool delta;         // the option after the reply
    } cases[] = {
        {"one delta entry", {delta}, false, true},
        {"one full entry", {full}, true, false},
        {"two entries, option off", {full, delta}, false, false},
        {"two entries, option on", {delta, full}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        messages.texts.clear();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(std::filesystem::path(at(rel)).parent_path());
        std::ofstream(at(rel)) << old;
        RvVault v(true, RvMode::Plain);
        v.serve(set);
        v.steps.script(15, vault::ScriptedReply{vault::AcceptState::Success,
                                                vault::catalogs_reply(c.entries, 3100)});
        rstreq r;
        prepare(r, v, set);
        r.renameOverwrite = kRstModeOverwrite;
        r.rstopt.filopt |= kRestoreOverwrite | (c.requestDelta ? kRstOptDelta : 0u);
        const int answer = rst_safeset(&r);
        EXPECT_EQ(v.steps.calls(15), 1);
        EXPECT_EQ((r.rstopt.filopt & kRstOptDelta) != 0, c.delta);
        if (c.delta) {
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(count(kMsgRstDeltaOverExisting, 'F', "REST", at(rel)), 1u);
            EXPECT_TRUE(fx::read_file(at(rel)) == old);
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_EQ(count(kMsgRstDeltaOverExisting, 'F'), 0u);
            EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        }
        fx::release_session(r);
    }
}
// ---- the metadata-only safeset --------------------------------------------------------------

// MD5 by OpenSSL: the digest a delta backup stores for a block.
std::string rv_md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// What a metadata-only restore sends: every record of the whole safeset in the same order,
// no stored bytes, and each stream trailer with the digest of its record's bytes; none for
// an entry left without digests, none for a stream without records.
TEST_F(RestoreVault, AMetadataOnlySafesetHoldsEveryRecordButTheData) {
    fx::SaveSetOptions options;
    options.blockDigests = true;
    options.withoutDigest = {"top-level"};
    const fx::SaveSet full = saveSet(options);
    const vault::ServedSaveSet served = vault::served_save_set(full.folder, full.name, full.setBlock, fx::SimVault::maxdata());
    const std::string metaFolder = work.file("meta");
    std::filesystem::create_directories(metaFolder);
    options.metadataOnly = true;
    const fx::SaveSet meta = fx::write_save_set(source(), metaFolder, options);

    std::vector<unsigned> fullIds, metaIds;
    std::size_t fullData = 0;
    for (const vault::ServedTable& t : served.tables) {
        fullIds.push_back(t.id);
        fullData += t.data.size();
    }
    std::map<std::string, std::vector<std::string>> digests;  // of the data streams, by name
    std::string name;
    unsigned type = 0;
    std::size_t stored = 0;
    vault::read_save_set(
        meta.folder, meta.name, meta.setBlock, false, [](const fset_hdr&) {},
        [&](unsigned id, const ::sidf& c, const std::string&) {
            metaIds.push_back(id);
            if (id == SIDF_FULL_PATHS) name = c.flp.fnsent.at(0).path_name;
            if (id == SIDF_STREAM_HEADER) {
                type = c.smh.stream_type;
                stored += c.smh.stream_size;
            }
            if (id == SIDF_STREAM_TRAILER && type == 0) digests[name].push_back(c.smt.stream_hashes);
        });
    EXPECT_EQ(metaIds, fullIds);
    // The stream headers keep the sizes of the bytes that are not there.
    EXPECT_EQ(stored, fullData);
    EXPECT_LT(std::filesystem::file_size(meta.name) + stored, std::filesystem::file_size(full.name) + 2 * meta.setBlock);
    // Records of 32 sub-blocks of 1,024 bytes: one trailer per 32,768 bytes of a file.
    for (const fx::Entry& e : tree) {
        if (e.folder) continue;
        SCOPED_TRACE(e.path);
        std::vector<std::string> expected;
        for (std::size_t at = 0; at < e.data.size(); at += 32768)
            expected.push_back(e.path == "top-level" ? "" : rv_md5(e.data.substr(at, 32768)));
        if (e.data.empty()) expected = {""};
        EXPECT_TRUE(digests[source() + "/" + e.path] == expected);
    }
}
}  // namespace
