// The per-vault step against simulated vaults on loopback: the cache fallback of an
// unreachable preferred vault, which kinds of run resynchronise and which stay connected,
// the capability rule for alternates, and the restore's question of a vault's synch file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "records/other_requests.h"
#include "records/restore_request.h"
#include "resync/alternate_vault.h"
#include "resync/lvr_test_support.h"
#include "resync/synch_with_server.h"

namespace {

namespace fs = std::filesystem;
using qk::resync::test::kLvrReleaseProc;
using qk::resync::test::kLvrSynchListProc;
using qk::resync::test::write_synch;
using qk::test::vault::HandshakeFault;

// Written by lvs_recovery, a free function with no fixture to store into. The count runs on from
// test to test, so a test that checks it sets it to 0 first.
int lvs_recoveries = 0;
std::set<unsigned>* lvs_recovery_safesets = nullptr;
std::uint32_t lvs_recovery_flags = 0;

// Answers true without touching the session or the list, so the resynchronisation carries on as
// after a successful recovery. It acts only between set_catalog_recovery(lvs_recovery) and
// set_catalog_recovery(nullptr).
bool lvs_recovery(synchreq* request, ss**, std::vector<VSynchEntry>&, const std::string&, const std::string&) {
    ++lvs_recoveries;
    // The pointer itself is kept, not the set's contents, so that a test can compare it with the
    // address it handed in.
    lvs_recovery_safesets = request->safesets;
    lvs_recovery_flags = request->synchflags;
    return true;
}

// Builds handles on the simulated vaults. Each handle keeps the raw pointer from request.get(), so
// make_request must come first, and a handle must not be used once a later make_request has
// replaced its request.
class LvrStep : public qk::resync::test::LvrTest {
  protected:
    // The kind of run is no constructor argument. It has to be set before process(), which chooses
    // its path by it.
    LVRVault preferred(int kind) {
        LVRVault v(vaults[0]->address, request.get(), true);
        v.type = kind;
        return v;
    }
    LVRVault alternate(int index, int kind) {
        LVRVault v(vaults[static_cast<std::size_t>(index)]->address, request.get(), false);
        v.type = kind;
        return v;
    }
    // The synch file is named by the vault's id, so its presence shows that this vault was
    // resynchronised.
    bool vault_file(const std::string& id) const { return fs::exists(task_file(id + ".SYN")); }
};

// Each case runs process() twice on one handle: the first failure goes to the cache, the second
// must change nothing. An empty cache file and an absent one both give false, but only the empty
// one is reported with 7718, because a failed load returns earlier.
TEST_F(LvrStep, AnUnreachablePreferredVaultFallsBackOnItsCachedAlternates) {
    const struct {
        const char* name;
        const char* cache;  // null: no cache file
        bool result;
        std::size_t handles;
        std::size_t noCache;  // 7718
    } cases[] = {
        {"two cached", "127.0.0.2,2546\n127.0.0.3,2546\n", true, 2, 0},
        {"empty cache", "", false, 0, 1},
        {"no cache", nullptr, false, 0, 0},
    };
    // Set once before the loop, so connect() fails in both calls of each case.
    vaults[0]->fault(HandshakeFault::CloseAfterMessage1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_request<req>();
        messages.texts.clear();
        // Without this the last case would find the empty file left by the case before it, and
        // would report 7718.
        fs::remove(work.path() / "VLT-P.ALT");
        if (c.cache != nullptr) work.write("VLT-P.ALT", c.cache);
        LVRVault v = preferred(kLvrBackup);
        // Loading adds to the set. Were it not cleared first, the two cached vaults would yield
        // three handles instead of two.
        v.altVaults = {{"stale", 1}};
        EXPECT_EQ(v.process(), c.result);
        EXPECT_EQ(count(7715, 'W'), 1u);
        EXPECT_EQ(count(7718, 'E'), c.noCache);
        std::vector<LVRVault> list;
        if (c.result) v.getAltVaultList(list);
        EXPECT_EQ(list.size(), c.handles);
        if (c.cache == nullptr) {
            EXPECT_TRUE(v.altVaults.empty());  // the stale set was dropped
        }

        // The next failure on the handle is silent and leaves the alternates alone.
        const AltVaultSet before = v.altVaults;
        // From here the counts cover the second call alone.
        messages.texts.clear();
        // The handle's conCount is above 1 by now, so process() returns before it clears or loads
        // anything.
        EXPECT_FALSE(v.process());
        EXPECT_EQ(v.altVaults, before);
        EXPECT_EQ(count(7715, 'W') + count(7718, 'E') + count(7728, 'I'), 0u);
    }
}

// Two calls give one 7716, and the alternates of an alternate are never looked up.
TEST_F(LvrStep, AnUnreachableAlternateIsToldOnceAndHasNoFallback) {
    make_request<req>();
    vaults[1]->fault(HandshakeFault::CloseAfterMessage1);
    // The cache is present on purpose: the empty altVaults and the absent 7728 show that an
    // alternate does not read it.
    work.write("VLT-P.ALT", "127.0.0.3,2546\n");
    LVRVault v = alternate(1, kLvrBackup);
    EXPECT_FALSE(v.process());
    EXPECT_FALSE(v.process());
    EXPECT_EQ(count(7716, 'W'), 1u);
    EXPECT_EQ(count(7715, 'W') + count(7718, 'E') + count(7728, 'I'), 0u);
    EXPECT_TRUE(v.altVaults.empty());
}

// A preferred vault keeps its session for a backup with no alternates listed. The two rows without
// the capability that are not resynchronised stay connected for another reason: process() returns
// before it reaches the disconnect.
TEST_F(LvrStep, WhichKindsResynchroniseAndWhichStayConnected) {
    const struct {
        const char* name;
        int kind;
        bool lvr;
        bool hasAlternates;
        bool synched, connected;
    } cases[] = {
        {"backup, no alternates", kLvrBackup, true, false, true, true},
        {"backup with alternates", kLvrBackup, true, true, true, false},
        {"restore", kLvrRestore, true, true, true, false},
        {"synch command", SYNCHCMD, true, false, true, false},
        {"target search", kLvrTargetSearch, true, false, false, false},
        {"restore without the capability", kLvrRestore, false, false, false, true},
        {"target search without the capability", kLvrTargetSearch, false, false, false, true},
        {"backup without the capability", kLvrBackup, false, false, true, true},
        {"synch command without the capability", SYNCHCMD, false, false, true, false},
    };
    vaults[0]->lists({3, 4});
    resync::set_catalog_recovery(lvs_recovery);  // the synch command's catalogs are not the point here
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_request<req>();
        // A synch file left by an earlier case would pass for a resynchronisation in a case that
        // makes none.
        fs::remove(task_file("VLT-P.SYN"));
        const auto port = static_cast<std::uint16_t>(vaults[0]->sim->port());
        // The alternate only has to be listed. The step asks whether altVaults is empty and does
        // not connect to its members.
        vaults[0]->setup(c.lvr, c.hasAlternates ? std::vector<std::pair<std::string, std::uint16_t>>{{"127.0.0.2", port}}
                                                : std::vector<std::pair<std::string, std::uint16_t>>{});
        // The vault's call counter runs through all the cases, so each one compares against its
        // own starting value.
        const int releases = vaults[0]->steps.calls(kLvrReleaseProc);
        LVRVault v = preferred(c.kind);
        EXPECT_TRUE(v.process());
        EXPECT_EQ(v.sessionType, kSessionVault);
        EXPECT_EQ(vault_file("VLT-P"), c.synched);
        if (c.synched) {
            EXPECT_TRUE(v.synchSucceeded);
            EXPECT_EQ(numbers(task_file("VLT-P.SYN")), (std::vector<unsigned>{3, 4}));
        }
        EXPECT_EQ(session_address(), c.connected ? "127.0.0.1" : "(none)");
        // A session left is ended with its work folder released.
        EXPECT_EQ(vaults[0]->steps.calls(kLvrReleaseProc) - releases, c.connected ? 0 : 1);
        // Sessions that were kept are ended here, after the release count was checked; earlier,
        // this would disturb what the checks look at.
        if (request->pss != nullptr) ss_disconnect(request->pss, nullptr, nullptr, nullptr);
        request->pss = nullptr;
    }
    // The hook is global and would otherwise stay in force for later tests.
    resync::set_catalog_recovery(nullptr);
}

// For an alternate the choice rests on isTaskAllowed(): status 1 keeps the session, status 0 ends
// it. The synch file is brought up to date before that question, so it is expected in both cases.
TEST_F(LvrStep, AnAlternateStaysForABackupOnlyWhenTheTaskIsAllowedThere) {
    const struct {
        std::uint32_t status;
        bool connected;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        make_request<req>();
        vaults[1]->status(c.status);
        LVRVault v = alternate(1, kLvrBackup);
        EXPECT_TRUE(v.process());
        EXPECT_TRUE(vault_file("VLT-A"));
        EXPECT_EQ(session_address(), c.connected ? "127.0.0.2" : "(none)");
        if (request->pss != nullptr) ss_disconnect(request->pss, nullptr, nullptr, nullptr);
        request->pss = nullptr;
    }
}

// The refusal comes before both the resynchronisation and the disconnect, hence no synch file and
// a session still open.
TEST_F(LvrStep, AnAlternateWithoutTheCapabilityIsRefusedAndLeftConnected) {
    make_request<req>();
    vaults[1]->setup(false, {});
    LVRVault v = alternate(1, kLvrBackup);
    EXPECT_FALSE(v.process());
    EXPECT_EQ(count(7713, 'E'), 1u);
    EXPECT_FALSE(vault_file("VLT-A"));
    EXPECT_EQ(session_address(), "127.0.0.2");
}

// A restore never keeps its session, so the disconnect is tried and refused. That yields a warning
// with the vault's address, while the step itself still succeeds.
TEST_F(LvrStep, AVaultThatKeepsItsWorkFolderIsReported) {
    make_request<req>();
    vaults[1]->refuse(kLvrReleaseProc);
    // A refused release leaves the session with its packets numbered anew: the vault takes
    // the next call (the disconnect) for one it has had and never answers it. The client's
    // waits for that answer end once the vault has dropped the packet.
    const long before = vaults[1]->dropped();
    packetTime.waits.endTimeOutsWhen([this, before](int fd) { return vaults[1]->droppedACallOn(fd, before); });
    LVRVault v = alternate(1, kLvrRestore);
    EXPECT_TRUE(v.process());
    EXPECT_EQ(count(7714, 'W', "127.0.0.2"), 1u);
    EXPECT_EQ(session_address(), "127.0.0.2");
}

// synchSucceeded starts out true, so false here can only come from the failed resynchronisation.
// process() records it and does not turn it into its own result.
TEST_F(LvrStep, AFailedResynchronisationIsRecordedAndTheStepGoesOn) {
    make_request<req>();
    vaults[0]->steps.script(kLvrSynchListProc,
                            qk::test::vault::ScriptedReply{qk::test::vault::AcceptState::SystemError, {}});
    LVRVault v = preferred(kLvrRestore);
    EXPECT_TRUE(v.process());
    EXPECT_FALSE(v.synchSucceeded);
    EXPECT_EQ(count(4110, 'F'), 1u);
}

TEST_F(LvrStep, ASessionThatIsNoVaultsIsTakenAsItIs) {
    req& r = make_request<req>();
    r.coninf.address[0] = '\0';
    std::strcpy(r.coninf.transport, "NULL");
    LVRVault v(std::string(), &r, true);
    v.type = kLvrBackup;
    // With an alternate listed, a vault session would be disconnected after this backup. The
    // session that survives shows that process() returned as soon as it saw the type.
    v.altVaults = {{"127.0.0.2", 1}};
    EXPECT_TRUE(v.process());
    EXPECT_EQ(v.sessionType, kSessionNullDevice);
    ASSERT_NE(r.pss, nullptr);  // neither resynchronised nor disconnected
    EXPECT_FALSE(vault_file("VLT-P"));
    EXPECT_EQ(vaults[0]->tries(), 0);
}

TEST_F(LvrStep, ASynchCommandHandsItsSafesetsToTheResynchronisation) {
    // The request must really be a synchreq: synchWithServer reaches the safesets through a
    // dynamic_cast, and only for SYNCHCMD.
    synchreq& r = make_request<synchreq>();
    std::set<unsigned> chosen{4};
    r.safesets = &chosen;
    lvs_recoveries = 0;
    resync::set_catalog_recovery(lvs_recovery);
    vaults[0]->lists({4});
    LVRVault v = preferred(SYNCHCMD);
    EXPECT_TRUE(v.process());
    resync::set_catalog_recovery(nullptr);
    EXPECT_EQ(lvs_recoveries, 1);
    EXPECT_EQ(lvs_recovery_safesets, &chosen);
    EXPECT_EQ(lvs_recovery_flags & kSynchFromCommand, kSynchFromCommand);

    // Other kinds never bring catalogs back.
    make_request<synchreq>();
    // The hook is installed again, so the count staying at 1 shows that a restore does not call
    // it.
    resync::set_catalog_recovery(lvs_recovery);
    LVRVault backup = preferred(kLvrRestore);
    EXPECT_TRUE(backup.process());
    resync::set_catalog_recovery(nullptr);
    EXPECT_EQ(lvs_recoveries, 1);
}

TEST_F(LvrStep, ARestoreAsksTheVaultsOwnSynchFileForTheSafeset) {
    rstreq& r = make_request<rstreq>();
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000007\"::";
    // VLT-A holds 5 and 7 as active entries and 9 as an inactive one; VLT-B holds only 5. Number 7
    // therefore tells the two vaults' files apart, and 9 tests the active flag.
    write_synch(task_file("VLT-A.SYN"), {{5}, {7}, {9, qk::resync::test::kOnlineDisk, 1, false}});
    write_synch(task_file("VLT-B.SYN"), {{5}});
    const struct {
        const char* name;
        const char* id;
        int kind;
        bool connected;
        const char* safeset;  // its number in the restore name
        bool contained;
    } cases[] = {
        {"active entry", "VLT-A", kLvrRestore, true, "00000007", true},
        {"another vault's file", "VLT-B", kLvrRestore, true, "00000007", false},
        {"inactive entry", "VLT-A", kLvrRestore, true, "00000009", false},
        {"not a restore", "VLT-A", kLvrBackup, true, "00000007", false},
        {"failed connection", "VLT-A", kLvrRestore, false, "00000007", false},
        {"no number", "VLT-A", kLvrRestore, true, "abc", false},
        {"an id that names another folder", "../MYTASK/VLT-A", kLvrRestore, true, "00000007", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number is the fourth word of the quoted part: "00000007" is looked up as 7, while
        // "abc" yields 0, which no entry has.
        r.inpspec = std::string("127.0.0.1\"acct user MYTASK ") + c.safeset + "\"::";
        LVRVault v = alternate(1, c.kind);
        v.vaultID = c.id;
        // Set by hand, since no vault is contacted in this test.
        v.connectionStatus = c.connected;
        EXPECT_EQ(v.isSynEntryContained(), c.contained);
    }
    // Nothing is opened when the kind or the connection rules the question out.
    messages.texts.clear();
    fs::remove(task_file("VLT-A.SYN"));
    fs::remove(task_file("VLT-A.MIR"));
    LVRVault backup = alternate(1, kLvrBackup);
    backup.vaultID = "VLT-A";
    EXPECT_FALSE(backup.isSynEntryContained());
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
